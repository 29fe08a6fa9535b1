// The game under the loads real players meet: a paste of many keys, a terminal whose reader
// stalls (a frozen link, a stopped terminal window), a terminal an earlier program left
// non-blocking; and the signals that must act at once through all of them, with the
// terminal handed back as it was found.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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
// The game runs alone in the terminal's session, or as a job of an interactive shell with
// job control (bash, without line editing), whose words after the game (a job's end, its
// prompt) are what a player sees next.
class GameInTerminal {
public:
    enum class Start {
        Alone,
        LeftNonBlocking,  // alone, the terminal left non-blocking as an earlier program may
        FromAShell,
        // Alone, a session leader whose descriptors are on the terminal, which is not its
        // controlling terminal (setsid without TIOCSCTTY): the terminal signals nobody.
        NotItsControllingTerminal,
    };
    // The shell's prompt: the status of the command before it, then "$ ".
    static constexpr const char* kPrompt = "rc=$? $ ";

    // The terminal's local modes as the game finds them: these on, and these off.
    explicit GameInTerminal(Start start = Start::Alone, tcflag_t localOn = 0, tcflag_t localOff = 0)
        : m_model(80, 25) {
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
        m_found.c_lflag = (m_found.c_lflag | localOn) & ~localOff;
        EXPECT_EQ(tcsetattr(slave, TCSANOW, &m_found), 0);
        const std::string game = e2e::gamePath();
        const std::string prompt = std::string("PS1=") + kPrompt;
        m_pid = fork();
        if (m_pid == 0) {
            setsid();
            if (start != Start::NotItsControllingTerminal) {
                ioctl(slave, TIOCSCTTY, 0);
            }
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            if (start == Start::LeftNonBlocking) {
                // As an earlier program may leave it: one description, shared by all three.
                fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
            }
            signal(SIGPIPE, SIG_DFL);
            char* envp[] = {
                const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("LANG=C.UTF-8"),
                const_cast<char*>("PATH=/usr/bin:/bin"),  const_cast<char*>("HISTFILE=/dev/null"),
                const_cast<char*>(prompt.c_str()),        nullptr};
            if (start == Start::FromAShell) {
                char* argv[] = {const_cast<char*>("bash"),        const_cast<char*>("--norc"),
                                const_cast<char*>("--noprofile"), const_cast<char*>("--noediting"),
                                const_cast<char*>("-i"),          nullptr};
                execve("/bin/bash", argv, envp);
            } else {
                char* argv[] = {const_cast<char*>(game.c_str()), nullptr};
                envp[2] = nullptr;
                execve(argv[0], argv, envp);
            }
            _exit(127);
        }
        close(slave);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_game = start == Start::FromAShell ? -1 : m_pid;
    }

    ~GameInTerminal() {
        if (m_game > 0 && m_game != m_pid) {
            kill(m_game, SIGKILL);
        }
        if (!m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_master);
    }

    // The game's process.
    pid_t pid() const { return m_game; }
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
                m_bytesRead += static_cast<std::uint64_t>(n);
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

