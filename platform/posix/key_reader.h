// Reads the console's key codes from a terminal: bytes from its input queue, decoded into
// the codes _getch reports (key_decoder.h). Whatever the terminal has is read as it comes,
// into the console's own key queue, and handed out one code at a time, in order, none
// lost, as the Windows console keeps its keys in a buffer of its own: the terminal's queue
// is small, and the interrupt character of a terminal whose queue is full waits behind
// it. Every byte already waiting is read before an unfinished key is decided by time, so
// a key whose bytes came apart is still one key.
//
// The reader calls nothing back. A look at the keyboard never waits and says what it found
// (a code ready, nothing, Ctrl-L, a signal a key asks for, a signal, the terminal gone); a
// wait says what ended it. The console's loop (console_loop.h) decides what to do about
// each and when to wait; the reader decides how: for how long an unfinished key may keep
// a wait, how early to ask to be woken, and what a wait that found nothing says about the
// next look.
//
// Ctrl-L is the console's own key: it asks for the whole picture to be painted again,
// never reaches the program and never touches an unfinished key. Ctrl-C, Ctrl-\ and
// Ctrl-Z that a keyboard protocol reports as escape sequences (the terminal then sends
// no interrupt byte of its own) ask for what the terminal's own characters would have
// done: the signal where its settings make one, and the keys before it discarded as the
// terminal discards its queue. So do those characters themselves where they come as
// bytes: on a terminal that is not the program's controlling terminal, which signals
// nobody. What each signal does is in terminal_signals.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "posix/clock.h"
#include "posix/descriptor_key_source.h"
#include "posix/key_decoder.h"
#include "posix/key_source.h"

namespace platform {

// What the terminal's own interrupt, quit and suspend characters do, as its modes say
// (terminal_modes.h): what a key that arrives encoded asks for.
struct TerminalControls {
    bool signals = false;  // ISIG: the characters signal at all
    bool flushes = true;   // no NOFLSH: the terminal discards its queues when they do
    int interrupt = -1;    // each character, -1 where there is none
    int quit = -1;
    int suspend = -1;
    // The characters themselves come as bytes, and the reader acts on them as the terminal
    // would have (it signals nobody: the program's session is not the terminal's).
    bool fromBytes = false;
};

class KeyReader {
public:
    // What a look at the keyboard found.
    struct Event {
        enum class Kind {
            Key,          // a code is ready to take
            Nothing,      // no code is ready and no byte is waiting
            Repaint,      // Ctrl-L was read: paint the whole picture again
            Signal,       // an encoded key asks for signal, as the terminal's own would
            Interrupted,  // a signal came first
            Gone,         // the terminal has just gone: from now on a code is always ready
        };
        Kind kind = Kind::Nothing;
        int signal = 0;

        bool operator==(const Event& other) const {
            return kind == other.kind && signal == other.signal;
        }
    };

    // What ended a wait.
    enum class Woken {
        Keys,         // a byte is waiting, or an unfinished key's time is up: look
        Time,         // the time came (or nearly: see WakeLead)
        Interrupted,  // a signal came first
        Unwatchable,  // the keyboard can't be watched: nothing was waited for
    };

    using Clock = DescriptorKeySource::Clock;

    // Keys from the terminal's descriptor.
    explicit KeyReader(int fd, Clock clock = {}, int wakeFd = -1);
    // Keys from any source of bytes, which must outlive the reader.
    explicit KeyReader(KeySource& source);

    // Reads every byte waiting (a bounded amount at a time) into the key queue; with none
    // waiting, an unfinished key whose time is up decides itself. Never waits. A look within
    // kStillEmptyNs of one that found nothing waiting, or of a wait that watched the
    // keyboard to its end, asks the terminal nothing: a byte that came in between is read
    // at the next wait, which finds it at once. So a pass of the program costs the terminal
    // one wait and no look.
    Event look();
    static constexpr std::int64_t kStillEmptyNs = kNsPerMs;

    // Waits until deadlineNs (KeySource::kNoDeadline: as long as it takes) and, with
    // watchKeyboard while the terminal is there, until a byte comes or the key read so far
    // decides itself by time, whichever comes first. A timed wait asks to be woken early by
    // the lead, so it may end a little before its time.
    Woken wait(std::int64_t deadlineNs, bool watchKeyboard);
    // Nanoseconds on the clock the reader times keys and waits by.
    std::int64_t nowNs() { return m_source.nowNs(); }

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
    // Discards every key read and not taken, and any unfinished one, as the terminal
    // discards its queue on an interrupt, quit or suspend character.
    void discard();

    // Codes read and not taken yet.
    std::size_t queued() const { return m_queue.size(); }
    // Whether the bytes read so far end inside a key (waiting for more, or for its time).
    bool midSequence() const { return m_decoder.midSequence(); }

    // How early a timed wait asks to be woken, learned from how late the system wakes: a
    // system wakes a program some time after the moment it asked for (a virtual machine
    // about 0.2 ms after a 15 ms wait, over 1 % of it). The lead is kept low: most waits
    // still wake a little late, and one that woke before its time waits the rest without
    // asking early, so a loop that waits again until its deadline never ends before it.
    class WakeLead {
    public:
        // Lateness above this teaches no more (a machine that was suspended, a busy one).
        static constexpr std::int64_t kMostNs = kNsPerMs;
        // How far a later wake pulls the lead up: a 32nd of the difference.
        static constexpr int kRise = 32;

        std::int64_t ns() const { return m_ns; }
        // A wait asked to be woken at askedNs, and the clock said wokeNs when it was.
        void learn(std::int64_t askedNs, std::int64_t wokeNs);

    private:
        std::int64_t m_ns = 0;
    };

private:
    // What looks have found and not told yet, in the order found: a repaint, the signals
    // keys asked for, the terminal lost. Each is told once however often it was found
    // before it was told, as a terminal's own signal still pending is sent once.
    class Pending {
    public:
        void add(const Event& event);
        bool empty() const { return m_size == 0; }
        Event take();

    private:
        // A repaint, the three signals, a loss.
        std::array<Event, 5> m_events;
        std::size_t m_size = 0;
    };

    std::int64_t nowMs() { return m_source.nowNs() / kNsPerMs; }
    // One byte read at nowMs: decoded, and its codes queued or acted on.
    void accept(unsigned char byte, std::int64_t nowMs);
    void takeCodes();
    void control(unsigned char byte);
    Event codeOrNothing() const { return {ready() ? Event::Kind::Key : Event::Kind::Nothing}; }

    std::unique_ptr<KeySource> m_ownSource;
    KeySource& m_source;
    KeyDecoder m_decoder;
    // The console's own key queue: one byte a code, so a paste costs what it weighs.
    std::deque<unsigned char> m_queue;
    Pending m_pending;
    TerminalControls m_controls;
    bool m_gone = false;
    // When the terminal's queue was last found empty; -1 when bytes may be waiting.
    std::int64_t m_emptyAtNs = -1;
    WakeLead m_lead;
};

}  // namespace platform
