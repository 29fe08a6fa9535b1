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
#include "game_pty.h"
#include "shell_job.h"
#include "terminal.h"
#include "tmux_session.h"

using e2e::TmuxSession;

namespace {

using std::chrono::milliseconds;

const std::string kCtrlL = "\x0c";

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

using e2e::ShellInPty;
using pty::GameInPty;

constexpr std::int64_t kTimeout = e2e::kDefaultTimeout.count() * pty::kMs;

// The game alone in a pseudo-terminal whose other side only this test holds
// (tests/support/game_pty.h): the test reads what the game writes when it wants to, and not
// at all while it plays a stalled reader. The options say how the terminal is found.
GameInPty::Options alone() {
    GameInPty::Options options = GameInPty::game(e2e::gamePath());
    options.environment = {"TERM=xterm-256color", "LANG=C.UTF-8"};
    options.columns = 80;
    options.rows = 25;
    options.keepRenders = false;
    return options;
}
GameInPty::Options leftNonBlocking(bool nonBlocking = true) {
    GameInPty::Options options = alone();
    options.leftNonBlocking = nonBlocking;
    return options;
}
// A session leader whose descriptors are on the terminal, which is not its controlling
// terminal (setsid without TIOCSCTTY): the terminal signals nobody. Its local modes as
// the game finds them: these on, and these off.
GameInPty::Options notItsControllingTerminal(tcflag_t localOn = 0, tcflag_t localOff = 0) {
    GameInPty::Options options = alone();
    options.controlling = false;
    options.localOn = localOn;
    options.localOff = localOff;
    return options;
}

// Reads what the game writes until the picture makes test() true, generously.
bool readUntil(GameInPty& game, const std::function<bool(const term::Screen&)>& test) {
    return game.waitUntilShown(test, kTimeout);
}

// Waits for the game to end without reading anything of what it writes.
bool endsWithoutBeingRead(GameInPty& game) {
    return game.waitForExitWithoutReading(kTimeout);
}

bool previewShown(const term::Screen& p) {
    return layout::pictureShown(p) && p.contains(layout::kPreviewOnText);
}

// What the game is doing now, by the system call it is in: whether it waits for the
// terminal to take its picture (a poll: its other waits are epoll's).
bool waitsForTheTerminal(pid_t game) {
    std::ifstream in("/proc/" + std::to_string(game) + "/syscall");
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

bool stopped(pid_t pid) {
    return e2e::processState(pid) == 'T';
}

// --- a paste -------------------------------------------------------------------------------

// The terminal's interrupt character becomes a signal only once it enters the terminal's
// own input queue, which holds 4 KB: the game keeps it empty, so Ctrl-C acts at once
// behind a paste of any size (it used to wait until the game had taken all but the last
// 4 KB of it, one key a pass: minutes for this one).
TEST(Paste, CtrlCEndsTheGameAtOnceBehindAPasteOf100000Keys) {
    GameInPty game(alone());
    ASSERT_TRUE(readUntil(game, layout::startShown));
    game.type("g");
    ASSERT_TRUE(readUntil(game, layout::showsRunning));
    // "r" does nothing: the game just takes it, one a pass.
    game.type(std::string(100000, 'r') + "\x03");
    ASSERT_TRUE(endsWithoutBeingRead(game)) << "Ctrl-C waited behind the paste";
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
    GameInPty game(leftNonBlocking(GetParam().leftNonBlocking));
    ASSERT_TRUE(readUntil(game, layout::startShown));
    game.type("g");
    ASSERT_TRUE(readUntil(game, layout::showsRunning));
    game.stallWithTheTerminalFull();
    ASSERT_GT(game.waitingToBeRead(), 0);
    for (std::size_t i = 0; i < GetParam().signals.size(); ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(milliseconds(50));
        }
        kill(game.pid(), GetParam().signals[i]);
    }
    ASSERT_TRUE(endsWithoutBeingRead(game)) << "the game waited for its reader";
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
    for (bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "left non-blocking" : "blocking");
        GameInPty game(leftNonBlocking(nonBlocking));
        ASSERT_TRUE(readUntil(game, layout::startShown));
        game.type("g");
        ASSERT_TRUE(readUntil(game, layout::showsRunning));
        game.stallWithTheTerminalFull();
        // While stalled, the game still takes its keys: the preview comes on.
        game.send("v");
        std::this_thread::sleep_for(milliseconds(300));
        game.pumpFor(500 * pty::kMs);
        EXPECT_TRUE(game.notUnderstood().empty()) << game.notUnderstood().front();
        ASSERT_TRUE(readUntil(game, previewShown)) << game.picture().dump();
        game.type("q");
        ASSERT_TRUE(
            readUntil(game, [](const term::Screen& p) { return p.contains(layout::kGameOver); }));
        ASSERT_TRUE(endsWithoutBeingRead(game));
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
    GameInPty game(notItsControllingTerminal(GetParam().localOn));
    ASSERT_TRUE(readUntil(game, layout::startShown));
    game.type("g");
    ASSERT_TRUE(readUntil(game, layout::showsRunning));
    game.type(GetParam().key);
    ASSERT_TRUE(endsWithoutBeingRead(game)) << "the game went on";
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
        GameInPty game(notItsControllingTerminal(0, ISIG));
        ASSERT_TRUE(readUntil(game, layout::startShown));
        game.type("\x03\x1cv");
        ASSERT_TRUE(readUntil(
            game, [](const term::Screen& p) { return p.contains(layout::kPreviewOnText); }));
        game.type("q");
        ASSERT_TRUE(endsWithoutBeingRead(game));
        EXPECT_EQ(game.endedBySignal(), 0);
        EXPECT_TRUE(game.modesAsFound());
    }
    GameInPty game(notItsControllingTerminal());
    ASSERT_TRUE(readUntil(game, layout::startShown));
    game.type("\x1a");
    game.pumpFor(500 * pty::kMs);
    EXPECT_FALSE(stopped(game.pid()));
    game.type("v");
    ASSERT_TRUE(readUntil(game, previewShown)) << game.picture().dump();
    game.type("q");
    ASSERT_TRUE(endsWithoutBeingRead(game));
    EXPECT_EQ(game.endedBySignal(), 0);
    EXPECT_TRUE(game.modesAsFound());
}