    // The window changes size, as a terminal window's does.
    void resize(int columns, int rows) {
        winsize size = {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(m_master, TIOCSWINSZ, &size);
        m_model = term::Terminal(columns, rows);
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
        std::ifstream stat("/proc/" + std::to_string(m_game) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "T";
    }

    // --- the game as a job of the shell -------------------------------------------------

    // Has the shell run a command line and waits for its next prompt.
    bool shellRuns(const std::string& line) {
        const int prompts = promptsSeen();
        type(line + "\r");
        return readUntil([&](const term::Screen&) { return promptsSeen() > prompts; });
    }

    // Starts the game from the shell, as its job in the foreground, and waits for its
    // first picture.
    bool startGameFromTheShell() {
        type(e2e::gamePath() + "\r");
        if (!readUntil(layout::startShown)) {
            return false;
        }
        // The shell's one child is the game.
        return e2e::waitUntil([&] {
            m_game = childOf(m_pid);
            return m_game > 0;
        });
    }

    // Waits, reading nothing, until the game has ended and the shell has taken its status.
    bool gameEndsWithoutBeingRead() {
        return e2e::waitUntil([&] { return childOf(m_pid) < 0; });
    }

    // Reads until nothing more has come for a while: the shell has had its say.
    void readUntilQuiet() {
        const auto end = Clock::now() + e2e::kDefaultTimeout;
        std::uint64_t before = m_bytesRead;
        do {
            before = m_bytesRead;
            readFor(milliseconds(500));
        } while (m_bytesRead != before && Clock::now() < end);
    }

    // What the game is doing now, by the system call it is in: whether it waits for the
    // terminal to take its picture (a poll: its other waits are epoll's).
    bool waitsForTheTerminal() const {
        std::ifstream in("/proc/" + std::to_string(m_game) + "/syscall");
        long number = -1;
        if (!(in >> number)) {
            return false;
        }
#if defined(SYS_poll)
        if (number == SYS_poll) {
            return true;
        }
#endif
        return number == SYS_ppoll;
    }

    const termios& foundModes() const {
        return m_found;
    }
    termios modesNow() const {
        termios now = {};
        tcgetattr(m_master, &now);
        return now;
    }

private:
    // How many prompts of the shell the screen shows.
    int promptsSeen() const {
        const std::string text = picture().text();
        int count = 0;
        for (std::size_t at = text.find("rc="); at != std::string::npos;
             at = text.find("rc=", at + 1)) {
            ++count;
        }
        return count;
    }

    // A child process of pid (the first one found), or -1.
    static pid_t childOf(pid_t pid) {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                               "/children");
        pid_t child = -1;
        if (children >> child) {
            return child;
        }
        return -1;
    }

    int m_master = -1;
    pid_t m_pid = -1;   // what runs in the terminal: the game, or the shell
    pid_t m_game = -1;  // the game
    std::uint64_t m_bytesRead = 0;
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
    GameInTerminal game(GetParam().leftNonBlocking ? GameInTerminal::Start::LeftNonBlocking
                                                   : GameInTerminal::Start::Alone);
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
        GameInTerminal game(leftNonBlocking ? GameInTerminal::Start::LeftNonBlocking
                                            : GameInTerminal::Start::Alone);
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
            return layout::pictureShown(p) && p.contains(layout::kPreviewOnText);
        })) << game.picture().dump();
        game.type("q");
        ASSERT_TRUE(
            game.readUntil([](const term::Screen& p) { return p.contains(layout::kGameOver); }));
        ASSERT_TRUE(game.endsWithoutBeingRead());
        EXPECT_TRUE(game.modesAsFound());
    }
}

// --- a keyboard that is not the controlling terminal --------------------------------------

struct Control {
    const char* name;
    std::string key;
    int signal;
    tcflag_t localOn;  // in the terminal's modes as the game finds them
};

void PrintTo(const Control& control, std::ostream* out) {
    *out << control.name;
}

class NotTheControllingTerminal : public ::testing::TestWithParam<Control> {};

// The game is a session leader, its keyboard a terminal it never made its own: the terminal
// signals nobody, so the game acts on its interrupt and quit characters itself, as the
// terminal would have: the game ends by that signal, with the terminal handed back.
TEST_P(NotTheControllingTerminal, ItsInterruptAndQuitCharactersEndTheGame) {
    GameInTerminal game(GameInTerminal::Start::NotItsControllingTerminal, GetParam().localOn);
    ASSERT_TRUE(game.readUntil(layout::startShown));
    game.type("g");
    ASSERT_TRUE(game.readUntil(layout::showsRunning));
    game.type(GetParam().key);
    ASSERT_TRUE(game.endsWithoutBeingRead()) << "the game went on";
    EXPECT_EQ(game.endedBySignal(), GetParam().signal);
    EXPECT_TRUE(game.modesAsFound());
}

INSTANTIATE_TEST_SUITE_P(Characters, NotTheControllingTerminal,
                         ::testing::Values(Control{"Interrupt", "\x03", SIGINT, 0},
                                           Control{"Quit", "\x1c", SIGQUIT, 0},
                                           Control{"InterruptUnderNoflsh", "\x03", SIGINT, NOFLSH}),
                         [](const ::testing::TestParamInfo<Control>& info) {
                             return std::string(info.param.name);
                         });

