// The end-to-end harness itself, on small sh programs: what it reads off the screen, what
// it types, and what it records about the program's run.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tmux_session.h"

using e2e::Cell;
using e2e::Colour;
using e2e::Position;
using e2e::Screen;
using e2e::SessionOptions;
using e2e::TmuxSession;

namespace {

std::vector<std::string> sh(const std::string& script) {
    return {"sh", "-c", script};
}

// A program that shows something and then waits for a line, so the screen holds still.
std::vector<std::string> showThenWait(const std::string& printfArgs) {
    return sh("printf " + printfArgs + "; read x");
}

}  // namespace

// --- reading the screen, without tmux ----------------------------------------------------

TEST(ScreenParse, ColoursAndAttributesFromTmuxsSgrOutput) {
    // As capture-pane -e writes it: the colour state runs on from one line to the next.
    const Screen s = Screen::parse(
        "\033[92mG\033[39m \033[41mr\033[49m\033[38;5;200mI\033[48;5;17mJ\033[1m\033[31mB\n"
        "C\033[0m\033[39m\033[49md\033[38:2::255:128:0mT\033[0m\033[7;103mv\n",
        10, 3);
    EXPECT_EQ(s.at(1, 1).ch, "G");
    EXPECT_EQ(s.at(1, 1).fg, Colour::palette(10));
    EXPECT_TRUE(s.at(2, 1).plain());
    EXPECT_EQ(s.at(3, 1).bg, Colour::palette(1));
    EXPECT_TRUE(s.at(3, 1).fg.isDefault());
    EXPECT_EQ(s.at(4, 1).fg, Colour::indexed(200));
    EXPECT_NE(s.at(4, 1).fg, Colour::palette(200 % 16));
    EXPECT_TRUE(s.at(4, 1).bg.isDefault());
    EXPECT_EQ(s.at(5, 1).bg, Colour::indexed(17));
    EXPECT_EQ(s.at(6, 1).fg, Colour::palette(1));
    EXPECT_TRUE(s.at(6, 1).bold);
    // Row 2 starts in the style row 1 ended with.
    EXPECT_EQ(s.at(1, 2).ch, "C");
    EXPECT_TRUE(s.at(1, 2).bold);
    EXPECT_EQ(s.at(1, 2).bg, Colour::indexed(17));
    EXPECT_TRUE(s.at(2, 2).plain());
    EXPECT_EQ(s.at(3, 2).fg, Colour::rgb(0xff8000));
    EXPECT_TRUE(s.at(4, 2).reverse);
    EXPECT_EQ(s.at(4, 2).bg, Colour::palette(11));
    // Cells the capture does not reach are blank.
    EXPECT_TRUE(s.at(10, 2).plain());
    EXPECT_EQ(s.at(10, 2).ch, " ");
    EXPECT_EQ(s.rowText(3), "");
}

TEST(ScreenParse, WideCharactersTakeTwoCellsAndTextIsFoundByColumn) {
    const Screen s = Screen::parse(
        "a\xe4\xb8\xad"
        "b\xe2\x86\x90 x\n e\xcc\x81!\n",
        8, 2);
    EXPECT_EQ(s.at(1, 1).ch, "a");
    EXPECT_EQ(s.at(2, 1).ch, "\xe4\xb8\xad");
    EXPECT_TRUE(s.at(2, 1).wide);
    EXPECT_TRUE(s.at(3, 1).continuation);
    EXPECT_EQ(s.at(3, 1).ch, "");
    EXPECT_EQ(s.at(4, 1).ch, "b");
    EXPECT_EQ(s.at(5, 1).ch, "\xe2\x86\x90");  // an arrow is one cell
    EXPECT_EQ(s.at(7, 1).ch, "x");
    EXPECT_EQ(s.rowText(1),
              "a\xe4\xb8\xad"
              "b\xe2\x86\x90 x");
    EXPECT_EQ(s.textAt(2, 1, 3),
              "\xe4\xb8\xad"
              "b");
    EXPECT_EQ(s.find("b"), (Position{4, 1}));
    EXPECT_EQ(s.find("x"), (Position{7, 1}));
    // A combining mark stays with its letter.
    EXPECT_EQ(s.at(2, 2).ch, "e\xcc\x81");
    EXPECT_EQ(s.at(3, 2).ch, "!");
    EXPECT_FALSE(s.find("zz"));
    EXPECT_THROW(s.at(9, 1), std::out_of_range);
    EXPECT_THROW(s.at(1, 0), std::out_of_range);
}

