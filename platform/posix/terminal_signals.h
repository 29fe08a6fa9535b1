// The signals of a program on a real terminal, and what their handlers share with the
// terminal console. Handlers only take note of what came (a request to end, a window
// change, a continue), for the console to act on at its safe points, and touch nothing
// else, with two exceptions that can't wait for a safe point: a second request to end
// while one is waiting (or one after the console has left), and a fault, hand the
// terminal back at once with async-signal-safe calls only, writing bytes prepared at the
// last render; and an abort, which is synchronous, has the console hand the terminal back
// with the last frame first. Ctrl-Z is held back (blocked) and taken when the console
// lets it, so the system keeps stops and continues in the order they came.
#pragma once

#include <termios.h>

#include <string>

namespace platform::signals {

// Installs the handlers and holds Ctrl-Z back. leaveOnAbort hands the terminal back with
// the last frame, from within the handler of a failed assertion's abort.
void install(void (*leaveOnAbort)());

// --- what the handlers noted, for the safe points ---------------------------------------

// The signal that asked the program to end and is waiting, or 0.
int endRequested();
// Whether the window changed, or the program was continued, since the last look.
bool takeWindowChange();
bool takeContinue();
// Whether a stop (Ctrl-Z, or another stop request) is waiting to be taken.
bool stopWaiting();
// Lets a stop that is waiting take its default action: the program stops here until it is
// continued. Should a continue have come meanwhile, the stop is gone already.
void letStopHappen();
// Stops the program as a background job that wants its terminal is stopped, until it is
// continued; false when the stop was refused (no shell is left that could continue it).
bool stopForTheTerminal();

// While one lives, the console is rendering or changing its buffer: an abort then must not
// render.
class Busy {
public:
    Busy();
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

// --- the terminal, as it is handed back -------------------------------------------------

// Takes note of the keyboard terminal's modes as the program found them; false when the
// descriptor is no terminal.
bool keepFoundModes(int keyboardFd);
const termios& foundModes();
// Puts the program's own modes in force on the keyboard terminal.
void setInputModes(const termios& modes);
// Puts the keyboard terminal's modes back as they were found, if the program's own may be
// in force. Async-signal-safe.
void restoreModes();

// The terminal standard output writes to, to hand back from a handler; -1: none (any more).
void setOutput(int fd);
bool outputToHandBack();
// The bytes that hand the terminal back from a handler: default colours, cursor visible,
// the cursor below the picture.
void prepareHandBack(const std::string& bytes);
// The console has handed the terminal back: there are no safe points any more.
void markLeft();

// Ends the program by sig with its default action, so the exit status tells which signal
// it was. Async-signal-safe.
[[noreturn]] void dieBy(int sig);

}  // namespace platform::signals