// Where the terminal's own characters would signal nothing (stty -isig), neither do they
// here; and its suspend character stops nothing the system would not stop: a session
// leader's group has no shell to continue it, and the system lets it go on. The game plays
// on and still takes its keys.
TEST(NotTheControllingTerminal, WhatTheTerminalWouldNotSignalSignalsNothing) {
    {
        GameInTerminal game(GameInTerminal::Start::NotItsControllingTerminal, 0, ISIG);
        ASSERT_TRUE(game.readUntil(layout::startShown));
        game.type("\x03\x1cv");
        ASSERT_TRUE(game.readUntil(
            [](const term::Screen& p) { return p.contains(layout::kPreviewOnText); }));
        game.type("q");
        ASSERT_TRUE(game.endsWithoutBeingRead());
        EXPECT_EQ(game.endedBySignal(), 0);
        EXPECT_TRUE(game.modesAsFound());
    }
    GameInTerminal game(GameInTerminal::Start::NotItsControllingTerminal);
    ASSERT_TRUE(game.readUntil(layout::startShown));
    game.type("\x1a");
    game.readFor(milliseconds(500));
    EXPECT_FALSE(game.stopped());
    game.type("v");
    ASSERT_TRUE(game.readUntil([](const term::Screen& p) {
        return layout::pictureShown(p) && p.contains(layout::kPreviewOnText);
    })) << game.picture().dump();
    game.type("q");
    ASSERT_TRUE(game.endsWithoutBeingRead());
    EXPECT_EQ(game.endedBySignal(), 0);
    EXPECT_TRUE(game.modesAsFound());
}

// No SIGWINCH reaches a program outside the terminal's session: the game asks for the
// window's size each pass. A window too small gets the note that says what is needed, and
// the whole picture comes back when it is large enough again.
TEST(NotTheControllingTerminal, TheWindowsSizeIsFollowedAllTheSame) {
    GameInTerminal game(GameInTerminal::Start::NotItsControllingTerminal);
    ASSERT_TRUE(game.readUntil(layout::startShown));
    game.resize(40, 10);
    ASSERT_TRUE(game.readUntil([](const term::Screen& p) { return p.contains("63 x 24"); }))
        << game.picture().dump();
    game.resize(80, 25);
    ASSERT_TRUE(game.readUntil(layout::startShown)) << game.picture().dump();
    game.type("q");
    ASSERT_TRUE(game.endsWithoutBeingRead());
    EXPECT_TRUE(game.modesAsFound());
}

// --- the hand-back after a stalled reader ------------------------------------------------

// How the game ends while nobody reads its terminal.
enum class WayOut { Key, LostGame, Signals, CtrlC };

struct StalledEnd {
    const char* name;
    WayOut way;
    std::string keys;          // the key that ends it
    std::vector<int> signals;  // sent 50 ms apart
    // The second signal comes while the first one's way out still waits for the terminal.
    bool secondDuringTheWait;
    // Set in the shell before the game starts.
    std::string stty;
    // How long nobody reads after the game has ended.
    int readAfterMs;
    // What the terminal must show after it: the status the shell reports, how what the shell
    // says of the job on the row above its prompt begins (nothing: only the prompt), whether
    // "Game over!!!" stands at its place, and whether the whole picture does.
    int status;
    const char* shellSays;
    bool gameOver;
    bool wholePicture;
};

void PrintTo(const StalledEnd& end, std::ostream* out) {
    *out << end.name;
}