// --- a real terminal ---------------------------------------------------------------------

TEST(TmuxSession, TheTerminalIsSetUpAsTheTestsExpect) {
    TmuxSession s(
        sh("echo \"LANG=$LANG LC_ALL=${LC_ALL-none} TERM=$TERM\"; pwd; stty size; read x"));
    ASSERT_TRUE(s.waitFor("25 80"));
    const Screen screen = s.capture();
    EXPECT_EQ(screen.width(), 80);
    EXPECT_EQ(screen.height(), 25);
    EXPECT_EQ(screen.rowText(1).rfind("LANG=C.UTF-8 LC_ALL=none TERM=", 0), 0u) << screen.dump();
    EXPECT_NE(screen.rowText(1), "LANG=C.UTF-8 LC_ALL=none TERM=");
    // The program starts in the session's own directory.
    EXPECT_EQ(screen.rowText(2), s.directory());
    EXPECT_EQ(s.tmux({"show-options", "-g", "-v", "escape-time"}), "0\n");
}

TEST(TmuxSession, EnvironmentAndSizeCanBeChosen) {
    // The locale the tests run in must not leak into the program.
    setenv("LC_ALL", "C.UTF-8", 1);
    SessionOptions options;
    options.width = 63;
    options.height = 24;
    options.lang = "C";
    options.env = {"GREETING=it's a \"test\" $HOME;"};
    options.unsetEnv = {"HOME"};
    TmuxSession s(sh("echo \"[$LANG] [${LC_ALL-none}] [$GREETING] [${HOME-none}]\"; stty size; "
                     "read x"),
                  options);
    unsetenv("LC_ALL");
    ASSERT_TRUE(s.waitFor("24 63"));
    EXPECT_EQ(s.lastScreen().rowText(1), "[C] [none] [it's a \"test\" $HOME;] [none]");
    EXPECT_EQ(s.lastScreen().width(), 63);
}

TEST(TmuxSession, ColoursAndTextLandInTheirCells) {
    TmuxSession s(showThenWait(
        "'\\033[92mX\\033[0m\\033[5;10H\\033[1;44mhi\\033[0m\\033[7;3H\\033[38;5;196mR\\033[0m"
        "\\033[91;104mP\\033[38;5;9;49mI\\033[0m"
        "\\033[9;1H\\344\\270\\255z\\033[25;80H!'"));
    ASSERT_TRUE(s.waitFor("!"));
    const Screen screen = s.capture();
    EXPECT_EQ(screen.at(1, 1).ch, "X");
    EXPECT_EQ(screen.at(1, 1).fg, Colour::palette(10)) << screen.at(1, 1);
    EXPECT_TRUE(screen.at(1, 1).bg.isDefault());
    EXPECT_FALSE(screen.at(1, 1).bold);
    EXPECT_TRUE(screen.at(2, 1).plain());

    EXPECT_EQ(screen.textAt(10, 5, 2), "hi");
    EXPECT_EQ(screen.find("hi"), (Position{10, 5}));
    EXPECT_EQ(screen.at(11, 5).bg, Colour::palette(4));
    EXPECT_TRUE(screen.at(11, 5).bold);
    EXPECT_TRUE(screen.at(12, 5).plain());

    EXPECT_EQ(screen.at(3, 7).fg, Colour::indexed(196));
    // A bright colour and the same number from the 256 are told apart.
    EXPECT_EQ(screen.at(4, 7).fg, Colour::palette(9));
    EXPECT_EQ(screen.at(4, 7).bg, Colour::palette(12));
    EXPECT_EQ(screen.at(5, 7).fg, Colour::indexed(9));
    EXPECT_TRUE(screen.at(5, 7).bg.isDefault());
    EXPECT_TRUE(screen.at(6, 7).plain());
    EXPECT_EQ(screen.at(1, 9).ch, "\xe4\xb8\xad");
    EXPECT_TRUE(screen.at(2, 9).continuation);
    EXPECT_EQ(screen.at(3, 9).ch, "z");
    EXPECT_EQ(screen.at(80, 25).ch, "!");
    // The cursor stays in the last column after writing there.
    EXPECT_EQ(screen.cursor.row, 25);
    EXPECT_EQ(screen.rowText(2), "");
}

