// Reads the console's key codes from a terminal: bytes from its input queue, decoded into
// the codes _getch reports (key_decoder.h). Whatever the terminal has is read as it comes,
// into the console's own key queue, and handed out one code at a time, in order, none
// lost, as the Windows console keeps its keys in a buffer of its own: the terminal's queue
// is small, and the interrupt character of a terminal whose queue is full waits behind
// it. Every byte already waiting is read before an unfinished key is decided by time, so
// a key whose bytes came apart is still one key.
//
// The reader never waits and calls nothing back: a look at the keyboard says what it found
// (a code ready, nothing, Ctrl-L, a signal a key asks for, a signal, the terminal gone),
// and the console's loop (console_loop.h) decides what to do about it and when to wait.
// Ctrl-L is the console's own key: it asks for the whole picture to be painted again,
// never reaches the program and never touches an unfinished key. Ctrl-C, Ctrl-\ and
// Ctrl-Z that a keyboard protocol reports as escape sequences (the terminal then sends
// no interrupt byte of its own) ask for what the terminal's own characters would have
// done: the signal where its settings make one, and the keys before it discarded as the
// terminal discards its queue. So do those characters themselves where they come as
// bytes: on a terminal that is not the program's controlling terminal, which signals
// nobody. What each signal does is in terminal_signals.h.
#pragma once

#include <termios.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "posix/key_decoder.h"

namespace platform {

// Where a key reader's bytes come from: a terminal's input queue, the clock they are timed
// by, and a way to wait for a byte or for a time.
class KeySource {
public:
    enum class Result {
        Byte,         // read: bytes were read; wait: a byte is waiting (or the terminal hung up)
        Nothing,      // read: no byte is waiting; wait: the time came
        Interrupted,  // a signal came first
        Gone,         // read: the terminal has gone; wait: the keyboard can't be watched
    };
    // A wait with no time limit.
    static constexpr std::int64_t kNoDeadline = -1;

    virtual ~KeySource() = default;
    // The bytes waiting in the queue, as many as fit in capacity (got says how many), if
    // any is waiting. Never waits.
    virtual Result read(unsigned char* bytes, std::size_t capacity, std::size_t& got) = 0;
    // Waits until deadlineNs on the source's clock (kNoDeadline: as long as it takes) or,
    // with forBytes, until a byte is waiting, whichever comes first.
    virtual Result wait(std::int64_t deadlineNs, bool forBytes) = 0;
    // Nanoseconds of a steady clock.
    virtual std::int64_t nowNs() = 0;
};

// The terminal's descriptor, polled and read; its flags are never changed (it is shared
// with the shell). A wait also ends when the wake-up pipe of the signal handlers becomes
// readable (terminal_signals.h), so a signal that comes just before it begins ends it.
//
// Where the system has epoll, the waits use two epoll sets made once (the keyboard and the
// pipe; the pipe alone), so a wait, which ends every pass of the program, asks the system to
// watch nothing new: a select sets up and takes down its watch of each descriptor every
// time. Elsewhere, and for a descriptor epoll can't watch, the waits are pselect's.
//
// The ways to wait, best first: epoll_pwait2 (to the nanosecond), epoll_pwait (to the
// millisecond, rounded up), pselect, and for a wait that watches only the time a plain
// sleep. Which ones the C library has is found when the program is built. A call that
// fails for any reason but a signal (a kernel without it, a sandbox that refuses it) is
// never asked again: the waits take the next way from then on, and the wait goes on by it.
class DescriptorKeySource : public KeySource {
public:
    // Nanoseconds of a steady clock; CLOCK_MONOTONIC unless another is given.
    using Clock = std::function<std::int64_t()>;

    explicit DescriptorKeySource(int fd, Clock clock = {}, int wakeFd = -1);
    ~DescriptorKeySource() override;
    DescriptorKeySource(const DescriptorKeySource&) = delete;
    DescriptorKeySource& operator=(const DescriptorKeySource&) = delete;

    Result read(unsigned char* bytes, std::size_t capacity, std::size_t& got) override;
    Result wait(std::int64_t deadlineNs, bool forBytes) override;
    std::int64_t nowNs() override;

    // The ways to wait, best first.
    enum class Way {
        EpollNs,  // epoll_pwait2
        EpollMs,  // epoll_pwait
        Select,   // pselect
        Sleep,    // clock_nanosleep: the time alone, the keyboard can't be watched
    };
    // How the waits wait now (for the tests).
    Way way() const { return m_way; }
    // Whether the waits go through epoll sets (for the tests).
    bool waitsByEpoll() const { return m_epollKeys >= 0; }

private:
    // One try at a wait in the way of the moment; false when the call failed (for any
    // reason but a signal), with nothing waited.
    bool tryWait(const timespec* left, bool forBytes, Result& result);
    bool waitBySelect(const timespec* left, bool forBytes, Result& result);
    bool waitByEpoll(const timespec* left, bool forBytes, Result& result);
    bool waitBySleeping(const timespec* left, Result& result);
    // Closes the epoll sets: the waits are select's from then on.
    void dropEpoll();

