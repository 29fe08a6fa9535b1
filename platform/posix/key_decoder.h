// Turns the bytes a terminal sends for key presses into the console's key codes, as _getch
// reports them: a special key is a prefix (224 for the cursor and editing keys, 0 for the
// function keys) followed by its second code. Pure: it sees only the bytes it is fed and
// the times they were read at, in milliseconds of any steady clock.
//
// It reads every keyboard mode a program before the game may have left on: the console
// turns none on or off. The keys it knows are one table (kKeys in key_decoder.cpp), a row
// a key: the form of its sequence, the final byte or number that names it, and what it
// gives. CSI is ESC [, SS3 is ESC O; "mods" stands for a modifier parameter, below.
//
//   form        byte or number        key                      gives
//   byte        13, 10                Enter                    13
//   byte        127, 8                Backspace                8
//   byte        0                     (Ctrl-Space, noise)      nothing
//   byte        128..255              a character outside      nothing, whatever its
//                                     ASCII, or none           length (UTF-8 or not)
//   CSI x, SS3 x, CSI 1;mods x
//               A B C D               arrows                   224, then 72 80 77 75
//               H F                   Home, End                224, then 71 79
//               P Q R S               F1..F4                   0, then 59..62
//               E                     keypad 5, Num Lock off   nothing
//   CSI x       G                     keypad 5 (PuTTY, Cygwin) nothing
//   SS3 x, the keypad in application keypad mode
//               p..y                  keypad 0..9              '0'..'9'
//               M                     keypad Enter             13
//               j k l m n o X         keypad * + , - . / =     '*' '+' ',' '-' '.' '/' '='
//   CSI n ~, CSI n;mods ~
//               1 7 / 4 8             Home / End               224, then 71 / 79
//               2 3                   Insert, Delete           224, then 82 83
//               5 6                   Page Up, Page Down       224, then 73 81
//               11..15 17..21 23 24   F1..F12                  0, then 59..68 133 134
//               57427                 keypad 5 (kitty)         nothing
//   CSI n u, with mods, alternates and text (the kitty keyboard protocol)
//               27                    Escape                   27
//               13 9 127              Enter, Tab, Backspace    13 9 8
//               57399..57408          keypad 0..9              '0'..'9'
//               57409..57413          keypad . / * - +         '.' '/' '*' '-' '+'
//               57414 57415 57416     keypad Enter = ,         13 '=' ','
//               57417..57420          keypad arrows,           224, then 75 77 72 80
//                                     Num Lock off
//               57421..57426          keypad Page Up, Page     224, then 73 81 71 79 82 83
//                                     Down, Home, End,
//                                     Insert, Delete
//               57427                 keypad 5, Num Lock off   nothing
//   ESC [ [ x   A..E                  F1..F5 (Linux console)   0, then 59..63
//   any other byte                                             itself
//   Escape alone: ESC, then nothing for escapeTimeoutMs        27
//
// Keys reported by their character, as the kitty protocol reports every key once asked to
// (CSI code u, and CSI code:shifted:base ; mods:event ; text u) and as xterm's
// modifyOtherKeys does (CSI 27 ; mods ; code ~, or CSI code ; mods u):
//   - a printable character, 32 to 126, is that character. Where the report says Shift:
//     the text that comes with it, else the shifted key it names, else, for a letter, the
//     capital; a shifted key none of these names is dropped. In the CSI 27 form the code
//     is the character as typed already (Shift-Q is 81, Q);
//   - Ctrl with a letter (not with Shift too), or with @ [ \ ] ^ _ ? or Space, is the
//     control byte the terminal would otherwise have sent (Ctrl+C 3, Ctrl+L 12, Ctrl+? 127,
//     Ctrl+Space 0), reported as the one code controlKey(byte): such a terminal sends
//     neither an interrupt character nor a repaint byte of its own, and the key reader,
//     not the decoder, decides what the key does. Ctrl with a letter of another alphabet
//     is Ctrl with the letter in its place on a US keyboard, where kitty's report names it
//     (its base layout key). Ctrl+Shift with a letter is a key of its own (kitty reports
//     it apart) and is dropped;
//   - any other character (outside ASCII, or a control character) is dropped.
// Modifiers, "mods", are 1 plus the sum of Shift 1, Alt 2, Ctrl 4, Super 8, Hyper 16,
// Meta 32, Caps Lock 64 and Num Lock 128. The two locks are ignored. A key with Alt,
// Super, Hyper or Meta is dropped, and so is any key in the table above with a modifier
// (Ctrl+Up, Shift+Delete, Shift+Enter), as the game has no use for them. An event type
// after the modifiers (mods:1 a press, mods:2 a repeat, mods:3 a release) counts in every
// form that has modifiers: a repeat is a press, a release is dropped.
//
// Dropped whole, as keys the game has no use for:
//   - any other escape sequence: a CSI up to its final byte (SGR mouse reports ESC [ < ...
//     M or m, focus reports, paste markers, a terminal's answers included), or SS3 and its
//     byte;
//   - a string, as terminals send their answers (an earlier program asked, and ended
//     before the answer came), up to its end, BEL or ST (ESC \), however long:
//       ESC ] (OSC)   colours, clipboard, the window's title: ESC ] 11;rgb:2424/4646/2222 ST
//       ESC P (DCS)   the terminal's name and version, its capabilities: ESC P >|kitty ST
//       ESC _ (APC)   kitty's graphics     ESC ^ (PM)   ESC X (SOS)
//     A control byte other than BEL and ESC breaks a string off and is a key of its own;
//     an ESC that is not ST ends the string and begins what comes next;
//   - Escape before a whole sequence, which is Alt with that key as urxvt and PuTTY send
//     it (ESC ESC [ D is Alt+Left), but for a report: no terminal sends one with Alt, so
//     Escape before a report (focus, a cursor position, a mouse report, a string or any
//     other answer) is the Escape key, and then the report, dropped;
//   - an old-style mouse report, ESC [ M and the three bytes after it, whatever they are;
//   - Escape together with one more key: Alt with that key. The Windows console reports
//     Alt with a letter as a special key too, and the game drops it.
// A sequence or a string that stops short for escapeTimeoutMs is dropped too (a string's
// last Escape with it: that is its end cut short far more likely than the Escape key).
// Escape twice with nothing after it is two Escapes; Escape twice and a plain key is an
// Escape and Alt with that key.
//
// A prefix is always reported together with its second code: once take() has given a 0
// or a 224, the next code is ready at once, so a reader of the second code never waits.
//
// The decoder holds at most one unfinished sequence, kept as a few numbers however long
// it is, and the codes of one key. Its reader feeds it a byte only while no code is
// ready, so the bytes of later keys stay in the terminal's own input queue until they are
// wanted; and it lets an unfinished sequence decide itself by time (expire) only once no
// byte is waiting in that queue, so that a sequence whose bytes came apart over a slow
// link, and were read late, is still one key.
#pragma once

