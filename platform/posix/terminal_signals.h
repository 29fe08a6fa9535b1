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
// async-signal-safe calls only (hand_back.h).
//
// This is the handlers and their notes, and the wake-up pipe. What a handler may use to
// hand the terminal back is in hand_back.h; every write to the terminal, from a render,
// from the way out or from a handler, goes through terminal_writer.h, which never waits
// long for a terminal that takes nothing and gives way to a request to end.
#pragma once

namespace platform::signals {

// Installs the handlers and makes the wake-up pipe. leaveOnAbort hands the terminal back
// with the last frame, from within the handler of a failed assertion's abort; handBack
// hands it back at once, with async-signal-safe calls only, from the handlers that can't
// wait (handback::atOnce). Either may be null: nothing to hand back.
void install(void (*leaveOnAbort)(), void (*handBack)());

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

// The console has handed the terminal back: there are no safe points any more, and a
// request to end ends the program at once from its handler.
void markLeft();
// Whether a request to end is waiting while the console is still in charge: a write or a
// wait gives way to it (on the way out, the hand-back is the last thing written).
bool endGoesFirst();

// Ends the program by sig with its default action, so the exit status tells which signal
// it was. Async-signal-safe.
[[noreturn]] void dieBy(int sig);

}  // namespace platform::signals
