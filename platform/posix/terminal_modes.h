// What the program makes of the keyboard terminal's modes as it found them, decided once
// at the start and asked by everything that depends on them: the input mode the program
// runs in (entered at the start and again at every continue), whether a line feed also
// returns the carriage (the renderer's cursor moves), and what the terminal's interrupt,
// quit and suspend characters do (the key reader acts on them where they come encoded or
// as bytes; the way out and a stop ask whether they threw the terminal's queues away).
//
// The input mode: keys one at a time and unechoed; Ctrl-S, Ctrl-Q, Ctrl-V and Enter reach
// the program as they are, while Ctrl-C, Ctrl-Z and Ctrl-\ still signal. Of the output
// processing only NL-to-CRNL is turned off, and only where the picture is drawn on the
// keyboard's own terminal: a line feed is then a one-byte move down. Where the keyboard's
// terminal is not the program's controlling terminal its characters would signal nobody
// and be lost, so they come to the program as bytes (ISIG off) and the reader does what
// the terminal would have done.
#pragma once

#include <termios.h>

#include <optional>

#include "posix/key_reader.h"

namespace platform {

struct TerminalModes {
    // What the start found.
    struct Found {
        termios keyboard = {};  // the keyboard terminal's modes
        // Standard output's terminal's modes, where it is a terminal whose modes can be
        // read (it may be the keyboard's).
        std::optional<termios> output;
        // Standard output is the keyboard's own terminal.
        bool outputIsKeyboard = false;
        // The keyboard's terminal is the program's controlling terminal, whose characters
        // signal the program.
        bool keyboardSignals = true;
    };

    static TerminalModes decide(const Found& found);

    // The program's own modes on the keyboard terminal.
    termios input = {};
    // While the program runs, a line feed on the picture's terminal also returns the
    // carriage (OPOST and ONLCR there), and a carriage return works (no OCRNL).
    bool newlineReturns = false;
    bool carriageReturnWorks = true;
    // What the terminal's own control characters do; controls.flushes: they throw the
    // terminal's queues away (no NOFLSH), what was typed before them and the output it
    // had not passed on yet.
    TerminalControls controls;
};

}  // namespace platform
