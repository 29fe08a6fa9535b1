// The signals of a program on a real terminal, and what their handlers share with the
// terminal console. This is the one place where the signal policy is written down; the
// console, its loop and its reader point here.
//
//   signal                    what it does                          where it is acted on
//   SIGINT SIGTERM SIGHUP     ends the program: the last frame, the  the console's next safe
//   SIGQUIT SIGPIPE           terminal handed back, then the         point; a second one, or
//                             signal's own default action, so the    one after the console has
//                             exit status tells which it was         left, ends it at once from
//                                                                    the handler
//   SIGTSTP (Ctrl-Z)          the picture completed, the terminal    the end of a pass: the
//                             handed back, the program stopped;      program's sleep, or a wait
//                             when it came from the terminal's own   for a key
//                             suspend character, the keys not yet
//                             taken go with the terminal's queue
//                             (unless the terminal keeps it, noflsh)
//   SIGCONT                   the input mode again and the whole     the next safe point; a
//                             picture repainted; a stop noted        stop noted before it is
//                             before it is forgotten, as the         forgotten at once
//                             system forgets a stop still pending
//   SIGWINCH                  the window's size taken again          the next safe point
//   SIGABRT (an assertion)    the last frame and the terminal        at once, in the handler
//                             handed back, unless the console was    (it is synchronous), with
//                             in the middle of its own work; then    a watchdog of 1 s
//                             the abort
//   SIGSEGV SIGBUS SIGFPE     the terminal handed back with bytes    at once, in the handler,
//   SIGILL                    prepared at the last render, then      with async-signal-safe
//                             the fault's own end                    calls only
//   SIGTTOU                   stops the program while another job    the system's own action
//                             has the terminal
//
// A signal the program was started with ignored (nohup, a background job of a shell
// without job control) stays ignored. Where the keyboard's terminal is not the program's
// controlling terminal (a session leader started on it without making it its own), the
// terminal signals nobody: the console acts on its interrupt, quit and suspend characters
// itself, by sending the program's group these signals (key_reader.h).
//
// The safe points are the way into each of the console's keyboard functions and its sleep,
// and every wait that a signal interrupted. Handlers take note of what came and wake the
// console: each writes a byte into a pipe of the console's own (the wake-up pipe) that
// every wait of the console watches, so a signal that comes between the last look at the
// notes and the start of a wait ends that wait at once, and none waits for a sleep to
// end. Handlers touch nothing else, except in the two cases that can't wait for a safe
// point (a second request to end, and a fault), which hand the terminal back with
// async-signal-safe calls only.
//
// Every write to the terminal, from a render, from the way out or from a handler, goes
// through writeOut: it never waits long for a terminal that takes nothing.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::signals {

// Installs the handlers and makes the wake-up pipe. leaveOnAbort hands the terminal back
// with the last frame, from within the handler of a failed assertion's abort.
void install(void (*leaveOnAbort)());

// The read end of the wake-up pipe, for a wait to watch; -1 before install.
int wakeFd();
// Empties a wake-up pipe that has become readable: what woke the wait is in the notes.
void drainWake(int fd);

// --- what the handlers noted, for the safe points ---------------------------------------

// The signal that asked the program to end and is waiting, or 0; and whether it came from
// the terminal's own interrupt or quit character (the terminal has then thrown away the
// output it had not passed on to its reader yet, unless it keeps its queues, noflsh).
int endRequested();
bool endCameFromTheTerminal();
// Whether the window changed, or the program was continued, since the last look.
bool takeWindowChange();
bool takeContinue();
// Whether a stop (Ctrl-Z, or another stop request) is waiting to be taken, and whether it
// came from the terminal's own suspend character (the terminal has then discarded what
// was typed before it, unless it keeps its queue).
bool stopWaiting();
bool stopCameFromTheTerminal();
// Stops the program, as the stop waiting would have by itself, until it is continued.
// Should a continue have come meanwhile, the stop is gone already.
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

// --- writing to the terminal --------------------------------------------------------------

enum class WriteResult {
    Done,         // every byte written
    Stalled,      // the descriptor took nothing for stallMs: the rest is not written
    Interrupted,  // a request to end came first (only while the console is in charge)
    Failed,       // the descriptor refuses (hung up, a broken pipe, closed)
};

// Writes size bytes of data to fd, starting at written (which it advances), waiting at
// most stallMs at a time for a descriptor that takes nothing (0: no wait at all; the time
// starts again whenever it takes something). A write or a wait that a signal interrupts
// goes on, unless a request to end is waiting while the console is still in charge: then
// the request goes first. mayBlock says that fd may block:
// then each write is preceded by a wait for room and is no longer than the system promises
// to take at once (a pipe's PIPE_BUF), so a blocked reader costs no more than the wait.
// With publish, what is not written yet is kept as what the terminal has not taken
// (setUnsent) all along, for a handler that ends the program meanwhile. Async-signal-safe.
WriteResult writeOut(int fd, const char* data, std::size_t size, std::size_t& written, int stallMs,
                     bool mayBlock, bool publish = false);

// --- the terminal, as it is handed back -------------------------------------------------

// Takes note of the keyboard terminal's modes as the program found them; false when the
// descriptor is no terminal.
bool keepFoundModes(int keyboardFd);
const termios& foundModes();
// Puts the program's own modes in force on the keyboard terminal.
void setInputModes(const termios& modes);
const termios& inputModes();
// Puts the keyboard terminal's modes back as they were found, if the program's own may be
// in force. Async-signal-safe.
void restoreModes();

// The terminal the program writes its picture to, to hand back from a handler; -1: none
// (any more). mayBlock as for writeOut.
void setOutput(int fd, bool mayBlock);
bool outputToHandBack();
// The bytes that hand the terminal back from a handler: default colours, cursor visible,
// the cursor below the picture.
void prepareHandBack(const std::string& bytes);
// What the terminal has not taken yet of the last render (nullptr: nothing): a handler
// writes it before the hand-back, so that no sequence is cut in two.
void setUnsent(const char* data, std::size_t size);
// The console has handed the terminal back: there are no safe points any more.
void markLeft();

// CAN: a terminal of the VT family ends whatever sequence or string it is inside of.
constexpr char kCancel = 0x18;
// Output that the terminal did not take whole, thrown away: what it has not passed on to
// its reader goes. A pseudo-terminal keeps what it has passed on, which ends wherever its
// reader stopped taking it, inside a sequence as likely as not; so a CAN follows, and
// whatever is written next is read from its start. Async-signal-safe.
void throwAwayOutput(int fd, bool mayBlock);

// Ends the program by sig with its default action, so the exit status tells which signal
// it was. Async-signal-safe.
[[noreturn]] void dieBy(int sig);

}  // namespace platform::signals
