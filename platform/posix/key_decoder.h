// Turns the bytes a terminal sends for key presses into the console's key codes, as _getch
// reports them: a special key is a prefix (224 for the cursor and editing keys, 0 for the
// function keys) followed by its second code. Pure: it sees only the bytes it is fed and
// the times they were read at, in milliseconds of any steady clock.
//
//   arrows         ESC [ A..D, ESC O A..D       224, then 72 up, 80 down, 77 right, 75 left
//   Home, End      ESC [ H/F, ESC O H/F,        224, then 71, 79
//                  ESC [ 1~ 7~ / 4~ 8~
//   Insert, Delete ESC [ 2~ / 3~                224, then 82, 83
//   Page Up/Down   ESC [ 5~ / 6~                224, then 73, 81
//   F1..F12        ESC O P..S, ESC [ [ A..E,    0, then 59..68, 133, 134
//                  ESC [ 11~..15~ 17~..21~ 23~ 24~
//   Enter          13 or 10                     13
//   Backspace      127 or 8                     8
//   Escape alone   ESC, then nothing for        27
//                  escapeTimeoutMs
//   Ctrl-@         0                            0, then 3 (the Windows console's report)
//   byte 224       224                          224, then 0 (no key has second code 0)
//   any other byte                              itself
//
// Dropped whole, as keys the game has no use for:
//   - any other escape sequence: a CSI up to its final byte (modified keys such as
//     ESC [ 1;5A, and SGR mouse reports ESC [ < ... M or m, included), or SS3 and its byte;
//   - Escape before a whole sequence, which is Alt with that key as urxvt and PuTTY send
//     it (ESC ESC [ D is Alt+Left);
//   - an old-style mouse report, ESC [ M and the three bytes after it, whatever they are;
//   - Escape together with one more key: Alt with that key. The Windows console reports
//     Alt with a letter as a special key too, and the game drops it.
// A sequence that stops short for escapeTimeoutMs is dropped too. Escape twice with
// nothing after it is two Escapes; Escape twice and a plain key is an Escape and Alt with
// that key.
//
// A prefix is always reported together with its second code: once take() has given a 0
// or a 224, the next code is ready at once, so a reader of the second code never waits.
//
// The decoder holds at most one unfinished sequence and the codes of one key. Its reader
// feeds it a byte only while no code is ready, so the bytes of later keys stay in the
// terminal's own input queue until they are wanted; and it lets an unfinished sequence
// decide itself by time (expire) only once no byte is waiting in that queue, so that a
// sequence whose bytes came apart over a slow link, and were read late, is still one key.
#pragma once

#include <cstdint>

namespace platform {

class KeyDecoder {
public:
    // How long an Escape (or an unfinished sequence) waits for its next byte, counted
    // from the moment its last byte was read. Bytes are read at polls, never before they
    // arrive: with nothing waiting this long after the last byte was read, a next byte
    // that came up to 40 ms after the last one arrived would already be waiting. So a key
    // whose bytes come up to 40 ms apart is one key, however far apart the polls are (up
    // to a pass of 15 ms while the game runs), and a lone Escape is decided at the fourth
    // 15 ms pass after it was read.
    static constexpr std::int64_t escapeTimeoutMs = 60;

    // A Ctrl with a key that a keyboard protocol reported as an escape sequence, as the
    // control byte the key stands for (Ctrl+C: 3); not a code for the program: its reader
    // decides what it does.
    static constexpr int controlKey(unsigned char byte) { return 0x100 | byte; }
    static constexpr bool isControlKey(int code) { return (code & 0x100) != 0; }
    static constexpr unsigned char controlByte(int code) {
        return static_cast<unsigned char>(code & 0xff);
    }

    // Whether a code can be taken.
    bool ready() const { return m_codeNext < m_codeCount; }
    // The next code. Only when ready().
    int take();
    // The next byte, read at nowMs. Only while no code is ready.
    void feed(unsigned char byte, std::int64_t nowMs);
    // Only when no byte is waiting: an unfinished sequence whose last byte was read
    // escapeTimeoutMs or more before nowMs decides itself. A lone Escape becomes 27 (two
    // Escapes 27 twice); anything longer that stopped short is dropped.
    void expire(std::int64_t nowMs);

    // Whether a sequence is unfinished (waiting for more bytes or its timeout).
    bool midSequence() const { return m_state != State::Ground; }
    // How long from nowMs a reader may wait for the next byte before the unfinished
    // sequence decides itself; -1 when nothing is unfinished (wait as long as it takes).
    std::int64_t waitLimitMs(std::int64_t nowMs) const;

private:
    enum class State {
        Ground,        // between keys
        Escape,        // ESC
        EscapeEscape,  // ESC ESC: an Escape alone, or Alt with a sequence to come
        Csi,           // ESC [ and parameters
        CsiLinux,      // ESC [ [ (the Linux console's F1..F5)
        Ss3,           // ESC O and parameters
        MouseReport,   // ESC [ M and the report's bytes so far
    };

    void ground(unsigned char byte);
    void finishCsi(unsigned char final);
    void finishSs3(unsigned char final);
    void emit(int code);
    void emitKey(int prefix, int code);
    void drop() { m_state = State::Ground; }
    // A CSI or SS3 begins; after an extra Escape (Alt) it is dropped whatever it is.
    void startSequence(State state, bool alt = false);
    // The parameter of a CSI as one decimal number, or -1 when it is anything else.
    int numericParameter() const;

    State m_state = State::Ground;
    std::int64_t m_lastByteMs = 0;
    // Parameter bytes of the unfinished CSI or SS3 (kept only as far as they are needed
    // to recognise a key), and whether it has anything no key sends.
    static constexpr int maxParameters = 4;
    char m_parameters[maxParameters] = {};
    int m_parameterCount = 0;
    bool m_unknown = false;
    // The sequence came after an extra Escape: Alt with its key, which the game drops.
    bool m_alt = false;
    // Bytes of an old-style mouse report still to come.
    static constexpr int mouseReportBytes = 3;
    int m_reportBytesLeft = 0;
    // The codes of the key decoded last, not taken yet.
    int m_codes[2] = {};
    int m_codeCount = 0;
    int m_codeNext = 0;
};

}  // namespace platform
