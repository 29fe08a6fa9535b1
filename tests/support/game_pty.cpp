// The game, or another program, in a pseudo-terminal of its own, its output grouped into
// renders.
#include "game_pty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "game_layout.h"

namespace pty {

namespace {

// Reads closer together than this belong to one render: the game renders once a pass,
// and its passes are 15 ms or longer.
constexpr std::int64_t kRenderGap = 3 * kMs;

void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Compares field by field, leaving out padding and the speeds, so two terminals match when their
// flags and control characters do.
bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

std::int64_t now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The due time is absolute, so a sleep cut short by a signal resumes without growing longer, and a
// time already past returns at once. For example, 1500000000 splits into 1 s and 500000000 ns.
void sleepUntil(std::int64_t due) {
    timespec until = {static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}

GameInPty::Options GameInPty::game(const std::string& path) {
    Options options;
    options.command = {path};
    return options;
}

GameInPty::GameInPty(const Options& options)
    : m_model(options.columns, options.rows), m_keepRenders(options.keepRenders) {
    if (options.command.empty()) {
        throw std::runtime_error("no program to run");
    }
    // The master stays ours alone: close-on-exec, so that no program we start holds it, and
    // non-blocking, which concerns no one else.
    m_master = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0) {
        fail("open /dev/ptmx");
    }
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        fail("grantpt/unlockpt");
    }
    char slaveName[128];
    if (ptsname_r(m_master, slaveName, sizeof slaveName) != 0) {
        fail("ptsname_r");
    }
    winsize ws = {};
    ws.ws_col = static_cast<unsigned short>(options.columns);
    ws.ws_row = static_cast<unsigned short>(options.rows);
    // Set before the fork, so that the program finds this size the first time it asks.
    ioctl(m_master, TIOCSWINSZ, &ws);
    // The terminal's modes as the program is to find them.
    const int slave = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || tcgetattr(slave, &m_found) != 0) {
        fail("open the terminal");
    }
    if (options.localOn != 0 || options.localOff != 0) {
        // Flags are switched on first and off second, so one named in both ends up off. The result
        // stays in m_found, which modesAsFound later compares with.
        m_found.c_lflag = (m_found.c_lflag | options.localOn) & ~options.localOff;
        tcsetattr(slave, TCSANOW, &m_found);
    }

    // Built before the fork: the child only calls what is safe between fork and exec.
    std::vector<std::string> environment = options.environment;
    if (!options.seedTime.empty()) {
        if (options.preload.empty()) {
            throw std::runtime_error("no preload library to fix the game's seed");
        }
        environment.push_back("LD_PRELOAD=" + options.preload);
        environment.push_back("BLOCKFALL_FIXED_TIME=" + options.seedTime);
    }
    // Both arrays hold pointers into the strings of options.command and environment, so neither
    // may change between here and execve.
    std::vector<char*> argv;
    for (const std::string& word : options.command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    // The child sends the moment it calls exec, then the error if exec fails; a
    // successful exec closes the pipe.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    m_pid = fork();
    if (m_pid < 0) {
        fail("fork");
    }
    if (m_pid == 0) {
        // A new session has no controlling terminal, which TIOCSCTTY requires before it can make
        // the slave one.
        setsid();
        if (options.controlling) {
            ioctl(slave, TIOCSCTTY, 0);
        }
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        if (options.leftNonBlocking) {
            // As an earlier program may leave it: one description, shared by all three.
            fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        }
        close(report[0]);
        // An ignored signal stays ignored across exec, so the default is put back in case the test
        // program ignores SIGPIPE.
        signal(SIGPIPE, SIG_DFL);
        std::int64_t at = now();
        ssize_t ignored = write(report[1], &at, sizeof at);
        execve(argv[0], argv.data(), envp.data());
        int error = errno;
        ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(slave);
    // While the parent held this write end, the second read below would wait for ever after a
    // successful exec instead of meeting the end of the pipe.
    close(report[1]);
    std::int64_t at = 0;
    int error = 0;
    // The time comes first. The second read then gets either the end of the pipe, meaning exec
    // worked, or the errno of the failed exec.
    bool gotTime = read(report[0], &at, sizeof at) == sizeof at;
    bool execFailed = read(report[0], &error, sizeof error) == sizeof error;
    close(report[0]);
    if (!gotTime || execFailed) {
        // The destructor doesn't run for a constructor that throws, so the child is collected and
        // the master closed here. errno is set last because those calls may change it and fail()
        // reads it.
        reap(true);
        close(m_master);
        m_master = -1;
        errno = execFailed ? error : EIO;
        fail("cannot run " + options.command.front());
    }
    m_execTime = at;
}

GameInPty::~GameInPty() {
    // Once the child has been reaped its pid may belong to another process, so only one not yet
    // reaped is killed. The blocking reap then leaves no zombie.
    if (!m_exited && m_pid > 0) {
        kill(m_pid, SIGKILL);
        reap(true);
    }
    if (m_master >= 0) {
        close(m_master);
    }
}

// --- reading ---------------------------------------------------------------------------

void GameInPty::closeRender() {
    // Does nothing when no render is open, so callers may close without checking. The count goes
    // up for each render closed, but the bytes and the picture after it are stored only when
    // renders are kept.
    if (!m_renderOpen) {
        return;
    }
    ++m_renderCount;
    if (m_keepRenders) {
        m_open.after = m_model.screen();
        m_renders.push_back(std::move(m_open));
    }
    m_open = Render{};
    m_renderOpen = false;
}

// Drains the master until it would block. All reads of one call carry the same time, so they fall
// into one render; only the first can find the gap reached. With the last read at 10 ms, bytes at
// 12 ms join the open render and bytes at 13 ms start a new one.
void GameInPty::readAvailable(std::int64_t at) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            if (m_renderOpen && at - m_lastRead >= kRenderGap) {
                closeRender();
            }
            if (!m_renderOpen) {
                m_open.start = at;
                m_renderOpen = true;
            }
            m_open.end = at;
            m_open.bytes.append(buffer, static_cast<std::size_t>(n));
            m_model.feed(buffer, static_cast<std::size_t>(n));
            m_bytesRead += static_cast<std::uint64_t>(n);
            m_lastRead = at;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        // EIO: every descriptor of the terminal's other side is closed.
        m_closed = true;
        closeRender();
        return;
    }
}