TEST(TmuxSession, ExitStatusAndSignalDeathAreRecorded) {
    struct Case {
        const char* script;
        int status;
        std::optional<int> code;
        std::optional<int> signal;
    } const cases[] = {
        {"exit 0", 0, 0, std::nullopt},
        {"exit 3", 3, 3, std::nullopt},
        {"kill -TERM $$", 128 + SIGTERM, std::nullopt, SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL, std::nullopt, SIGKILL},
    };
    for (const Case& c : cases) {
        TmuxSession s(sh(c.script));
        ASSERT_TRUE(s.waitForExit()) << c.script;
        EXPECT_EQ(s.exitStatus(), c.status) << c.script;
        EXPECT_EQ(s.exitCode(), c.code) << c.script;
        EXPECT_EQ(s.exitSignal(), c.signal) << c.script;
    }
}

TEST(TmuxSession, WaitsFailWithTheScreenInTheMessage) {
    TmuxSession s(showThenWait("'nothing to see'"));
    ASSERT_TRUE(s.waitFor("nothing"));
    const testing::AssertionResult text = s.waitFor("something", e2e::Duration(100));
    EXPECT_FALSE(text);
    EXPECT_NE(std::string(text.message()).find("  1 |nothing to see "), std::string::npos)
        << text.message();
    EXPECT_FALSE(s.hasExited());
    const testing::AssertionResult exit = s.waitForExit(e2e::Duration(100));
    EXPECT_FALSE(exit);
    EXPECT_NE(std::string(exit.message()).find("nothing to see"), std::string::npos);
}

TEST(TmuxSession, SttyIsRecordedBeforeAndAfterTheProgram) {
    {
        TmuxSession s(sh("exit 0"));
        ASSERT_TRUE(s.waitForExit());
        ASSERT_TRUE(s.sttyBefore());
        EXPECT_NE(s.sttyBefore()->find(':'), std::string::npos) << *s.sttyBefore();
        EXPECT_EQ(s.sttyAfter(), s.sttyBefore());
        EXPECT_EQ(s.sttyNow(), s.sttyBefore());
    }
    {
        // A program that leaves the terminal changed is caught, also from outside while it
        // runs.
        TmuxSession s(sh("stty -echo -icanon; echo changed; read x"));
        ASSERT_TRUE(s.waitFor("changed"));
        ASSERT_TRUE(s.sttyNow());
        EXPECT_NE(s.sttyNow(), s.sttyBefore());
        s.sendKeys({"q", "Enter"});
        ASSERT_TRUE(s.waitForExit());
        ASSERT_TRUE(s.sttyAfter());
        EXPECT_NE(s.sttyAfter(), s.sttyBefore());
        EXPECT_EQ(s.sttyAfter(), s.sttyNow());
    }
}

TEST(TmuxSession, TextAndKeysArrive) {
    TmuxSession s(sh("read line; echo \"got:$line\"; read x"));
    s.sendText("a b;c 'q' \"$x\";");
    s.sendKey("Enter");
    ASSERT_TRUE(s.waitFor("got:a b;c 'q' \"$x\";"));
}

TEST(TmuxSession, NamedKeysArriveAsTheTerminalsBytes) {
    TmuxSession s(
        sh("stty raw -echo; printf 'ready\\r\\n'; head -c 8 | od -An -tx1; stty sane; "
           "read x"));
    ASSERT_TRUE(s.waitFor("ready"));
    s.sendKeys({"Left", "Escape", "C-c", "Enter", "a", "BSpace"});
    ASSERT_TRUE(s.waitFor("1b 5b 44 1b 03 0d 61 7f"));
}

