// Reads the console's key codes from a terminal: bytes from its input queue, decoded into
// the codes _getch reports (key_decoder.h). The terminal's own input queue stays the
// keyboard buffer: only the bytes needed for the next key are read, one at a time, and
// none while a code is ready. Every byte already waiting is read before an unfinished key
// is decided by time, so a key whose bytes came apart is still one key.
//
// Ctrl-L is the console's own key: it asks for the whole picture to be painted again. It
// never reaches the game and never touches an unfinished key; the console takes the
// request with takeRepaintRequest().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "posix/key_decoder.h"

namespace platform {

// Where a key reader's bytes come from: a terminal's input queue, and the clock they are
// timed by.
class KeySource {
public:
    enum class Result { Byte, Nothing, Gone };

    virtual ~KeySource() = default;
    // The next byte of the queue. With none there, waits up to timeoutMs for one (0: not
    // at all, -1: as long as it takes): Nothing when none came, Gone once the terminal
    // has gone.
    virtual Result next(unsigned char& byte, int timeoutMs) = 0;
    // Milliseconds of a steady clock.
    virtual std::int64_t nowMs() = 0;
};

// The terminal's descriptor, polled and read one byte at a time; its flags are never
// changed (it is shared with the shell).
class DescriptorKeySource : public KeySource {
public:
    // Milliseconds of a steady clock; CLOCK_MONOTONIC unless another is given.
    using Clock = std::function<std::int64_t()>;

    // interrupted is called when a wait was interrupted by a signal, so the console can
    // act on it; the wait then goes on.
    DescriptorKeySource(int fd, std::function<void()> interrupted = {}, Clock clock = {});

    Result next(unsigned char& byte, int timeoutMs) override;
    std::int64_t nowMs() override;

private:
    int m_fd;
    std::function<void()> m_interrupted;
    Clock m_clock;
};

class KeyReader {
public:
    struct Hooks {
        // Called when a wait for a key was interrupted by a signal, so the console can act
        // on it; the wait then goes on.
        std::function<void()> interrupted;
        // Called once the terminal has gone (end of input or a read error).
        std::function<void()> terminalLost;
    };

    using Clock = DescriptorKeySource::Clock;

    // Keys from the terminal's descriptor.
    explicit KeyReader(int fd, Hooks hooks = {}, Clock clock = {});
    // Keys from any source of bytes, which must outlive the reader; terminalLost is
    // called once the source has gone.
    explicit KeyReader(KeySource& source, std::function<void()> terminalLost = {});

    // Non-zero when a key code can be read at once. Never waits.
    int keyWaiting();
    // The next key code, waiting when none is there, no longer than needed. Once the
    // terminal has gone, the codes of the key decoded last and then Escape, which stops
    // the game.
    int readKey();

    bool terminalGone() const { return m_gone; }

    // Whether Ctrl-L was read since the last call: true once, however many came.
    bool takeRepaintRequest();

    // Whether the bytes read so far end inside a key (waiting for more, or for its time).
    bool midSequence() const { return m_decoder.midSequence(); }

    // For a console that watches the keyboard while the program sleeps, so that each byte
    // is read as it arrives and timed by its arrival: whether the reader takes bytes now
    // (no code is ready and the terminal is there), and in how many milliseconds the key
    // read so far decides itself by time (-1 when nothing is unfinished). When a byte has
    // arrived, or that time has come, keyWaiting() reads and decides.
    bool wantsBytes() const { return !m_gone && !m_decoder.ready(); }
    std::int64_t decidesInMs() { return m_decoder.waitLimitMs(m_source.nowMs()); }

private:
    // The next byte into the decoder (or, for Ctrl-L, into the repaint request) if one is
    // there within timeoutMs: Nothing when none came.
    KeySource::Result pull(int timeoutMs);
    void lose();

    std::unique_ptr<KeySource> m_ownSource;
    KeySource& m_source;
    std::function<void()> m_terminalLost;
    KeyDecoder m_decoder;
    bool m_gone = false;
    bool m_repaintRequested = false;
};

}  // namespace platform