// Reads output until the deadline, the terminal's closing or a true answer from done. done is
// asked only after a render is closed here or once the terminal has closed, not after each read,
// so it doesn't judge a half-drawn picture while more is arriving.
bool GameInPty::pumpUntil(std::int64_t deadline, const std::function<bool()>& done) {
    for (;;) {
        std::int64_t t = now();
        if (m_renderOpen && t - m_lastRead >= kRenderGap) {
            closeRender();
            if (done && done()) {
                return true;
            }
        }
        if (t >= deadline || m_closed) {
            if (m_closed && done && done()) {
                return true;
            }
            return false;
        }
        std::int64_t wait = deadline - t;
        if (m_renderOpen) {
            // Wakes when the open render's gap runs out, even if nothing more arrives; otherwise
            // the render would stay open until the deadline.
            wait = std::min(wait, m_lastRead + kRenderGap - t);
        }
        pollfd p = {m_master, POLLIN, 0};
        // Rounded up, so a wait of 1.2 ms becomes 2. Rounding down would turn the last fraction of
        // a millisecond into 0 and make the loop spin.
        int timeoutMs = static_cast<int>((wait + kMs - 1) / kMs);
        // Sub-millisecond precision where it matters: the read's time is taken after poll.
        int ready = poll(&p, 1, timeoutMs);
        if (ready > 0) {
            readAvailable(now());
        } else if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
    }
}

// Gives the index in m_renders of the first match, or -1. Only renders stored after the call
// count, so the game must be built with keepRenders. The loop catches up on every new one, since
// readAvailable may have closed a render without done being asked.
long GameInPty::waitForRender(const std::function<bool(std::size_t)>& test, std::int64_t timeout) {
    std::size_t seen = m_renders.size();
    long found = -1;
    pumpUntil(now() + timeout, [&] {
        for (; seen < m_renders.size(); ++seen) {
            if (test(seen)) {
                found = static_cast<long>(seen);
                return true;
            }
        }
        return false;
    });
    return found;
}

long GameInPty::waitForPicture(const std::function<bool(const term::Screen&)>& test,
                               std::int64_t timeout) {
    return waitForRender([&](std::size_t i) { return test(m_renders[i].after); }, timeout);
}

// The present picture is tested first, because pumpUntil would not ask until another render
// closed, and an idle program may send none.
bool GameInPty::waitUntilShown(const std::function<bool(const term::Screen&)>& test,
                               std::int64_t timeout) {
    return test(picture()) || pumpUntil(now() + timeout, [&] { return test(picture()); });
}

// The quiet time runs from the later of the call and the last read, so silence before the call
// doesn't count. Running out of time isn't reported; either way the open render is closed.
void GameInPty::settle(std::int64_t quiet, std::int64_t timeout) {
    std::int64_t until = now() + timeout;
    std::int64_t from = now();
    while (now() < until && !m_closed) {
        std::int64_t last = std::max(from, m_lastRead);
        if (now() - last >= quiet) {
            break;
        }
        pumpUntil(std::min(until, last + quiet));
    }
    closeRender();
}

int GameInPty::waitingToBeRead() const {
    int n = 0;
    ioctl(m_master, FIONREAD, &n);
    return n;
}

// --- writing ---------------------------------------------------------------------------

void GameInPty::send(const std::string& bytes) {
    writeAll(bytes, false);
}

void GameInPty::type(const std::string& bytes) {
    writeAll(bytes, true);
}

