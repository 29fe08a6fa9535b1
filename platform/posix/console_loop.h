// The console's one loop. The keyboard functions and the sleep are all this loop, with
// different ends:
//
//   _kbhit   never waits: one look at the keyboard, and whether a code is ready;
//   _getch   until a code is ready (a prefix's second code always is at once);
//   Sleep    until its deadline, exactly, with the keyboard watched meanwhile: each byte of
//            the next key is read as it arrives, so it is timed by its arrival, and a lone
//            Escape is decided when its time is up; once a key is complete the rest wait
//            in the terminal's queue, and the loop just sleeps.
//
// The loop alone decides when things happen:
//   - what the signal handlers noted is acted on at the way into each of them and after
//     every wait a signal interrupted, and nowhere else (the safe points);
//   - the picture is written at the start of the sleep, which ends every pass of the
//     program, when Ctrl-L asks for it during the sleep, and before a wait for a key (the
//     picture is up to date while the program waits); _kbhit never writes;
//   - a stop (Ctrl-Z) that is waiting is taken once a sleep, after the picture is written;
//   - a terminal that has gone is reported to the console the moment it is found.
// With nothing happening, a sleep is one wait to its deadline: no wake-up in between.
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

    Console& m_console;
    KeyReader& m_keys;
};

}  // namespace platform