    int m_fd;
    Clock m_clock;
    int m_wakeFd;
    // The epoll sets: the keyboard and the pipe, and the pipe alone; -1 where there are none.
    int m_epollKeys = -1;
    int m_epollWake = -1;
    Way m_way = Way::Select;
};

// What the terminal's own interrupt, quit and suspend characters do, as its modes say:
// what a key that arrives encoded asks for.
struct TerminalControls {
    bool signals = false;  // ISIG: the characters signal at all
    bool flushes = true;   // no NOFLSH: the terminal discards its queue when they do
    int interrupt = -1;    // each character, -1 where there is none
    int quit = -1;
    int suspend = -1;
    // The characters themselves come as bytes, and the reader acts on them as the terminal
    // would have (it signals nobody: the program's session is not the terminal's).
    bool fromBytes = false;

    static TerminalControls of(const termios& modes);
};

class KeyReader {
public:
    // What a look at the keyboard found.
    enum class Event {
        Key,          // a code is ready to take
        Nothing,      // no code is ready and no byte is waiting
        Repaint,      // Ctrl-L was read: paint the whole picture again
        Signal,       // an encoded key asks for signalAsked(), as the terminal's own would
        Interrupted,  // a signal came first
        Gone,         // the terminal has just gone: from now on a code is always ready
    };

    using Clock = DescriptorKeySource::Clock;

    // Keys from the terminal's descriptor.
    explicit KeyReader(int fd, Clock clock = {}, int wakeFd = -1);
    // Keys from any source of bytes, which must outlive the reader.
    explicit KeyReader(KeySource& source);

    // Reads every byte waiting (a bounded amount at a time) into the key queue; with none
    // waiting, an unfinished key whose time is up decides itself. Never waits. A look within
    // kStillEmptyNs of one that found nothing waiting, or of a wait that watched the
    // keyboard to its end (watched), asks the terminal nothing: a byte that came in between
    // is read at the next wait, which finds it at once. So a pass of the program costs the
    // terminal one wait and no look.
    Event look();
    static constexpr std::int64_t kStillEmptyNs = 1000000;
    // A wait that watched the keyboard has just ended, with a byte waiting or none.
    void watched(bool byteWaiting);
    // Whether a code can be taken: once the terminal has gone, always.
    bool ready() const { return m_gone || !m_queue.empty(); }
    // The next code; only when ready(). Once the terminal has gone, the codes read before
    // and then Escape, for ever.
    int take();
    // The keyboard can't be watched any more: the terminal counts as gone, and the next
    // look says so.
    void lose();

    bool terminalGone() const { return m_gone; }

    // What the terminal's own control characters do; none signals until this is told.
    void setControls(const TerminalControls& controls) { m_controls = controls; }
    // The signal an encoded key asked for, once a look has said Signal.
    int signalAsked() const { return m_signalAsked; }
    // Discards every key read and not taken, and any unfinished one, as the terminal
    // discards its queue on an interrupt, quit or suspend character.
    void discard();

    // Codes read and not taken yet.
    std::size_t queued() const { return m_queue.size(); }
    // Whether the bytes read so far end inside a key (waiting for more, or for its time).
    bool midSequence() const { return m_decoder.midSequence(); }

    // Whether the reader takes bytes: as long as the terminal is there. A loop that waits
    // watches the keyboard meanwhile, so each byte is read as it arrives and timed by its
    // arrival.
    bool wantsBytes() const { return !m_gone; }
    // In how many milliseconds the key read so far decides itself by time (-1 when nothing
    // is unfinished): a look then decides it.
    std::int64_t decidesInMs() { return m_decoder.waitLimitMs(nowMs()); }

    KeySource& source() { return m_source; }

private:
    std::int64_t nowMs() { return m_source.nowNs() / 1000000; }
    // One byte read at nowMs: decoded, and its codes queued or acted on.
    void accept(unsigned char byte, std::int64_t nowMs);
    void takeCodes();
    void control(unsigned char byte);

    std::unique_ptr<KeySource> m_ownSource;
    KeySource& m_source;
    KeyDecoder m_decoder;
    // The console's own key queue: one byte a code, so a paste costs what it weighs.
    std::deque<unsigned char> m_queue;
    TerminalControls m_controls;
    bool m_repaintAsked = false;
    int m_signalAsked = 0;
    bool m_signalUntold = false;
    bool m_gone = false;
    // When the terminal's queue was last found empty; -1 when bytes may be waiting.
    std::int64_t m_emptyAtNs = -1;
    // The terminal was lost by lose(), and no look has said so yet.
    bool m_lossUntold = false;
};

}  // namespace platform
