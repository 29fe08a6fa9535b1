// The console's one loop. The keyboard functions and the sleep are all this loop, with
// different ends:
//
//   _kbhit   never waits: one look at the keyboard, and whether a code is ready;
//   _getch   until a code is ready (a prefix's second code always is at once);
//   Sleep    until its deadline, exactly, with the keyboard watched meanwhile: whatever
//            the terminal sends is read as it arrives, so each byte is timed by its
//            arrival, a lone Escape is decided when its time is up, and the terminal's
//            queue never fills behind a paste.
//
// Each turn of the loop is a look at the keyboard, then, unless the end has come, a wait.
// The loop alone decides when things happen:
//   - what the signal handlers noted is acted on at the way into each of them and after
//     every wait a signal interrupted, and nowhere else (the safe points; what each signal
//     does is in terminal_signals.h);
//   - the picture is written at the start of the sleep, which ends every pass of the
//     program, when Ctrl-L asks for it during the sleep, and before a wait for a key (the
//     picture is up to date while the program waits); _kbhit never writes;
//   - a stop (Ctrl-Z) is taken where the picture is complete: at the way into the sleep
//     and in its waits, and in the waits for a key;
//   - a terminal that has gone is reported to the console the moment it is found.
// A sleep's time counts from its call, its picture drawn within it. With nothing happening,
// a sleep is one wait to its deadline (two, when the first woke early): no wake-up between,
// and a sleep never ends before its deadline. How a wait waits, and what it tells the next
// look, is the key reader's business (key_reader.h): the loop says only until when, and
// whether the keyboard is watched.
#pragma once

#include <cstdint>

#include "posix/key_reader.h"

namespace platform {

class ConsoleLoop {
public:
    // What the loop does its work through: the console it runs for.
    class Console {
    public:
        virtual ~Console() = default;
        // A safe point: act on what the signal handlers noted.
        virtual void actOnSignals() = 0;
        // Bring the terminal up to date with the screen buffer.
        virtual void render() = 0;
        // Paint the whole picture at the next render (Ctrl-L).
        virtual void repaintAll() = 0;
        // Take a stop that is waiting (Ctrl-Z): the picture is complete.
        virtual void takeStop() = 0;
        // A key asked for sig as the terminal's own control character would have (an
        // encoded Ctrl-C, Ctrl-\ or Ctrl-Z): send it where the terminal would.
        virtual void signalFromKey(int sig) = 0;
        // The terminal has gone. A console that returns from this gets Escape from then on.
        virtual void terminalGone() = 0;
    };

    ConsoleLoop(Console& console, KeyReader& keys) : m_console(console), m_keys(keys) {}

    // _kbhit: non-zero when a key code can be read at once.
    int keyWaiting() { return run(End::KeyWaiting, 0); }
    // _getch: the next key code, waiting for it when none is ready.
    int readKey() { return run(End::Key, 0); }
    // Sleep: returns at the deadline, milliseconds from now.
    void sleep(std::uint32_t milliseconds) { run(End::Deadline, milliseconds); }

private:
    enum class End { KeyWaiting, Key, Deadline };

    int run(End end, std::uint32_t milliseconds);
    // Looks at the keyboard until it has nothing more to say, acting on what it finds.
    void look(End end);
    // Waits for the keyboard, for the time an unfinished key decides itself, or for the
    // deadline, whichever comes first; answers whether the keyboard must be looked at.
    bool wait(End end, std::int64_t deadline);
    // A signal noted: acted on, and a stop taken where the picture is complete.
    void signalled(End end);

    Console& m_console;
    KeyReader& m_keys;
    // Whether the keyboard can be watched in this sleep.
    bool m_watch = true;
};

}  // namespace platform
