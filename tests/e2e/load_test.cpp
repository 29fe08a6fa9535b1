// The game under the loads real players meet: a paste of many keys, a terminal whose reader
// stalls (a frozen link, a stopped terminal window), a terminal an earlier program left
// non-blocking; and the signals that must act at once through all of them, with the
// terminal handed back as it was found.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "game_layout.h"
#include "terminal.h"
#include "tmux_session.h"

using e2e::TmuxSession;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kCtrlL = "\x0c";

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The game in a pseudo-terminal whose other side only this test holds: the test reads
// what the game writes when it wants to, and not at all while it plays a stalled reader.
class GameInTerminal {
public:
    explicit GameInTerminal(bool leftNonBlocking = false) : m_model(80, 25) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(m_master, 0);
        EXPECT_EQ(grantpt(m_master), 0);
        EXPECT_EQ(unlockpt(m_master), 0);
        const std::string slaveName = ptsname(m_master);
        winsize size = {};
        size.ws_col = 80;
        size.ws_row = 25;
        ioctl(m_master, TIOCSWINSZ, &size);
        const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        EXPECT_EQ(tcgetattr(slave, &m_found), 0);
        const std::string game = e2e::gamePath();
        m_pid = fork();
        if (m_pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            if (leftNonBlocking) {
                // As an earlier program may leave it: one description, shared by all three.
                fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
            }
            signal(SIGPIPE, SIG_DFL);
            char* argv[] = {const_cast<char*>(game.c_str()), nullptr};
            char* envp[] = {const_cast<char*>("TERM=xterm-256color"),
                            const_cast<char*>("LANG=C.UTF-8"), nullptr};
            execve(argv[0], argv, envp);
            _exit(127);
        }
        close(slave);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }

    ~GameInTerminal() {
        if (!m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_master);
    }

    pid_t pid() const { return m_pid; }
    const term::Screen& picture() const { return m_model.screen(); }
    const std::vector<std::string>& notUnderstood() const { return m_model.faults(); }

    // Reads what the game writes until test() holds, generously.
    bool readUntil(const std::function<bool(const term::Screen&)>& test) {
        const auto end = Clock::now() + e2e::kDefaultTimeout;
        while (Clock::now() < end) {
            if (test(picture())) {
                return true;
            }
            readFor(milliseconds(20));
        }
        return test(picture());
    }

    void readFor(milliseconds time) {
        const auto end = Clock::now() + time;
        for (;;) {
            char bytes[65536];
            const ssize_t n = read(m_master, bytes, sizeof bytes);
            if (n > 0) {
                m_model.feed(bytes, static_cast<std::size_t>(n));
                continue;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
            if (left.count() <= 0) {
                return;
            }
            pollfd p = {m_master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) > 0 && (p.revents & POLLHUP)) {
                return;
            }
        }
    }

    // Types keys, as fast as the terminal takes them; with readingMeanwhile, what the game
    // writes meanwhile is read, as a terminal window does.
    void type(const std::string& keys, bool readingMeanwhile = true) {
        std::size_t done = 0;
        while (done < keys.size()) {
            const ssize_t n = write(m_master, keys.data() + done, keys.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (readingMeanwhile) {
                readFor(milliseconds(1));
            } else {
                std::this_thread::sleep_for(milliseconds(1));
            }
        }
    }

    // Bytes the game wrote that nobody has read yet.
    int waitingToBeRead() const {
        int n = 0;
        ioctl(m_master, FIONREAD, &n);
        return n;
    }

    // Reads nothing from now on, and asks for the whole picture again and again, a pass
    // apart, until far more than the terminal holds has been asked for; then waits well over
    // the game's one wait for a terminal that takes nothing.
    void stallWithTheTerminalFull() {
        for (int i = 0; i < 60; ++i) {
            type(kCtrlL, /*readingMeanwhile=*/false);
            std::this_thread::sleep_for(milliseconds(20));
        }
        std::this_thread::sleep_for(milliseconds(1000));
    }

    // Waits for the game to end without reading anything of what it writes.
    bool endsWithoutBeingRead() {
        return e2e::waitUntil([&] {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) != m_pid) {
                return false;
            }
            m_reaped = true;
            m_status = status;
            return true;
        });
    }
    int endedBySignal() const { return WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0; }

    // Whether the terminal's modes are as the game found them.
    bool modesAsFound() const {
        termios now;
        return tcgetattr(m_master, &now) == 0 && sameModes(now, m_found);
    }

    bool stopped() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "T";
    }

private:
    int m_master = -1;
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
    termios m_found = {};
    term::Terminal m_model;
};

// --- a paste -------------------------------------------------------------------------------

// The terminal's interrupt character becomes a signal only once it enters the terminal's
// own input queue, which holds 4 KB: the game keeps it empty, so Ctrl-C acts at once
// behind a paste of any size (it used to wait until the game had taken all but the last
// 4 KB of it, one key a pass: minutes for this one).
TEST(Paste, CtrlCEndsTheGameAtOnceBehindAPasteOf100000Keys) {
    GameInTerminal game;
    ASSERT_TRUE(game.readUntil(layout::startShown));
    game.type("g");
    ASSERT_TRUE(game.readUntil(layout::showsRunning));
    // "r" does nothing: the game just takes it, one a pass.
    game.type(std::string(100000, 'r') + "\x03");
    ASSERT_TRUE(game.endsWithoutBeingRead()) << "Ctrl-C waited behind the paste";
    EXPECT_EQ(game.endedBySignal(), SIGINT);
    EXPECT_TRUE(game.modesAsFound());
}