TEST(TmuxSession, ABurstOfKeysArrivesWholeAndInOrder) {
    TmuxSession s(sh("stty -echo; echo ready; read line; echo \"${#line}:$line\"; read x"));
    ASSERT_TRUE(s.waitFor("ready"));
    std::vector<std::string> keys;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        keys.push_back(std::string(1, static_cast<char>('a' + i % 26)));
        expected += keys.back();
    }
    keys.push_back("Enter");
    s.sendKeys(keys);
    ASSERT_TRUE(s.waitFor("300:" + expected.substr(0, 40)));
    // The line wraps at 80 columns; all of it is there, in order.
    std::string shown;
    for (int row = 2; row <= 5; ++row) {
        shown += s.lastScreen().rowText(row);
    }
    EXPECT_EQ(shown, "300:" + expected);
}

TEST(TmuxSession, KeyboardSignalsReachTheProgramAndTheWrapperOutlivesThem) {
    {
        TmuxSession s({"sleep", "30"});
        ASSERT_GT(s.pid(), 0);
        s.sendKey("C-c");
        ASSERT_TRUE(s.waitForExit());
        EXPECT_EQ(s.exitSignal(), SIGINT);
        EXPECT_EQ(s.sttyAfter(), s.sttyBefore());
    }
    {
        TmuxSession s({"sleep", "30"});
        ASSERT_GT(s.pid(), 0);
        s.sendKey("C-z");
        ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
        EXPECT_FALSE(s.hasExited());
        ASSERT_TRUE(s.signal(SIGCONT));
        ASSERT_TRUE(e2e::waitUntil([&] { return !s.isStopped(); }));
        s.sendKey("C-\\");
        ASSERT_TRUE(s.waitForExit());
        EXPECT_EQ(s.exitSignal(), SIGQUIT);
    }
}

TEST(TmuxSession, SignalGoesToTheProgramWhosePidIsKnown) {
    TmuxSession s(sh("echo \"pid:$$\"; exec sleep 30"));
    ASSERT_TRUE(s.waitFor("pid:"));
    EXPECT_EQ(s.lastScreen().rowText(1), "pid:" + std::to_string(s.pid()));
    EXPECT_TRUE(e2e::processAlive(s.pid()));
    ASSERT_TRUE(s.signal(SIGTERM));
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), SIGTERM);
}

TEST(TmuxSession, ResizeChangesTheTerminalAndSignalsTheProgram) {
    TmuxSession s(
        sh("trap 'echo winch; stty size' WINCH; echo ready; "
           "while :; do sleep 0.02; done"));
    ASSERT_TRUE(s.waitFor("ready"));
    s.resize(100, 30);
    ASSERT_TRUE(s.waitFor("30 100"));
    EXPECT_TRUE(s.lastScreen().contains("winch"));
    EXPECT_EQ(s.lastScreen().width(), 100);
    EXPECT_EQ(s.lastScreen().height(), 30);
    s.resize(40, 10);
    ASSERT_TRUE(s.waitFor("10 40"));
    EXPECT_EQ(s.capture().width(), 40);
}

TEST(TmuxSession, KillingTheServerHangsUpOnTheProgram) {
    TmuxSession s(sh("trap 'exit 9' HUP; echo ready; while :; do sleep 0.02; done"));
    ASSERT_TRUE(s.waitFor("ready"));
    s.killServer();
    EXPECT_FALSE(s.serverAlive());
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 9);
    // The terminal is gone, so there was none to read the modes of.
    EXPECT_TRUE(s.sttyBefore());
    EXPECT_FALSE(s.sttyAfter());
    EXPECT_THROW(s.capture(), std::runtime_error);
    EXPECT_FALSE(s.waitFor("ready"));
}

TEST(TmuxSession, AStoppedProgramIsHungUpOnToo) {
    TmuxSession s({"sleep", "30"});
    ASSERT_GT(s.pid(), 0);
    s.sendKey("C-z");
    ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
    s.killServer();
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), SIGHUP);
}