// No SIGWINCH reaches a program outside the terminal's session: the game asks for the
// window's size each pass. A window too small gets the note that says what is needed, and
// the whole picture comes back when it is large enough again.
TEST(NotTheControllingTerminal, TheWindowsSizeIsFollowedAllTheSame) {
    GameInPty game(notItsControllingTerminal());
    ASSERT_TRUE(readUntil(game, layout::startShown));
    game.resize(40, 10);
    ASSERT_TRUE(readUntil(game, [](const term::Screen& p) { return p.contains("63 x 24"); }))
        << game.picture().dump();
    game.resize(80, 25);
    ASSERT_TRUE(readUntil(game, layout::startShown)) << game.picture().dump();
    game.type("q");
    ASSERT_TRUE(endsWithoutBeingRead(game));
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
    const int promptRow = e2e::shelljob::lastPromptRow(s);
    if (promptRow == 0) {
        return fails("no prompt at column 1");
    }
    const std::string prompt = e2e::shelljob::prompt(end.status);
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
    ShellInPty shell;
    ASSERT_TRUE(shell.ready()) << shell.picture().dump();
    if (!end.stty.empty()) {
        ASSERT_TRUE(shell.runs("stty " + end.stty));
    }
    const termios before = shell.modesNow();
    ASSERT_TRUE(shell.startsTheGame()) << shell.picture().dump();
    const pid_t game = shell.game();
    // Running at the top speed, where a game is soon lost.
    shell.type("giiiiiii");
    ASSERT_TRUE(readUntil(shell, [](const term::Screen& s) {
        return layout::showsRunning(s) && layout::shownSpeed(s) == 10;
    })) << shell.picture().dump();

    if (end.secondDuringTheWait) {
        // Filled up until the game waits for the terminal to take its picture, its one wait.
        ASSERT_TRUE(e2e::waitUntil([&] {
            shell.send(kCtrlL);
            return waitsForTheTerminal(game);
        })) << "the game never waited for its terminal";
    } else {
        shell.stallWithTheTerminalFull();
    }
    ASSERT_EQ(shell.waitingToBeRead(), 4095);

    switch (end.way) {
        case WayOut::Key:
        case WayOut::CtrlC:
            shell.send(end.keys);
            break;
        case WayOut::LostGame:
            // Each piece dropped as soon as it comes in: the well fills up in the middle.
            e2e::waitUntil(
                [&] {
                    shell.send("2");
                    std::this_thread::sleep_for(milliseconds(250));
                    return !e2e::processAlive(game);
                },
                milliseconds(40000));
            break;
        case WayOut::Signals:
            for (std::size_t i = 0; i < end.signals.size(); ++i) {
                if (i > 0) {
                    std::this_thread::sleep_for(milliseconds(50));
                    if (end.secondDuringTheWait) {
                        ASSERT_TRUE(waitsForTheTerminal(game))
                            << "the way out did not wait for the terminal";
                    }
                }
                kill(game, end.signals[i]);
            }
            break;
    }
    ASSERT_TRUE(shell.gameEndsWithoutBeingRead()) << "the game waited for its reader";
    std::this_thread::sleep_for(milliseconds(end.readAfterMs));

    shell.readUntilQuiet();
    EXPECT_TRUE(wholeHandBack(shell.picture(), end));
    EXPECT_TRUE(sameModes(shell.modesNow(), before));
}

// Ctrl-Z, the terminal full: the terminal's suspend character threw away what it had not
// passed on, and the game makes the terminal whole before it stops, so the shell's report
// of the stop and its prompt come below the picture; fg brings the whole picture back, and
// the game plays on.
TEST(StalledReader, CtrlZLeavesTheShellAWholeTerminalAndFgTheWholePicture) {
    ShellInPty shell;
    ASSERT_TRUE(shell.ready()) << shell.picture().dump();
    ASSERT_TRUE(shell.startsTheGame()) << shell.picture().dump();
    shell.type("g");
    ASSERT_TRUE(readUntil(shell, layout::showsRunning));
    shell.stallWithTheTerminalFull();
    shell.send("\x1a");
    ASSERT_TRUE(e2e::waitUntil([&] { return stopped(shell.game()); })) << "the game did not stop";
    std::this_thread::sleep_for(milliseconds(200));
    shell.readUntilQuiet();
    EXPECT_TRUE(wholeHandBack(
        shell.picture(),
        StalledEnd{"", WayOut::Key, "", {}, false, "", 0, 148, "[1]+  Stopped", false, true}));
    shell.type("fg\r");
    ASSERT_TRUE(readUntil(shell, [](const term::Screen& s) {
        return layout::pictureShown(s) && layout::showsRunning(s) &&
               !s.contains(e2e::shelljob::kPromptStart);
    })) << shell.picture().dump();
    shell.type("q");
    ASSERT_TRUE(readUntil(shell, [](const term::Screen& s) {
        return s.contains(e2e::shelljob::prompt(0));
    })) << shell.picture().dump();
    EXPECT_EQ(shell.picture().rowText(layout::kGameOverRow), layout::kGameOver);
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