// After the game: the picture (whole where the way out could paint it again), "Game
// over!!!" where the way out has it, then the shell's words at column 1 below them, its
// prompt in the terminal's default colours, and the cursor shown after the prompt.
::testing::AssertionResult wholeHandBack(const term::Screen& s, const StalledEnd& end) {
    auto fails = [&](const std::string& what) {
        return ::testing::AssertionFailure() << what << "\n" << s.dump();
    };
    int promptRow = 0;
    for (int row = 1; row <= s.height(); ++row) {
        if (s.rowText(row).rfind("rc=", 0) == 0) {
            promptRow = row;
        }
    }
    if (promptRow == 0) {
        return fails("no prompt at column 1");
    }
    const std::string prompt = "rc=" + std::to_string(end.status) + " $";
    // A game lost on its own ends between two of the drops typed to lose it: a drop typed
    // as it ended is the shell's, and bash shows it after its prompt.
    std::string typed =
        s.rowText(promptRow).substr(std::min(prompt.size(), s.rowText(promptRow).size()));
    if (end.way == WayOut::LostGame && typed.size() > 1 && typed[0] == ' ' &&
        typed.find_first_not_of('2', 1) == std::string::npos) {
        typed = typed.substr(1);
    } else {
        typed.clear();
    }
    if (s.rowText(promptRow) != prompt + (typed.empty() ? "" : " " + typed)) {
        return fails("the prompt reads \"" + s.rowText(promptRow) + "\", not \"" + prompt + "\"");
    }
    const int pictureEnds = end.gameOver ? layout::kGameOverRow : layout::kFrameBottom;
    if (promptRow <= pictureEnds) {
        return fails("the prompt is on row " + std::to_string(promptRow) + ", inside the picture");
    }
    if (end.gameOver && s.rowText(layout::kGameOverRow) != layout::kGameOver) {
        return fails("no \"Game over!!!\" on its row");
    }
    if (end.wholePicture && !layout::pictureShown(s)) {
        return fails("the picture is not whole: " + layout::missingFromPicture(s));
    }
    // Between the picture and the prompt, only what the shell says of the job.
    for (int row = pictureEnds + 1; row < promptRow; ++row) {
        const std::string text = s.rowText(row);
        if (!text.empty() && (*end.shellSays == '\0' || text.rfind(end.shellSays, 0) != 0)) {
            return fails("row " + std::to_string(row) + " reads \"" + text + "\"");
        }
    }
    if (*end.shellSays != '\0' && s.rowText(promptRow - 1).rfind(end.shellSays, 0) != 0) {
        return fails(std::string("the shell's \"") + end.shellSays + "\" is not above its prompt");
    }
    for (int column = 1; column <= static_cast<int>(prompt.size()) + 1; ++column) {
        if (!s.at(column, promptRow).plain()) {
            return fails("the prompt is not in the default colours: " +
                         s.describeStyles(promptRow));
        }
    }
    if (!s.cursorVisible) {
        return fails("the cursor is hidden");
    }
    if (s.cursor !=
        (term::Position{static_cast<int>(prompt.size() + typed.size()) + 2, promptRow})) {
        return fails("the cursor is not after the prompt");
    }
    return ::testing::AssertionSuccess();
}

class StalledWayOut : public ::testing::TestWithParam<StalledEnd> {};

// The game ends while its terminal's reader has stopped and the terminal holds all it can
// take: what it holds ends anywhere, inside a sequence as likely as not, and what the game
// could not write is thrown away. The game then makes the terminal whole again (CAN ends
// the sequence, the picture is painted again where the way out has it, and the terminal is
// handed back), so that when the reader comes back the shell starts on a clean terminal.
TEST_P(StalledWayOut, TheShellStartsOnAWholeTerminal) {
    const StalledEnd& end = GetParam();
    GameInTerminal game(GameInTerminal::Start::FromAShell);
    ASSERT_TRUE(game.readUntil([](const term::Screen& s) { return s.contains("rc=0 $"); }))
        << game.picture().dump();
    if (!end.stty.empty()) {
        ASSERT_TRUE(game.shellRuns("stty " + end.stty));
    }
    const termios before = game.modesNow();
    ASSERT_TRUE(game.startGameFromTheShell()) << game.picture().dump();
    // Running at the top speed, where a game is soon lost.
    game.type("giiiiiii");
    ASSERT_TRUE(game.readUntil([](const term::Screen& s) {
        return layout::showsRunning(s) && layout::shownSpeed(s) == 10;
    })) << game.picture().dump();

    if (end.secondDuringTheWait) {
        // Filled up until the game waits for the terminal to take its picture, its one wait.
        ASSERT_TRUE(e2e::waitUntil([&] {
            game.type(kCtrlL, false);
            return game.waitsForTheTerminal();
        })) << "the game never waited for its terminal";
    } else {
        game.stallWithTheTerminalFull();
    }
    ASSERT_EQ(game.waitingToBeRead(), 4095);

    switch (end.way) {
        case WayOut::Key:
        case WayOut::CtrlC:
            game.type(end.keys, false);
            break;
        case WayOut::LostGame:
            // Each piece dropped as soon as it comes in: the well fills up in the middle.
            e2e::waitUntil(
                [&] {
                    game.type("2", false);
                    std::this_thread::sleep_for(milliseconds(250));
                    return !e2e::processAlive(game.pid());
                },
                milliseconds(40000));
            break;
        case WayOut::Signals:
            for (std::size_t i = 0; i < end.signals.size(); ++i) {
                if (i > 0) {
                    std::this_thread::sleep_for(milliseconds(50));
                    if (end.secondDuringTheWait) {
                        ASSERT_TRUE(game.waitsForTheTerminal())
                            << "the way out did not wait for the terminal";
                    }
                }
                kill(game.pid(), end.signals[i]);
            }
            break;
    }
    ASSERT_TRUE(game.gameEndsWithoutBeingRead()) << "the game waited for its reader";
    std::this_thread::sleep_for(milliseconds(end.readAfterMs));

    game.readUntilQuiet();
    EXPECT_TRUE(wholeHandBack(game.picture(), end));
    EXPECT_TRUE(sameModes(game.modesNow(), before));
}

