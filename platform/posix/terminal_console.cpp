// The console on a real terminal: start, keyboard and sleep, signals, and the way out.
#include "posix/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

// ---------------------------------------------------------------------------------------
// What the signal handlers share with the console. Handlers touch nothing else.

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
TerminalConsole* g_console = nullptr;

// The bytes that hand the terminal back where nothing else can be done (a fault, a second
// request to end): default colours, cursor visible, the cursor below the picture. They
// are prepared after every render, in turn in one of two buffers, and only a complete one
// is marked ready: a signal arriving while one is being written finds the other whole.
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

// Puts the keyboard terminal's modes back as they were found. Async-signal-safe. A program
// that is not in the terminal's foreground puts them back only while they are still its
// own, so a job running in the background doesn't upset the one in the foreground.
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

// Ends the program by sig with its default action, so the exit status tells which signal
// it was. Async-signal-safe.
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
    if (!aborting && !g_busy && g_console != nullptr) {
        aborting = 1;
        struct sigaction watchdog = {};
        watchdog.sa_handler = onAbortTakingTooLong;
        sigemptyset(&watchdog.sa_mask);
        sigaction(SIGALRM, &watchdog, nullptr);
        alarm(1);
        g_console->leaveTerminal(true, TerminalConsole::Cursor::BelowThePicture);
    }
    restoreTerminalNow();
    dieBy(sig);
}

void install(int sig, void (*handler)(int), int flags, bool keepIgnored) {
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

// Whether Ctrl-Z (or another stop request) is waiting to be taken.
bool stopWaiting() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP) == 1;
}

void installHandlers() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        install(sig, onEndSignal, SA_RESTART, true);
    }
    // Ctrl-Z is held back while the console runs and taken at the end of a pass (see
    // sleep). Held back, a stop is kept by the system in its order with the
    // continues: a continue discards a stop still waiting, so the program can never stop
    // after the continue that was meant to wake it. A stop the program was started with
    // ignored stays ignored.
    struct sigaction stop = {};
    if (sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler != SIG_IGN) {
        sigset_t stopOnly;
        sigemptyset(&stopOnly);
        sigaddset(&stopOnly, SIGTSTP);
        sigprocmask(SIG_BLOCK, &stopOnly, nullptr);
    }
    install(SIGCONT, onContinue, SA_RESTART, false);
    install(SIGWINCH, onWindowChange, SA_RESTART, false);
    install(SIGABRT, onAbort, SA_RESTART, false);
    // A fault may come from a stack that has no room left: handle it on a stack of its own.
    static char faultStack[64 * 1024];
    stack_t stack = {};
    stack.ss_sp = faultStack;
    stack.ss_size = sizeof faultStack;
    sigaltstack(&stack, nullptr);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        install(sig, onFault, SA_ONSTACK, false);
    }
}

void finishAtExit() {
    if (g_console != nullptr) {
        g_console->finish();
    }
}

// One line on standard error, "<program>: <what>", and the end: before anything is drawn.
[[noreturn]] void refuse(const ConsoleProfile& profile, const std::string& what) {
    const std::string line = profile.name + ": " + what + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    std::exit(EXIT_FAILURE);
}

// Standard output must be open for writing: with nowhere to show its picture, the program
// cannot run. Checked before anything else is opened, so no descriptor of ours takes its
// place.
void requireWritableOutput(const ConsoleProfile& profile) {
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
        return;
    }
    refuse(profile, std::string(flags < 0 ? "standard output is closed: "
                                          : "standard output is open for reading only: ") +
                        profile.noOutput);
}

// What the terminal standard output goes to can do, as TERM names it. A terminal that
// cannot place the cursor can't show the program's picture: say so on standard error and
// exit with a non-zero status, before anything is drawn or any mode is changed.
TerminalCapabilities terminalToDrawOn(const ConsoleProfile& profile) {
    const char* type = std::getenv("TERM");
    TerminalCapabilities caps = terminalCapabilities(type);
    if (!caps.canPlaceCursor()) {
        refuse(profile, profile.unusableTerminal + ": TERM=" +
                            std::string(type != nullptr ? type : "") + " cannot place the cursor");
    }
    return caps;
}