// Ctrl-Z throws away what the terminal still holds of a paste, and so does the game with
// what it read of it: after fg, the paste is not played on. (The paste toggles the
// preview 5001 times, more than the terminal's own queue holds, so the game has read much
// of it by the time Ctrl-Z comes: played on, the panel's line would keep changing.)
TEST(Paste, CtrlZDiscardsItAndFgDoesNotPlayItOn) {
    TmuxSession s({e2e::gamePath()});
    ASSERT_TRUE(s.waitFor(layout::startShown, "the start"));
    s.sendText(std::string(5001, 'v'));
    s.sendKey("C-z");
    ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
    ASSERT_TRUE(s.signal(SIGCONT));
    ASSERT_TRUE(s.waitFor(layout::pictureShown, "the picture after the stop"));
    const std::string line = s.capture().rowText(layout::panelRow(layout::kPreviewLine));
    for (int look = 0; look < 6; ++look) {
        std::this_thread::sleep_for(milliseconds(300));
        ASSERT_EQ(s.capture().rowText(layout::panelRow(layout::kPreviewLine)), line)
            << "the paste went on after the stop";
    }
    // Keys typed afterwards are the game's as ever.
    s.sendKey("v");
    ASSERT_TRUE(e2e::waitUntil(
        [&] { return s.capture().rowText(layout::panelRow(layout::kPreviewLine)) != line; }));
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_TRUE(s.handedBack());
}

// --- a reader that stalls ---------------------------------------------------------------

struct Stall {
    const char* name;
    std::vector<int> signals;  // sent 50 ms apart
    bool leftNonBlocking;      // an earlier program left the terminal non-blocking
};

void PrintTo(const Stall& stall, std::ostream* out) {
    *out << stall.name;
}

class StalledReader : public ::testing::TestWithParam<Stall> {};

// Nobody reads the terminal: its buffer is full and the game's next writes find no room.
// The game plays on, waits once for the terminal, and every signal that ends it still ends
// it, with the terminal's modes put back (that needs no reading).
TEST_P(StalledReader, EveryEndSignalStillEndsTheGame) {
    GameInTerminal game(GetParam().leftNonBlocking);
    ASSERT_TRUE(game.readUntil(layout::startShown));
    game.type("g");
    ASSERT_TRUE(game.readUntil(layout::showsRunning));
    game.stallWithTheTerminalFull();
    ASSERT_GT(game.waitingToBeRead(), 0);
    for (std::size_t i = 0; i < GetParam().signals.size(); ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(milliseconds(50));
        }
        kill(game.pid(), GetParam().signals[i]);
    }
    ASSERT_TRUE(game.endsWithoutBeingRead()) << "the game waited for its reader";
    EXPECT_EQ(game.endedBySignal(), GetParam().signals.front());
    EXPECT_TRUE(game.modesAsFound());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StalledReader,
    ::testing::Values(Stall{"Sighup", {SIGHUP}, false}, Stall{"Sigterm", {SIGTERM}, false},
                      Stall{"SigtermTwice", {SIGTERM, SIGTERM}, false},
                      Stall{"Sigint", {SIGINT}, false}, Stall{"Sigquit", {SIGQUIT}, false},
                      Stall{"SighupNonBlocking", {SIGHUP}, true},
                      Stall{"SigtermNonBlocking", {SIGTERM}, true}),
    [](const ::testing::TestParamInfo<Stall>& info) { return info.param.name; });

// What the terminal could not take waits, whole, and goes out first when the reader comes
// back: the picture is never cut in the middle of a sequence, and the game, which played on
// meanwhile, shows what it is now and still takes its keys.
TEST(StalledReader, WhenTheReaderComesBackThePictureIsWholeAndTheGameGoesOn) {
    for (bool leftNonBlocking : {false, true}) {
        SCOPED_TRACE(leftNonBlocking ? "left non-blocking" : "blocking");
        GameInTerminal game(leftNonBlocking);
        ASSERT_TRUE(game.readUntil(layout::startShown));
        game.type("g");
        ASSERT_TRUE(game.readUntil(layout::showsRunning));
        game.stallWithTheTerminalFull();
        // While stalled, the game still takes its keys: the preview comes on.
        game.type("v", false);
        std::this_thread::sleep_for(milliseconds(300));
        game.readFor(milliseconds(500));
        EXPECT_TRUE(game.notUnderstood().empty()) << game.notUnderstood().front();
        ASSERT_TRUE(game.readUntil([](const term::Screen& p) {
            return layout::pictureShown(p) && p.contains("Press v to disable preview");
        })) << game.picture().dump();
        game.type("q");
        ASSERT_TRUE(
            game.readUntil([](const term::Screen& p) { return p.contains(layout::kGameOver); }));
        ASSERT_TRUE(game.endsWithoutBeingRead());
        EXPECT_TRUE(game.modesAsFound());
    }
}

}  // namespace