// A write may take only part of the bytes, so the rest is offered again until all are in. When the
// terminal is full, type() reads output meanwhile, which lets a program blocked on its own writing
// get back to its input; send() leaves the output unread and waits up to 100 ms for room.
void GameInPty::writeAll(const std::string& bytes, bool readWhileFull) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            if (readWhileFull) {
                pumpFor(kMs);
            } else {
                pollfd p = {m_master, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        } else if (!(n < 0 && errno == EINTR)) {
            fail("write to the terminal");
        }
    }
}

// Sends 60 Ctrl-L bytes 20 ms apart, then waits another second, about 2.2 s in all. Nothing is
// read in that time, so whatever the program writes piles up in the terminal.
void GameInPty::stallWithTheTerminalFull() {
    for (int i = 0; i < 60; ++i) {
        send("\x0c");
        sleepUntil(now() + 20 * kMs);
    }
    sleepUntil(now() + 1000 * kMs);
}

// --- the window and the modes ----------------------------------------------------------

void GameInPty::resize(int columns, int rows) {
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(m_master, TIOCSWINSZ, &size);
    // The model starts afresh at the new size, so what was shown before is gone from it until the
    // program draws again.
    m_model = term::Terminal(columns, rows);
}

termios GameInPty::modesNow() const {
    termios modes = {};
    tcgetattr(m_master, &modes);
    return modes;
}

bool GameInPty::modesAsFound() const {
    termios modes;
    return tcgetattr(m_master, &modes) == 0 && sameModes(modes, m_found);
}

// --- the program -----------------------------------------------------------------------

std::int64_t GameInPty::cpuTime() const {
    clockid_t clock;
    timespec ts;
    // Gives -1 once the program has been reaped or when its clock can't be read, so callers must
    // tell that from a real time.
    if (m_exited || clock_getcpuclockid(m_pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Keeps the highest VmHWM value seen over the calls, so it has to be called while the program
// runs. In a line such as "VmHWM:   1234 kB", the number is parsed from after the six characters
// of the label, giving 1234.
void GameInPty::notePeak() {
    if (m_closed || m_exited) {
        return;
    }
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
            m_peakKiB = std::max(m_peakKiB, std::strtol(line.c_str() + 6, nullptr, 10));
        }
    }
}

// The exit status can be collected only once, so it is kept and later calls answer true from
// m_exited. Without block, a program still running gives false at once.
bool GameInPty::reap(bool block) {
    if (m_exited) {
        return true;
    }
    int status = 0;
    pid_t done = wait4(m_pid, &status, block ? 0 : WNOHANG, nullptr);
    if (done == m_pid) {
        m_exited = true;
        m_status = status;
        return true;
    }
    return false;
}

// Goes on reading in slices of up to 5 ms while it waits, since a program blocked on a full
// terminal could not exit.
bool GameInPty::waitForExit(std::int64_t timeout) {
    std::int64_t until = now() + timeout;
    while (!reap(false)) {
        if (now() >= until) {
            return false;
        }
        pumpUntil(std::min(until, now() + 5 * kMs));
    }
    // What it wrote last.
    pumpUntil(now() + 20 * kMs, [this] { return m_closed; });
    closeRender();
    return true;
}

// Leaves the output in the terminal, unlike waitForExit, and looks for the exit every 20 ms.
bool GameInPty::waitForExitWithoutReading(std::int64_t timeout) {
    const std::int64_t until = now() + timeout;
    while (!reap(false)) {
        if (now() >= until) {
            return false;
        }
        sleepUntil(now() + 20 * kMs);
    }
    return true;
}

// 0 stands both for a normal exit and for a program not yet reaped.
int GameInPty::endedBySignal() const {
    return m_exited && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0;
}

// --- the game's steps ------------------------------------------------------------------

bool GameInPty::awaitStart(std::int64_t timeout) {
    return waitUntilShown(layout::startShown, timeout);
}

// Moves one step at a time and waits for each to appear before sending the next key: from 2 to 4
// it sends i, waits for 3, sends i and waits for 4. The timeout applies to each step, and
// waitForPicture needs the renders kept.
bool GameInPty::setSpeed(int speed, std::int64_t timeout) {
    while (layout::shownSpeed(picture()) != speed) {
        const int shown = layout::shownSpeed(picture());
        const int next = shown < speed ? shown + 1 : shown - 1;
        send(next > shown ? "i" : "d");
        if (waitForPicture([next](const term::Screen& p) { return layout::shownSpeed(p) == next; },
                           timeout) < 0) {
            return false;
        }
    }
    return true;
}

// If the picture already passes the test, this returns true without waiting for the key to take
// effect, so the test should describe something not yet on the screen.
bool GameInPty::key(const std::string& bytes, const std::function<bool(const term::Screen&)>& shown,
                    std::int64_t timeout) {
    send(bytes);
    return waitUntilShown(shown, timeout);
}

}  // namespace pty