TEST(TmuxSession, TheLastPictureStaysUntilTheShellMarkerIsAskedFor) {
    {
        TmuxSession s(sh("printf '\\033[3;5H\\033[31mred\\033[0m'"));
        ASSERT_TRUE(s.waitForExit());
        const Screen last = s.capture();
        EXPECT_EQ(last.find("red"), (Position{5, 3}));
        EXPECT_FALSE(last.contains(TmuxSession::kShellMarker));
        EXPECT_TRUE(s.shellOutputInDefaultColours());
        // The marker stands where the program left the cursor, as a prompt would.
        EXPECT_EQ(s.lastScreen().find(TmuxSession::kShellMarker), (Position{8, 3}))
            << s.lastScreen().dump();
        EXPECT_EQ(s.lastScreen().at(5, 3).fg, Colour::palette(1));
    }
    {
        // A program that leaves its colour set: the shell's text would come out red.
        TmuxSession s(sh("printf '\\033[31mred'"));
        const testing::AssertionResult plain = s.shellOutputInDefaultColours();
        EXPECT_FALSE(plain);
        EXPECT_NE(std::string(plain.message()).find("fg=palette 1"), std::string::npos)
            << plain.message();
    }
}

TEST(TmuxSession, StandardOutputCanGoToAFile) {
    SessionOptions options;
    options.stdoutToFile = true;
    TmuxSession s(sh("echo to-file; printf '\\033[31mcolour\\n'; echo to-terminal >&2; read x"),
                  options);
    ASSERT_TRUE(s.waitFor("to-terminal"));
    EXPECT_FALSE(s.lastScreen().contains("to-file"));
    s.sendKey("Enter");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.stdoutText(), "to-file\n\033[31mcolour\n");
    EXPECT_EQ(s.stderrText(), "");
}

TEST(TmuxSession, SessionsAreApartAndLeaveNothingBehind) {
    std::string dir;
    pid_t program = -1;
    pid_t server = -1;
    {
        TmuxSession one(sh("read x; echo \"one:$x\"; read y"));
        TmuxSession two(sh("read x; echo \"two:$x\"; read y"));
        EXPECT_NE(one.directory(), two.directory());
        EXPECT_NE(one.paneTty(), two.paneTty());
        one.sendKeys({"a", "Enter"});
        two.sendKeys({"b", "Enter"});
        ASSERT_TRUE(one.waitFor("one:a"));
        ASSERT_TRUE(two.waitFor("two:b"));
        EXPECT_FALSE(one.lastScreen().contains("two"));
        EXPECT_FALSE(two.lastScreen().contains("one"));

        dir = one.directory();
        program = one.pid();
        server = std::stoi(one.tmux({"display-message", "-p", "#{pid}"}));
        ASSERT_TRUE(std::filesystem::exists(dir + "/tmux.sock"));
        ASSERT_TRUE(e2e::processAlive(program));
        ASSERT_TRUE(e2e::processAlive(server));
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_TRUE(e2e::waitUntil([&] { return !e2e::processAlive(program); }));
    EXPECT_TRUE(e2e::waitUntil([&] { return !e2e::processAlive(server); }));
}

TEST(RunWithoutTerminal, HasNoTerminalAndCollectsBothStreams) {
    const e2e::DetachedRun r = e2e::runWithoutTerminal(
        sh("echo out; echo err >&2; if (exec 3</dev/tty) 2>/dev/null; then echo tty; fi; "
           "[ -t 0 ] || echo \"no terminal, LANG=$LANG\"; exit 4"));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "out\nno terminal, LANG=C.UTF-8\n");
    EXPECT_EQ(r.err, "err\n");
}

TEST(RunWithoutTerminal, AProgramThatHangsIsKilledAtTheTimeout) {
    const e2e::DetachedRun r = e2e::runWithoutTerminal(sh("sleep 30 & wait"), e2e::Duration(100));
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, 128 + SIGKILL);
}