#include <cstdint>

namespace platform {

// The parameters of a CSI as they come, kept as a few numbers however many bytes they are:
// up to three fields separated by ';', each of up to three numbers separated by ':' (the
// kitty protocol's key:shifted:base ; mods:event ; text). Anything no key sends (more
// fields or numbers than that, a private marker such as '<' or '?', an intermediate byte)
// marks the sequence unknown. A number too large for any key is kept as tooLarge.
class CsiParameters {
public:
    static constexpr int maxFields = 3;
    static constexpr int maxNumbers = 3;
    // A number a field does not have.
    static constexpr int absent = -1;
    static constexpr int tooLarge = 10000000;

    void clear() { *this = CsiParameters(); }
    // A parameter byte (0x30 to 0x3f) or an intermediate byte (0x20 to 0x2f).
    void add(unsigned char byte);

    // Whether any parameter byte came.
    bool any() const { return m_fieldCount > 0; }
    bool unknown() const { return m_unknown; }
    // Whether a private marker (< = > ?) or an intermediate byte came: no key's form, a
    // terminal's answer.
    bool marked() const { return m_marked; }
    // How many fields there are.
    int fields() const { return m_fieldCount; }
    // How many numbers field f has (0 when there is no such field).
    int numbersIn(int f) const { return f < m_fieldCount ? m_numberCount[f] : 0; }
    // Number k of field f, or absent.
    int number(int f, int k) const { return k < numbersIn(f) ? m_numbers[f][k] : absent; }

private:
    int m_numbers[maxFields][maxNumbers] = {};
    int m_fieldCount = 0;
    int m_numberCount[maxFields] = {};
    bool m_unknown = false;
    bool m_marked = false;
};

// What one key gives: nothing, a code, or a prefix and its second code.
struct KeyCodes {
    int count;
    int codes[2];
};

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

    // A control key that came as an escape sequence (Ctrl+C as CSI 99;5u): one code, never
    // a byte's, that names the control byte the key stands for.
    static constexpr int controlKey(unsigned char byte) { return 0x100 | byte; }
    static constexpr bool isControlKey(int code) { return (code & ~0xff) == 0x100; }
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
        String,        // ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM), ESC X (SOS)
                       // and the string's bytes so far
        StringEscape,  // the same and an ESC: its end, ST, or whatever comes next
    };

    void ground(unsigned char byte);
    // The byte after an ESC.
    void escape(unsigned char byte);
    void finishCsi(unsigned char final);
    void emit(int code);
    void emitKey(const KeyCodes& key);
    void drop() { m_state = State::Ground; }
    // A CSI or SS3 begins; after an extra Escape (Alt) it is dropped whatever it is.
    void startSequence(State state, bool alt = false);

    State m_state = State::Ground;
    std::int64_t m_lastByteMs = 0;
    // The unfinished CSI's parameters (an SS3 that has any is no key).
    CsiParameters m_parameters;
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
