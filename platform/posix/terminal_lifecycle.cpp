// The terminal's life cycle: the start, the input mode, the way out, a stop, the window.
#include "posix/terminal_console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#if defined(BLOCKFALL_HAVE_TIMERSLACK)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>

#include "posix/terminal_signals.h"

namespace platform {

namespace {

TerminalConsole* g_console = nullptr;

void finishAtExit() {
    if (g_console != nullptr) {
        g_console->finish();
    }
}

// A failed assertion's abort, from within its handler: the message is in the screen
// buffer, so the last frame goes out with it.
void leaveOnAbort() {
    if (g_console != nullptr) {
        g_console->leaveTerminal(true, TerminalConsole::Cursor::BelowThePicture);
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

// Whether the terminal is the controlling terminal of the program's session: the one whose
// interrupt, quit and suspend characters signal the program, and whose window's changes
// it is told of (SIGWINCH). A program started as a session leader with its descriptors on
// a terminal it never made its own (setsid without TIOCSCTTY) hears neither.
bool controlsTheSession(int fd) {
#if defined(TIOCGSID)
    // tcgetsid's own request, into a number set beforehand: memcheck does not know the
    // request, and would take the C library's answer for a number never written.
    pid_t session = -1;
    if (ioctl(fd, TIOCGSID, &session) != 0) {
        session = -1;
    }
#else
    const pid_t session = tcgetsid(fd);
#endif
    return session >= 0 && session == getsid(0);
}

bool sameTerminal(int a, int b) {
    struct stat sa, sb;
    return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

// Whether writes to fd may block (its description is not non-blocking).
bool mayBlock(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags < 0 || (flags & O_NONBLOCK) == 0;
}

// A descriptor of the console's own for the terminal standard output goes to, open
// without blocking: the shell's descriptors keep their flags, and the console never waits
// long for a terminal that takes nothing. The controlling terminal is reached through
// /dev/tty whoever owns its device; any other through its name. Where neither opens, a
// copy of standard output, written with a wait before each write where it blocks (a copy,
// as standard output itself may be routed into the screen buffer).
int ownOutput(bool& blocks) {
    blocks = false;
    char name[256];
    const char* paths[] = {"/dev/tty",
                           ttyname_r(STDOUT_FILENO, name, sizeof name) == 0 ? name : nullptr};
    for (const char* path : paths) {
        if (path == nullptr) {
            continue;
        }
        const int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && sameTerminal(fd, STDOUT_FILENO)) {
            return fd;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    blocks = mayBlock(STDOUT_FILENO);
    return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Start.

struct TerminalConsole::Setup {
    int keyboardFd = -1;
    bool keyboardSignals = true;
    bool windowSignals = true;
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
    if (!signals::keepFoundModes(setup.keyboardFd)) {
        refuse(profile, profile.noTerminal +
                            ": standard input is not a terminal and there is no controlling "
                            "terminal to read the keyboard from");
    }
    setup.keyboardSignals = controlsTheSession(setup.keyboardFd);
    setup.outputIsTerminal = isatty(STDOUT_FILENO) != 0;
    setup.windowSignals = !setup.outputIsTerminal || controlsTheSession(STDOUT_FILENO);
    setup.errorIsSameTerminal =
        setup.outputIsTerminal && sameTerminal(STDOUT_FILENO, STDERR_FILENO);
    if (setup.outputIsTerminal) {
        windowSize(STDOUT_FILENO, setup.width, setup.height);
        termios output = {};
        if (tcgetattr(STDOUT_FILENO, &output) == 0 && (output.c_oflag & OPOST)) {
            // On the keyboard's terminal the program runs without NL-to-CRNL (enterInputMode).
            setup.options.newlineReturns =
                (output.c_oflag & ONLCR) != 0 && !sameTerminal(STDOUT_FILENO, setup.keyboardFd);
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

    // The handlers first: the console's reader watches their wake-up pipe.
    signals::install(leaveOnAbort);
    g_console = new TerminalConsole(setup);
    std::atexit(finishAtExit);
    g_console->enterInputMode();
#if defined(BLOCKFALL_HAVE_TIMERSLACK)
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
      m_keyboardSignals(setup.keyboardSignals),
      m_askWindowSize(!setup.windowSignals),
      m_outputIsTerminal(setup.outputIsTerminal),
      m_renderer(setup.options),
      m_keys(setup.keyboardFd, {}, signals::wakeFd()),
      m_loop(*this, m_keys) {
    screen().setWindow(setup.width, setup.height);
    m_renderer.setWindow(setup.width, setup.height);
    if (m_outputIsTerminal) {
        bool blocks = false;
        const int fd = ownOutput(blocks);
        m_out.open(fd, blocks, true);
        prepareHandBack();
        signals::setOutput(fd, blocks);
        // On the console both streams write into the same screen buffer.
        routeStreams(setup.errorIsSameTerminal);
    } else {
        // A file or a pipe gets the text as text in the locale's character set.
        m_text =
            std::make_unique<TextConverter>(setup.options.charset, setup.options.profile.standIns);
        m_textRoute = std::make_unique<StreamRoute>(StreamRoute::Streams::Output,
                                                    [this](const char* data, std::size_t size) {
                                                        m_text->convert(data, size, m_textPending);
                                                        if (m_textPending.size() >= kTextChunk) {
                                                            flushText();
                                                        }
                                                    });
        m_out.open(m_textRoute->originalOutput(), mayBlock(STDOUT_FILENO), false);
    }
    installConsole(this);
}

void TerminalConsole::enterInputMode() {
    waitForTheTerminal();
    // Keys one at a time and unechoed; Ctrl-S, Ctrl-Q, Ctrl-V and Enter reach the program as
    // they are, while Ctrl-C, Ctrl-Z and Ctrl-\ still signal. Of the output processing only
    // NL-to-CRNL is off where the picture is drawn: a line feed is then a one-byte move down.
    termios modes = signals::foundModes();
    modes.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    modes.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
    if (m_outputIsTerminal && sameTerminal(m_out.fd(), m_keyboardFd)) {
        modes.c_oflag &= ~tcflag_t(ONLCR);
    }
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    TerminalControls controls = TerminalControls::of(modes);
    if (!m_keyboardSignals) {
        // The terminal's interrupt, quit and suspend characters would signal nobody (the
        // program's session is not the terminal's) and be lost: they come to the console
        // as bytes, and it does what the terminal would have done.
        modes.c_lflag &= ~tcflag_t(ISIG);
        controls.fromBytes = true;
    }
    signals::setInputModes(modes);
    m_keys.setControls(controls);
}

// ---------------------------------------------------------------------------------------
// The way out.

void TerminalConsole::leaveTerminal(bool renderLastFrame, Cursor cursor) {
    if (m_leaving) {
        return;
    }
    m_leaving = true;
    signals::markLeft();
    if (m_text) {
        // The text written so far, to its last character.
        m_textRoute->drain();
        m_text->finish(m_textPending);
        flushText();
    }
    // A terminal another job has (the program was stopped and is ended from the shell) shows
    // that job's screen: nothing is drawn over it.
    if (m_outputIsTerminal && signals::outputToHandBack() &&
        !anotherJobHasTheTerminal(m_out.fd())) {
        // A second request to end, from here on, ends the program at once from its handler,
        // which sends what this has not sent yet and the hand-back.
        const bool cut = signals::endRequested() != 0 && signals::endCameFromTheTerminal() &&
                         terminalThrowsAwayOutput();
        if (handOver(renderLastFrame, cursor, cut) != signals::WriteResult::Done) {
            // The terminal takes nothing: what it has not taken nobody will see.
            tcflush(m_out.fd(), TCOFLUSH);
        }
    }
    signals::setOutput(-1, false);
    // The modes need no reading: they are put back whatever the terminal took.
    signals::restoreModes();
}

signals::WriteResult TerminalConsole::handOver(bool renderLastFrame, Cursor cursor, bool cut) {
    using signals::WriteResult;
    if (cut) {
        throwAwayOutput();
    }
    // At most twice the picture: once as it comes, and once more on a terminal made whole
    // again. The hand-back alone, which follows should even that not go, is short enough
    // for any terminal that takes anything at all.
    for (int attempt = 0;; ++attempt) {
        std::string bytes;
        {
            const signals::Busy busy;
            if (renderLastFrame && attempt < 2) {
                bytes = m_renderer.render(screen());
            }
            bytes += m_renderer.leave(cursor);
            prepareHandBack();
        }
        const WriteResult result = m_out.send(bytes);
        if (result != WriteResult::Stalled || attempt == 2) {
            return result;
        }
        throwAwayOutput();
    }
}

void TerminalConsole::throwAwayOutput() {
    m_out.discard();
    signals::throwAwayOutput(m_out.fd(), m_out.mayBlock());
    // Whatever the terminal shows now, and in whatever colours, the next render paints
    // the whole picture.
    m_renderer.lostTrack();
}

bool TerminalConsole::terminalThrowsAwayOutput() const {
    return (signals::inputModes().c_lflag & NOFLSH) == 0;
}

void TerminalConsole::finish() {
    leaveTerminal(true, Cursor::AsTheProgramLeftIt);
    // Whatever is written from now on goes to the terminal (or the file) as it is.
    unrouteStreams();
    m_textRoute.reset();
}

// ---------------------------------------------------------------------------------------
// A stop, a continue, another job in the foreground, a window that changes, a terminal lost.

void TerminalConsole::askWindowSize() {
    int width, height;
    windowSize(m_out.fd(), width, height);
    const ScreenBuffer& buffer = screen();
    if (width > 0 && height > 0 &&
        (width != buffer.windowWidth() || height != buffer.windowHeight())) {
        updateWindow();
    }
}

void TerminalConsole::updateWindow() {
    if (!m_outputIsTerminal) {
        return;
    }
    int width, height;
    windowSize(m_out.fd(), width, height);
    if (width <= 0 || height <= 0) {
        return;
    }
    const signals::Busy busy;
    // The buffer grows with the window and never shrinks, so nothing in it is lost.
    ScreenBuffer& buffer = screen();
    buffer.resize(std::max(buffer.width(), width), std::max(buffer.height(), height));
    buffer.setWindow(width, height);
    m_renderer.setWindow(width, height);
    prepareHandBack();
}

void TerminalConsole::suspend() {
    // The terminal's suspend character threw away what was typed before it, and the
    // output it had not passed on, unless the terminal keeps its queues.
    const bool cut = signals::stopCameFromTheTerminal() && terminalThrowsAwayOutput();
    if (m_outputIsTerminal) {
        // The shell reports the stop below the picture.
        handOver(true, Cursor::BelowThePicture, cut);
    }
    // So do the console's keys.
    if (cut) {
        m_keys.discard();
    }
    signals::restoreModes();
    // The program stops here until it is continued; should a continue have come meanwhile,
    // the stop is gone already and the program goes straight on.
    signals::letStopHappen();
    signals::takeContinue();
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
        if (int sig = signals::endRequested()) {
            leaveTerminal(true, Cursor::BelowThePicture);
            signals::dieBy(sig);
        }
        if (!signals::stopForTheTerminal()) {
            // The stop was refused: no shell is left that could bring the program back.
            endForLostTerminal();
        }
    }
}

void TerminalConsole::endForLostTerminal() {
    // Nothing more can be read or shown: hand back what can be handed back and end as a
    // hang-up would.
    leaveTerminal(false, Cursor::BelowThePicture);
    signals::dieBy(SIGHUP);
}

}  // namespace platform
