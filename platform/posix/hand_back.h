// The terminal as it is to be handed back, kept where a signal handler can use it: the
// keyboard terminal's modes as found and the program's own, the terminal the picture goes
// to, the bytes that hand it back, and what it has not taken of the last render. The
// console keeps all of it up to date as it runs; a handler that can't wait for the
// console's next safe point (a second request to end, a fault: terminal_signals.h) hands
// the terminal back with it, by async-signal-safe calls only (atOnce).
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

#include "posix/terminal_writer.h"

namespace platform::handback {

// The keyboard terminal, and its modes as the program found them: what is handed back.
void keepFoundModes(int keyboardFd, const termios& found);
// Puts the program's own modes in force on the keyboard terminal.
void setInputModes(const termios& modes);
// Puts the keyboard terminal's modes back as they were found, if the program's own may be
// in force. Async-signal-safe.
void restoreModes();

// The terminal the program writes its picture to; -1: none (any more). mayBlock as for
// writeOut.
void setOutput(int fd, bool mayBlock);
bool outputToHandBack();
// The bytes that hand the terminal back from a handler: default colours, cursor visible,
// the cursor below the picture.
void prepare(const std::string& bytes);
// What the terminal has not taken yet of the last render, which a handler writes before
// the hand-back.
Unsent& unsent();

// CAN: a terminal of the VT family ends whatever sequence or string it is inside of.
constexpr char kCancel = 0x18;
// Output that the terminal did not take whole, thrown away: what it has not passed on to
// its reader goes. A pseudo-terminal keeps what it has passed on, which ends wherever its
// reader stopped taking it, inside a sequence as likely as not; so a CAN follows, and
// whatever is written next is read from its start. Async-signal-safe.
void throwAwayOutput(int fd, bool mayBlock);

// Hands the terminal back at once, from a handler: what the terminal has not taken and the
// prepared bytes, without waiting (whatever it can't take at once is thrown away, and the
// prepared bytes follow on a terminal made whole again), then the modes as found. Later
// calls do nothing. Async-signal-safe.
void atOnce();

}  // namespace platform::handback