// Ctrl-Z, the terminal full: the terminal's suspend character threw away what it had not
// passed on, and the game makes the terminal whole before it stops, so the shell's report
// of the stop and its prompt come below the picture; fg brings the whole picture back, and
// the game plays on.
TEST(StalledReader, CtrlZLeavesTheShellAWholeTerminalAndFgTheWholePicture) {
    GameInTerminal game(GameInTerminal::Start::FromAShell);
    ASSERT_TRUE(game.readUntil([](const term::Screen& s) { return s.contains("rc=0 $"); }));
    ASSERT_TRUE(game.startGameFromTheShell()) << game.picture().dump();
    game.type("g");
    ASSERT_TRUE(game.readUntil(layout::showsRunning));
    game.stallWithTheTerminalFull();
    game.type("\x1a", false);
    ASSERT_TRUE(e2e::waitUntil([&] { return game.stopped(); })) << "the game did not stop";
    std::this_thread::sleep_for(milliseconds(200));
    game.readUntilQuiet();
    EXPECT_TRUE(wholeHandBack(
        game.picture(),
        StalledEnd{"", WayOut::Key, "", {}, false, "", 0, 148, "[1]+  Stopped", false, true}));
    game.type("fg\r");
    ASSERT_TRUE(game.readUntil([](const term::Screen& s) {
        return layout::pictureShown(s) && layout::showsRunning(s) && !s.contains("rc=");
    })) << game.picture().dump();
    game.type("q");
    ASSERT_TRUE(game.readUntil([](const term::Screen& s) { return s.contains("rc=0 $"); }))
        << game.picture().dump();
    EXPECT_EQ(game.picture().rowText(layout::kGameOverRow), layout::kGameOver);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, StalledWayOut,
    ::testing::Values(
        StalledEnd{"Q", WayOut::Key, "q", {}, false, "", 200, 0, "", true, true},
        StalledEnd{
            "QReadThreeSecondsLater", WayOut::Key, "q", {}, false, "", 3000, 0, "", true, true},
        StalledEnd{"Escape", WayOut::Key, "\x1b", {}, false, "", 200, 0, "", true, true},
        StalledEnd{"LostGame", WayOut::LostGame, "", {}, false, "", 200, 0, "", true, true},
        StalledEnd{"Sigterm",
                   WayOut::Signals,
                   "",
                   {SIGTERM},
                   false,
                   "",
                   200,
                   143,
                   "Terminated",
                   false,
                   true},
        StalledEnd{"SigtermTwice",
                   WayOut::Signals,
                   "",
                   {SIGTERM, SIGTERM},
                   false,
                   "",
                   200,
                   143,
                   "Terminated",
                   false,
                   true},
        StalledEnd{"SigtermTwiceTheSecondDuringTheWait",
                   WayOut::Signals,
                   "",
                   {SIGTERM, SIGTERM},
                   true,
                   "",
                   200,
                   143,
                   "Terminated",
                   false,
                   false},
        StalledEnd{
            "Sighup", WayOut::Signals, "", {SIGHUP}, false, "", 200, 129, "Hangup", false, true},
        StalledEnd{"Sigint", WayOut::Signals, "", {SIGINT}, false, "", 200, 130, "", false, true},
        StalledEnd{"CtrlCUnderNoflsh",
                   WayOut::CtrlC,
                   "\x03",
                   {},
                   false,
                   "noflsh",
                   200,
                   130,
                   "",
                   false,
                   true},
        StalledEnd{"CtrlC", WayOut::CtrlC, "\x03", {}, false, "", 200, 130, "", false, true}),
    [](const ::testing::TestParamInfo<StalledEnd>& info) { return info.param.name; });

}  // namespace
