// The signals on a real terminal: the handlers, what they share, and the terminal handed back.
#include "posix/terminal_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform::signals {

// ---------------------------------------------------------------------------------------
// What the handlers share with the console. Handlers touch nothing else.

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
// Our input mode may be in force on the keyboard terminal.
volatile sig_atomic_t g_inputModeSet = 0;
// The console has handed the terminal back: there are no safe points any more.
volatile sig_atomic_t g_left = 0;

termios g_foundModes;  // the keyboard terminal's modes as the program found them
termios g_inputModes;  // the modes the program runs in
int g_keyboardFd = -1;
int g_outputFd = -1;  // the terminal the picture goes to; -1 when there is none
volatile sig_atomic_t g_outputMayBlock = 0;
void (*g_leaveOnAbort)() = nullptr;
// The wake-up pipe: its read end is watched by every wait of the console.
int g_wake[2] = {-1, -1};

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
// What the terminal has not taken of the last render: its size is set before the pointer.
const char* volatile g_unsent = nullptr;
volatile std::size_t g_unsentSize = 0;

constexpr std::int64_t kNsPerMs = 1000000;

std::int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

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

// A request to end goes before a write only while the console is still in charge: on the
// way out, the hand-back is the last thing written.
bool endGoesFirst() {
    return g_endSignal != 0 && !g_left;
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

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Default colours, cursor visible and below the picture, modes as found, with the bytes
// prepared at the last render. Async-signal-safe.
// Nothing waits here: whatever the terminal can't take at once is thrown away, and the
// hand-back follows on a terminal made whole again.
void restoreTerminalNow() {
    const int fd = g_outputFd;
    if (fd >= 0) {
        g_outputFd = -1;
        const bool mayBlock = g_outputMayBlock != 0;
        const char* unsent = g_unsent;
        const HandBack& ready = g_handBack[g_handBackReady];
        std::size_t written = 0;
        bool whole = unsent == nullptr ||
                     writeOut(fd, unsent, g_unsentSize, written, 0, mayBlock) == WriteResult::Done;
        if (whole) {
            written = 0;
            whole =
                writeOut(fd, ready.bytes, ready.size, written, 0, mayBlock) == WriteResult::Done;
        }
        if (!whole) {
            throwAwayOutput(fd, mayBlock);
            written = 0;
            writeOut(fd, ready.bytes, ready.size, written, 0, mayBlock);
        }
    }
    restoreModes();
}

// ---------------------------------------------------------------------------------------
// The handlers.

void onEndSignal(int sig, siginfo_t* info, void*) {
    if (g_endSignal != 0 || g_left) {
        // Asked again while the first is still waiting, or after the console has left
        // (standard output found to be a broken pipe at exit, say): end now.
        restoreTerminalNow();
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

// Waits for fd to take bytes until deadlineNs, for the wake-up pipe too: true when it
// can, false when the time came first or a request to end goes first.
bool waitForRoom(int fd, std::int64_t deadlineNs, bool& interrupted) {
    for (;;) {
        const std::int64_t left = deadlineNs - monotonicNs();
        const int timeoutMs = left <= 0 ? 0 : static_cast<int>((left + kNsPerMs - 1) / kNsPerMs);
        pollfd p[2] = {{fd, POLLOUT, 0}, {g_wake[0], POLLIN, 0}};
        const int n = poll(p, g_wake[0] >= 0 ? 2 : 1, timeoutMs);
        if (n > 0 && (p[0].revents & POLLOUT)) {
            return true;
        }
        if (n > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // The write that comes next says what went wrong.
            return true;
        }
        if (n > 0 && (p[1].revents & POLLIN)) {
            drainWake(g_wake[0]);
        }
        if ((n > 0 || (n < 0 && errno == EINTR)) && endGoesFirst()) {
            interrupted = true;
            return false;
        }
        if (n == 0 && left <= 0) {
            return false;
        }
        if (n < 0 && errno != EINTR) {
            return true;
        }
    }
}

}  // namespace

void install(void (*leaveOnAbort)()) {
    g_leaveOnAbort = leaveOnAbort;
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
    // Zeroed first: a C library may fill only the control characters the kernel has (musl
    // leaves the rest of c_cc as it was), and the comparison takes them all.
    termios now = {};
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

const termios& inputModes() {
    return g_inputModes;
}

void setOutput(int fd, bool mayBlock) {
    g_outputMayBlock = mayBlock ? 1 : 0;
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

void setUnsent(const char* data, std::size_t size) {
    g_unsent = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (data != nullptr && size > 0) {
        g_unsentSize = size;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_unsent = data;
    }
}

void markLeft() {
    g_left = 1;
}

void throwAwayOutput(int fd, bool mayBlock) {
    tcflush(fd, TCOFLUSH);
    const char cancel = kCancel;
    std::size_t written = 0;
    writeOut(fd, &cancel, 1, written, 0, mayBlock);
}

// ---------------------------------------------------------------------------------------
// Writing.

WriteResult writeOut(int fd, const char* data, std::size_t size, std::size_t& written, int stallMs,
                     bool mayBlock, bool publish) {
    // The stall's time starts with the first wait after the last byte taken.
    std::int64_t deadline = -1;
    auto room = [&](WriteResult& result) {
        if (deadline < 0) {
            deadline = monotonicNs() + std::int64_t(stallMs) * kNsPerMs;
        }
        bool interrupted = false;
        if (waitForRoom(fd, deadline, interrupted)) {
            return true;
        }
        result = interrupted ? WriteResult::Interrupted : WriteResult::Stalled;
        return false;
    };
    WriteResult result = WriteResult::Done;
    while (written < size) {
        if (publish) {
            setUnsent(data + written, size - written);
        }
        std::size_t chunk = size - written;
        if (mayBlock) {
            // No write may block: each waits for room first and asks no more than a pipe
            // takes at once.
            if (!room(result)) {
                return result;
            }
            chunk = std::min<std::size_t>(chunk, PIPE_BUF);
        }
        const ssize_t n = write(fd, data + written, chunk);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            deadline = -1;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (endGoesFirst()) {
                return WriteResult::Interrupted;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!room(result)) {
                return result;
            }
            continue;
        }
        return WriteResult::Failed;
    }
    if (publish) {
        setUnsent(nullptr, 0);
    }
    return WriteResult::Done;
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
