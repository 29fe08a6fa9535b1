// The signals on a real terminal: the handlers, their notes and the wake-up pipe.
#include "posix/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace platform::signals {

// ---------------------------------------------------------------------------------------
// What the handlers note for the console. Handlers touch nothing else but the wake-up
// pipe, and the hand-back the console gave where they can't wait for it.

namespace {

// A signal that ends the program, waiting for the console's next safe point, and whether
// it came from the terminal's own interrupt or quit character.
volatile sig_atomic_t g_endSignal = 0;
volatile sig_atomic_t g_endFromTerminal = 0;
volatile sig_atomic_t g_windowChanged = 0;
volatile sig_atomic_t g_continued = 0;
// A stop waiting to be taken, and whether it came from the terminal's suspend character.
volatile sig_atomic_t g_stopWaiting = 0;
volatile sig_atomic_t g_stopFromTerminal = 0;
// The console is in the middle of rendering or of changing its buffer: an abort now must
// not render.
volatile sig_atomic_t g_busy = 0;
// The console has handed the terminal back: there are no safe points any more.
volatile sig_atomic_t g_left = 0;

void (*g_leaveOnAbort)() = nullptr;
void (*g_handBack)() = nullptr;
// The wake-up pipe: its read end is watched by every wait of the console.
int g_wake[2] = {-1, -1};

// Whatever a handler noted, the console's wait that is under way, or the next one, ends.
void wake() {
    const int saved = errno;
    if (g_wake[1] >= 0) {
        const char byte = 0;
        ssize_t ignored = write(g_wake[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

bool fromTheTerminal(const siginfo_t* info) {
#if defined(BLOCKFALL_HAVE_SI_KERNEL)
    // Linux: what the terminal's line discipline sends comes from the kernel.
    return info != nullptr && info->si_code == SI_KERNEL;
#else
    // Elsewhere: any stop that kill() did not send.
    return info != nullptr && info->si_code != SI_USER;
#endif
}

// What the console gave for the terminal to be handed back at once. Async-signal-safe.
void handBackNow() {
    if (g_handBack != nullptr) {
        g_handBack();
    }
}

// ---------------------------------------------------------------------------------------
// The handlers.

void onEndSignal(int sig, siginfo_t* info, void*) {
    if (g_endSignal != 0 || g_left) {
        // Asked again while the first is still waiting, or after the console has left
        // (standard output found to be a broken pipe at exit, say): end now.
        handBackNow();
        dieBy(sig);
    }
    g_endFromTerminal = (sig == SIGINT || sig == SIGQUIT) && fromTheTerminal(info) ? 1 : 0;
    g_endSignal = sig;
    wake();
}

void onWindowChange(int) {
    g_windowChanged = 1;
    wake();
}

// The system forgets a stop still pending when a continue comes; so does the console.
void onContinue(int) {
    g_stopWaiting = 0;
    g_continued = 1;
    wake();
}

void onStop(int, siginfo_t* info, void*) {
    g_stopFromTerminal = fromTheTerminal(info) ? 1 : 0;
    g_stopWaiting = 1;
    wake();
}

void onFault(int sig) {
    handBackNow();
    dieBy(sig);
}

void onAbortTakingTooLong(int) {
    handBackNow();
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
    handBackNow();
    dieBy(sig);
}

bool startedIgnored(int sig) {
    struct sigaction current = {};
    return sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void installHandler(int sig, void (*handler)(int), int flags, bool keepIgnored) {
    // A signal the program was started with ignored (nohup, a background job of a shell
    // without job control) stays ignored.
    if (keepIgnored && startedIgnored(sig)) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void installEndHandler(int sig) {
    if (startedIgnored(sig)) {
        return;
    }
    struct sigaction action = {};
    action.sa_sigaction = onEndSignal;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void installStopHandler() {
    struct sigaction action = {};
    action.sa_sigaction = onStop;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // A continue's handler and a stop's never run inside each other.
    sigaddset(&action.sa_mask, SIGCONT);
    sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

void install(void (*leaveOnAbort)(), void (*handBack)()) {
    g_leaveOnAbort = leaveOnAbort;
    g_handBack = handBack;
    if (g_wake[0] < 0 && pipe(g_wake) == 0) {
        for (int fd : g_wake) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        installEndHandler(sig);
    }
    // Ctrl-Z is noted and taken at the end of a pass (see the console's loop). A stop the
    // program was started with ignored stays ignored.
    if (!startedIgnored(SIGTSTP)) {
        installStopHandler();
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

int wakeFd() {
    return g_wake[0];
}

void drainWake(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

// ---------------------------------------------------------------------------------------
// What the handlers noted.

int endRequested() {
    return g_endSignal;
}

bool endCameFromTheTerminal() {
    return g_endFromTerminal != 0;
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
    return g_stopWaiting != 0;
}

bool stopCameFromTheTerminal() {
    return g_stopFromTerminal != 0;
}

// The stop's own default action, so the shell reports the job stopped as Ctrl-Z stops any
// program. A continue that came after the stop was noted has taken it away already.
void letStopHappen() {
    sigset_t stopOnly, before;
    sigemptyset(&stopOnly);
    sigaddset(&stopOnly, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stopOnly, &before);
    if (g_stopWaiting) {
        g_stopWaiting = 0;
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(SIGTSTP, &fallback, nullptr);
        raise(SIGTSTP);
        // Let in, the stop stops the program here, until it is continued.
        sigprocmask(SIG_SETMASK, &before, nullptr);
        sigprocmask(SIG_BLOCK, &stopOnly, nullptr);
        installStopHandler();
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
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

void markLeft() {
    g_left = 1;
}

// A request to end goes before a write only while the console is still in charge: on the
// way out, the hand-back is the last thing written.
bool endGoesFirst() {
    return g_endSignal != 0 && !g_left;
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
