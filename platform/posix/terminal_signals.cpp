// The signals on a real terminal: the handlers, what they share, and the terminal handed back.
#include "posix/terminal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace platform::signals {

// ---------------------------------------------------------------------------------------
// What the handlers share with the console. Handlers touch nothing else.

namespace {

// A signal that ends the program, waiting for the console's next safe point.
volatile sig_atomic_t g_endSignal = 0;
volatile sig_atomic_t g_windowChanged = 0;
volatile sig_atomic_t g_continued = 0;
// The console is in the middle of rendering or of changing its buffer: an abort now must
// not render.
volatile sig_atomic_t g_busy = 0;
// Our input mode may be in force on the keyboard terminal.
volatile sig_atomic_t g_inputModeSet = 0;
// The console has handed the terminal back: there are no safe points any more.
volatile sig_atomic_t g_left = 0;

termios g_foundModes;  // the keyboard terminal's modes as the program found them
termios g_inputModes;  // the modes the program runs in
int g_keyboardFd = -1;
int g_outputFd = -1;  // the terminal standard output writes to; -1 when it is no terminal
void (*g_leaveOnAbort)() = nullptr;

// The bytes that hand the terminal back where nothing else can be done (a fault, a second
// request to end). They are prepared after every render, in turn in one of two buffers,
// and only a complete one is marked ready: a signal arriving while one is being written
// finds the other whole.
struct HandBack {
    char bytes[512];
    std::size_t size;
};
HandBack g_handBack[2] = {};
volatile sig_atomic_t g_handBackReady = 0;

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Default colours, cursor visible and below the picture, modes as found, with the bytes
// prepared at the last render. Async-signal-safe.
void restoreTerminalNow() {
    if (g_outputFd >= 0) {
        const HandBack& ready = g_handBack[g_handBackReady];
        ssize_t ignored = write(g_outputFd, ready.bytes, ready.size);
        (void)ignored;
        g_outputFd = -1;
    }
    restoreModes();
}

// ---------------------------------------------------------------------------------------
// The handlers.

void onEndSignal(int sig) {
    if (g_endSignal != 0 || g_left) {
        // Asked again while the first is still waiting, or after the console has left
        // (standard output found to be a broken pipe at exit, say): end now.
        restoreTerminalNow();
        dieBy(sig);
    }
    g_endSignal = sig;
}

void onWindowChange(int) {
    g_windowChanged = 1;
}

void onContinue(int) {
    g_continued = 1;
}

void onFault(int sig) {
    restoreTerminalNow();
    dieBy(sig);
}

void onAbortTakingTooLong(int) {
    restoreTerminalNow();
    dieBy(SIGABRT);
}

// A failed assertion: its message is in the screen buffer, so the last frame is worth
// rendering, unless the abort came from inside the console's own work. Should rendering
// hang (an abort from inside the allocator, say), a watchdog restores and ends anyway.
void onAbort(int sig) {
    static volatile sig_atomic_t aborting = 0;
    if (!aborting && !g_busy && g_leaveOnAbort != nullptr) {
        aborting = 1;
        struct sigaction watchdog = {};
        watchdog.sa_handler = onAbortTakingTooLong;
        sigemptyset(&watchdog.sa_mask);
        sigaction(SIGALRM, &watchdog, nullptr);
        alarm(1);
        g_leaveOnAbort();
    }
    restoreTerminalNow();
    dieBy(sig);
}

void installHandler(int sig, void (*handler)(int), int flags, bool keepIgnored) {
    struct sigaction action = {};
    if (keepIgnored) {
        // A signal the program was started with ignored (nohup, a background job of a
        // shell without job control) stays ignored.
        struct sigaction current = {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            return;
        }
    }
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void maskStop(int how) {
    sigset_t stopOnly;
    sigemptyset(&stopOnly);
    sigaddset(&stopOnly, SIGTSTP);
    sigprocmask(how, &stopOnly, nullptr);
}

}  // namespace

void install(void (*leaveOnAbort)()) {
    g_leaveOnAbort = leaveOnAbort;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        installHandler(sig, onEndSignal, SA_RESTART, true);
    }
    // Ctrl-Z is held back while the console runs and taken at the end of a pass (see
    // the console's loop). Held back, a stop is kept by the system in its order with the
    // continues: a continue discards a stop still waiting, so the program can never stop
    // after the continue that was meant to wake it. A stop the program was started with
    // ignored stays ignored.
    struct sigaction stop = {};
    if (sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler != SIG_IGN) {
        maskStop(SIG_BLOCK);
    }
    installHandler(SIGCONT, onContinue, SA_RESTART, false);
    installHandler(SIGWINCH, onWindowChange, SA_RESTART, false);
    installHandler(SIGABRT, onAbort, SA_RESTART, false);
    // A fault may come from a stack that has no room left: handle it on a stack of its own.
    static char faultStack[64 * 1024];
    stack_t stack = {};
    stack.ss_sp = faultStack;
    stack.ss_size = sizeof faultStack;
    sigaltstack(&stack, nullptr);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        installHandler(sig, onFault, SA_ONSTACK, false);
    }
}

