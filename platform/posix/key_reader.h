// Reads the console's key codes from a terminal: bytes from its input queue, decoded into
// the codes _getch reports (key_decoder.h). The terminal's own input queue stays the
// keyboard buffer: only the bytes needed for the next key are read, one at a time, and
// none while a code is ready. Every byte already waiting is read before an unfinished key
// is decided by time, so a key whose bytes came apart is still one key.
//
// The reader never waits and calls nothing back: a look at the keyboard says what it found
// (a code ready, nothing, Ctrl-L, a signal, the terminal gone), and the console's loop
// (console_loop.h) decides what to do about it and when to wait. Ctrl-L is the console's
// own key: it asks for the whole picture to be painted again, never reaches the program
// and never touches an unfinished key.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "posix/key_decoder.h"

namespace platform {

// Where a key reader's bytes come from: a terminal's input queue, the clock they are timed
// by, and a way to wait for a byte or for a time.
class KeySource {
public:
    enum class Result {
        Byte,         // next: a byte was read; wait: a byte is waiting (or the terminal hung up)
        Nothing,      // next: no byte is waiting; wait: the time came
        Interrupted,  // a signal came first
        Gone,         // next: the terminal has gone; wait: the keyboard can't be watched
    };
    // A wait with no time limit.
    static constexpr std::int64_t kNoDeadline = -1;

    virtual ~KeySource() = default;
    // The next byte of the queue, if one is waiting. Never waits.
    virtual Result next(unsigned char& byte) = 0;
    // Waits until deadlineNs on the source's clock (kNoDeadline: as long as it takes) or,
    // with forBytes, until a byte is waiting, whichever comes first.
    virtual Result wait(std::int64_t deadlineNs, bool forBytes) = 0;
    // Nanoseconds of a steady clock.
    virtual std::int64_t nowNs() = 0;
};

// The terminal's descriptor, polled and read one byte at a time; its flags are never
// changed (it is shared with the shell).
class DescriptorKeySource : public KeySource {
public:
    // Nanoseconds of a steady clock; CLOCK_MONOTONIC unless another is given.
    using Clock = std::function<std::int64_t()>;

    explicit DescriptorKeySource(int fd, Clock clock = {});

    Result next(unsigned char& byte) override;
    Result wait(std::int64_t deadlineNs, bool forBytes) override;
    std::int64_t nowNs() override;

private:
    int m_fd;
    Clock m_clock;
};

class KeyReader {
public:
    // What a look at the keyboard found.
    enum class Event {
        Key,          // a code is ready to take
        Nothing,      // no code is ready and no byte is waiting
        Repaint,      // Ctrl-L was read: paint the whole picture again
        Interrupted,  // a signal came first
        Gone,         // the terminal has just gone: from now on a code is always ready
    };

    using Clock = DescriptorKeySource::Clock;

    // Keys from the terminal's descriptor.
    explicit KeyReader(int fd, Clock clock = {});
    // Keys from any source of bytes, which must outlive the reader.
    explicit KeyReader(KeySource& source);

    // Reads the bytes waiting, one at a time, until a code is ready, Ctrl-L is read or no
    // byte is waiting; with none waiting, an unfinished key whose time is up decides
    // itself. Never waits, and reads nothing while a code is ready.
    Event look();
    // Whether a code can be taken: once the terminal has gone, always.
    bool ready() const { return m_gone || m_decoder.ready(); }
    // The next code; only when ready(). Once the terminal has gone, the codes of the key
    // decoded last and then Escape, for ever.
    int take();
    // The keyboard can't be watched any more: the terminal counts as gone, and the next
    // look says so.
    void lose();

    bool terminalGone() const { return m_gone; }

    // Whether the bytes read so far end inside a key (waiting for more, or for its time).
    bool midSequence() const { return m_decoder.midSequence(); }

    // Whether the reader takes bytes now: no code is ready and the terminal is there. A
    // loop that waits watches the keyboard only then, so each byte is read as it arrives
    // and timed by its arrival.
    bool wantsBytes() const { return !ready(); }
    // In how many milliseconds the key read so far decides itself by time (-1 when nothing
    // is unfinished): a look then decides it.
    std::int64_t decidesInMs() { return m_decoder.waitLimitMs(nowMs()); }

    KeySource& source() { return m_source; }

private:
    std::int64_t nowMs() { return m_source.nowNs() / 1000000; }

    std::unique_ptr<KeySource> m_ownSource;
    KeySource& m_source;
    KeyDecoder m_decoder;
    bool m_gone = false;
    // The terminal was lost by lose(), and no look has said so yet.
    bool m_lossUntold = false;
};

}  // namespace platform