// The terminal window's size; 0 where it can't be told.
void windowSize(int fd, int& width, int& height) {
    winsize ws = {};
    if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0) {
        width = ws.ws_col;
        height = ws.ws_row;
    } else {
        width = 0;
        height = 0;
    }
}

// Whether another job of the session is in the terminal's foreground: the terminal is not
// ours to draw on or to change the modes of.
bool anotherJobHasTheTerminal(int fd) {
    pid_t foreground = tcgetpgrp(fd);
    return foreground >= 0 && foreground != getpgrp();
}

bool sameTerminal(int a, int b) {
    struct stat sa, sb;
    return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Start.

struct TerminalConsole::Setup {
    int keyboardFd = -1;
    bool outputIsTerminal = false;
    bool errorIsSameTerminal = false;
    int width = 0;
    int height = 0;
    Renderer::Options options;
};

TerminalConsole& TerminalConsole::start(const ConsoleProfile& profile) {
    if (g_console != nullptr) {
        return *g_console;
    }
    requireWritableOutput(profile);
    Setup setup;
    setup.keyboardFd = STDIN_FILENO;
    if (!isatty(STDIN_FILENO)) {
        setup.keyboardFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    if (setup.keyboardFd < 0 || tcgetattr(setup.keyboardFd, &g_foundModes) != 0) {
        refuse(profile, profile.noTerminal +
                            ": standard input is not a terminal and there is no controlling "
                            "terminal to read the keyboard from");
    }
    setup.outputIsTerminal = isatty(STDOUT_FILENO) != 0;
    setup.errorIsSameTerminal =
        setup.outputIsTerminal && sameTerminal(STDOUT_FILENO, STDERR_FILENO);
    if (setup.outputIsTerminal) {
        windowSize(STDOUT_FILENO, setup.width, setup.height);
        termios output;
        if (tcgetattr(STDOUT_FILENO, &output) == 0 && (output.c_oflag & OPOST)) {
            setup.options.newlineReturns = (output.c_oflag & ONLCR) != 0;
            setup.options.carriageReturnWorks = (output.c_oflag & OCRNL) == 0;
        }
    }
    if (setup.width <= 0 || setup.height <= 0) {
        setup.width = 80;
        setup.height = 24;
    }
    setup.options.charset = terminalCharset();
    if (setup.outputIsTerminal) {
        setup.options.terminal = terminalToDrawOn(profile);
    }
    setup.options.profile = profile;

    g_keyboardFd = setup.keyboardFd;
    g_console = new TerminalConsole(setup);
    std::atexit(finishAtExit);
    installHandlers();
    g_console->enterInputMode();
#if defined(__linux__)
    // A program paced by its sleeps alone has every pass last its sleep plus however late
    // the sleep ends. Linux may end a sleep up to 50 us late by default (its timer slack),
    // to bundle wake-ups; without slack a 15 ms pass overruns by a third as much.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    return *g_console;
}

TerminalConsole::TerminalConsole(const Setup& setup)
    : ConsoleHost(std::max(setup.width, setup.options.profile.minimumWidth),
                  std::max(setup.height, setup.options.profile.minimumHeight)),
      m_keyboardFd(setup.keyboardFd),
      m_outputIsTerminal(setup.outputIsTerminal),
      m_renderer(setup.options),
      m_keys(setup.keyboardFd),
      m_loop(*this, m_keys) {
    screen().setWindow(setup.width, setup.height);
    m_renderer.setWindow(setup.width, setup.height);
    if (m_outputIsTerminal) {
        prepareHandBack();
        g_outputFd = STDOUT_FILENO;
        // On the console both streams write into the same screen buffer.
        routeStreams(setup.errorIsSameTerminal);
    } else {
        // A file or a pipe gets the text as text in the locale's character set.
        m_text =
            std::make_unique<TextConverter>(setup.options.charset, setup.options.profile.standIns);
        m_textRoute =
            std::make_unique<StreamRoute>(stdout, [this](const char* data, std::size_t size) {
                m_text->convert(data, size, m_textPending);
                if (m_textPending.size() >= kTextChunk) {
                    flushText();
                }
            });
    }
    installConsole(this);
}

void TerminalConsole::enterInputMode() {
    waitForTheTerminal();
    // Keys one at a time and unechoed; Ctrl-S, Ctrl-Q, Ctrl-V and Enter reach the program as
    // they are, while Ctrl-C, Ctrl-Z and Ctrl-\ still signal. Output is left as it was.
    g_inputModes = g_foundModes;
    g_inputModes.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    g_inputModes.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
    g_inputModes.c_cc[VMIN] = 1;
    g_inputModes.c_cc[VTIME] = 0;
    g_inputModeSet = 1;
    tcsetattr(m_keyboardFd, TCSANOW, &g_inputModes);
}

// ---------------------------------------------------------------------------------------
// Output.

bool TerminalConsole::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone else made the terminal non-blocking: wait until it takes more.
            pollfd p = {STDOUT_FILENO, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0 && !(p.revents & (POLLHUP | POLLERR))) {
                continue;
            }
            if (!(p.revents & (POLLHUP | POLLERR))) {
                // Not taking anything: what it shows is no longer known.
                m_renderer.invalidate();
                return true;
            }
        }
        return false;
    }
    return true;
}