// ---------------------------------------------------------------------------------------
// What the handlers noted.

int endRequested() {
    return g_endSignal;
}

bool takeWindowChange() {
    const bool changed = g_windowChanged != 0;
    g_windowChanged = 0;
    return changed;
}

bool takeContinue() {
    const bool continued = g_continued != 0;
    g_continued = 0;
    return continued;
}

bool stopWaiting() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP) == 1;
}

void letStopHappen() {
    maskStop(SIG_UNBLOCK);
    maskStop(SIG_BLOCK);
}

bool stopForTheTerminal() {
    g_continued = 0;
    raise(SIGTTOU);
    return takeContinue();
}

Busy::Busy() {
    g_busy = 1;
}

Busy::~Busy() {
    g_busy = 0;
}

// ---------------------------------------------------------------------------------------
// The terminal, as it is handed back.

bool keepFoundModes(int keyboardFd) {
    g_keyboardFd = keyboardFd;
    return keyboardFd >= 0 && tcgetattr(keyboardFd, &g_foundModes) == 0;
}

const termios& foundModes() {
    return g_foundModes;
}

void setInputModes(const termios& modes) {
    g_inputModes = modes;
    g_inputModeSet = 1;
    tcsetattr(g_keyboardFd, TCSANOW, &g_inputModes);
}

// A program that is not in the terminal's foreground puts the modes back only while they
// are still its own, so a job running in the background doesn't upset the one in the
// foreground.
void restoreModes() {
    if (!g_inputModeSet) {
        return;
    }
    g_inputModeSet = 0;
    termios now;
    if (tcgetattr(g_keyboardFd, &now) != 0) {
        return;
    }
    if (tcgetpgrp(g_keyboardFd) != getpgrp() && !sameModes(now, g_inputModes)) {
        return;
    }
    // Changing the modes from the background would stop the program.
    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignore, &before);
    tcsetattr(g_keyboardFd, TCSAFLUSH, &g_foundModes);
    sigaction(SIGTTOU, &before, nullptr);
}

void setOutput(int fd) {
    g_outputFd = fd;
}

bool outputToHandBack() {
    return g_outputFd >= 0;
}

void prepareHandBack(const std::string& bytes) {
    const int next = 1 - g_handBackReady;
    HandBack& spare = g_handBack[next];
    spare.size = std::min(bytes.size(), sizeof spare.bytes);
    std::memcpy(spare.bytes, bytes.data(), spare.size);
    // Whole before it is marked ready, also as a signal handler sees it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_handBackReady = next;
}

void markLeft() {
    g_left = 1;
}

[[noreturn]] void dieBy(int sig) {
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

}  // namespace platform::signals