void TerminalConsole::flushText() {
    std::size_t done = 0;
    while (done < m_textPending.size()) {
        ssize_t n = write(STDOUT_FILENO, m_textPending.data() + done, m_textPending.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (!(n < 0 && errno == EINTR)) {
            // A broken pipe has raised its signal by now; any other failure loses the text,
            // as a full disk would for any program.
            break;
        }
    }
    m_textPending.clear();
}

void TerminalConsole::render() {
    if (m_text && !m_leaving) {
        flushText();
    }
    if (!m_outputIsTerminal || m_leaving) {
        return;
    }
    g_busy = 1;
    std::string bytes = m_renderer.render(screen());
    if (!bytes.empty()) {
        prepareHandBack();
    }
    g_busy = 0;
    if (!bytes.empty() && !writeAll(bytes)) {
        endForLostTerminal();
    }
}

void TerminalConsole::prepareHandBack() {
    const std::string bytes = m_renderer.leaveSequence(true);
    const int next = 1 - g_handBackReady;
    HandBack& spare = g_handBack[next];
    spare.size = std::min(bytes.size(), sizeof spare.bytes);
    std::memcpy(spare.bytes, bytes.data(), spare.size);
    // Whole before it is marked ready, also as a signal handler sees it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_handBackReady = next;
}

void TerminalConsole::leaveTerminal(bool renderLastFrame, Cursor cursor) {
    if (m_leaving) {
        return;
    }
    m_leaving = true;
    g_left = 1;
    if (m_text) {
        // The text written so far, to its last character.
        m_text->finish(m_textPending);
        flushText();
    }
    // A terminal another job has (the program was stopped and is ended from the shell) shows
    // that job's screen: nothing is drawn over it.
    if (m_outputIsTerminal && g_outputFd >= 0 && !anotherJobHasTheTerminal(STDOUT_FILENO)) {
        g_busy = 1;
        std::string bytes = renderLastFrame ? m_renderer.render(screen()) : std::string();
        bytes += m_renderer.leave(cursor == Cursor::BelowThePicture);
        g_busy = 0;
        g_outputFd = -1;
        writeAll(bytes);
    }
    g_outputFd = -1;
    restoreModes();
}

void TerminalConsole::finish() {
    leaveTerminal(true, Cursor::AsTheProgramLeftIt);
    // Whatever is written from now on goes to the terminal (or the file) as it is.
    unrouteStreams();
    m_textRoute.reset();
}

// ---------------------------------------------------------------------------------------
// Safe points.

void TerminalConsole::actOnSignals() {
    if (m_leaving) {
        return;
    }
    if (int sig = g_endSignal) {
        leaveTerminal(true, Cursor::BelowThePicture);
        dieBy(sig);
    }
    if (g_continued) {
        g_continued = 0;
        resume();
    }
    if (g_windowChanged) {
        g_windowChanged = 0;
        updateWindow();
        render();
    }
}

void TerminalConsole::updateWindow() {
    if (!m_outputIsTerminal) {
        return;
    }
    int width, height;
    windowSize(STDOUT_FILENO, width, height);
    if (width <= 0 || height <= 0) {
        return;
    }
    g_busy = 1;
    // The buffer grows with the window and never shrinks, so nothing in it is lost.
    ScreenBuffer& buffer = screen();
    buffer.resize(std::max(buffer.width(), width), std::max(buffer.height(), height));
    buffer.setWindow(width, height);
    m_renderer.setWindow(width, height);
    prepareHandBack();
    g_busy = 0;
}

void TerminalConsole::suspend() {
    if (m_outputIsTerminal) {
        g_busy = 1;
        std::string bytes = m_renderer.render(screen());
        // The shell reports the stop below the picture.
        bytes += m_renderer.leave(true);
        g_busy = 0;
        writeAll(bytes);
    }
    restoreModes();
    // Let the stop that is waiting take its default action: the program stops here until
    // it is continued. Should a continue have come meanwhile, the stop is gone already and
    // the program goes straight on.
    sigset_t stopOnly;
    sigemptyset(&stopOnly);
    sigaddset(&stopOnly, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stopOnly, nullptr);
    sigprocmask(SIG_BLOCK, &stopOnly, nullptr);
    g_continued = 0;
    resume();
}

void TerminalConsole::resume() {
    enterInputMode();
    updateWindow();
    // Whatever ran meanwhile may have drawn over the picture.
    m_renderer.invalidate();
    render();
}

void TerminalConsole::waitForTheTerminal() {
    // Started or continued while another job has the terminal: continued by the shell's
    // kill, which continues a stopped job after sending it the signal, or by bg. A request
    // to end is carried out at once, without touching the terminal; otherwise the program
    // waits, stopped as any background job that wants its terminal, until it is brought
    // to the foreground.
    while (anotherJobHasTheTerminal(m_keyboardFd)) {
        if (int sig = g_endSignal) {
            leaveTerminal(true, Cursor::BelowThePicture);
            dieBy(sig);
        }
        g_continued = 0;
        raise(SIGTTOU);
        if (!g_continued) {
            // The stop was refused: no shell is left that could bring the program back.
            endForLostTerminal();
        }
        g_continued = 0;
    }
}

void TerminalConsole::endForLostTerminal() {
    // Nothing more can be read or shown: hand back what can be handed back and end as a
    // hang-up would.
    leaveTerminal(false, Cursor::BelowThePicture);
    dieBy(SIGHUP);
}

// ---------------------------------------------------------------------------------------
// Keyboard and sleep: the console's loop, and what it does its work through.

int TerminalConsole::keyWaiting() {
    return m_loop.keyWaiting();
}

int TerminalConsole::readKey() {
    return m_loop.readKey();
}

void TerminalConsole::sleep(DWORD milliseconds) {
    m_loop.sleep(milliseconds);
}

void TerminalConsole::repaintAll() {
    // Ctrl-L: whatever else has written over the picture, the next render paints it whole.
    m_renderer.invalidate();
}

void TerminalConsole::takeStop() {
    if (stopWaiting()) {
        suspend();
    }
}

void TerminalConsole::terminalGone() {
    endForLostTerminal();
}

}  // namespace platform
