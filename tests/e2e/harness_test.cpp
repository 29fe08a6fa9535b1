// The end-to-end harness itself, on small sh programs: what it reads off the screen, what
// it types, and what it records about the program's run.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "terminal.h"
#include "tmux_session.h"

using e2e::SessionOptions;
using e2e::TmuxSession;
using term::Cell;
using term::Colour;
using term::Position;
using term::Screen;

namespace {

// The script travels as one argument, so its quotes and dollar signs are for this sh alone to
// interpret, and `$$` in it is the pid of the sh started here.
std::vector<std::string> sh(const std::string& script) {
    return {"sh", "-c", script};
}

// A program that shows something and then waits for a line, so the screen holds still.
std::vector<std::string> showThenWait(const std::string& printfArgs) {
    // The arguments are pasted into the script as they stand, so a caller brings its own single
    // quotes around anything the shell would otherwise split or expand.
    return sh("printf " + printfArgs + "; read x");
}

}  // namespace

// --- a real terminal ---------------------------------------------------------------------

TEST(TmuxSession, TheTerminalIsSetUpAsTheTestsExpect) {
    // `${LC_ALL-none}` gives "none" only when the variable is unset; set but empty it would print
    // nothing. `stty size` comes last and prints rows before columns, so once "25 80" shows, the
    // lines above it are there too.
    TmuxSession s(
        sh("echo \"LANG=$LANG LC_ALL=${LC_ALL-none} TERM=$TERM\"; pwd; stty size; read x"));
    ASSERT_TRUE(s.waitFor("25 80"));
    const Screen screen = s.capture();
    EXPECT_EQ(screen.width(), 80);
    EXPECT_EQ(screen.height(), 25);
    // rfind with position 0 can only match at the start, which makes this a test for a prefix. The
    // value of TERM is left open, and the next check only asks that it is not empty.
    EXPECT_EQ(screen.rowText(1).rfind("LANG=C.UTF-8 LC_ALL=none TERM=", 0), 0u) << screen.dump();
    EXPECT_NE(screen.rowText(1), "LANG=C.UTF-8 LC_ALL=none TERM=");
    // The program starts in the session's own directory.
    EXPECT_EQ(screen.rowText(2), s.directory());
    EXPECT_EQ(s.tmux({"show-options", "-g", "-v", "escape-time"}), "0\n");
}

TEST(TmuxSession, EnvironmentAndSizeCanBeChosen) {
    // The locale the tests run in must not leak into the program.
    setenv("LC_ALL", "C.UTF-8", 1);
    // LC_ALL has to be in this process's environment while the session is constructed, or the
    // "[none]" expected below would prove nothing about leaking.
    SessionOptions options;
    options.width = 63;
    options.height = 24;
    options.lang = "C";
    // Quotes, a dollar sign and a semicolon must all arrive as plain characters: `$HOME` stays
    // unexpanded in the value, although HOME is unset for the program as well.
    options.env = {"GREETING=it's a \"test\" $HOME;"};
    options.unsetEnv = {"HOME"};
    TmuxSession s(sh("echo \"[$LANG] [${LC_ALL-none}] [$GREETING] [${HOME-none}]\"; stty size; "
                     "read x"),
                  options);
    // Removed before the first ASSERT, which returns from the test when it fails and would leave
    // LC_ALL set for the tests that follow in this process.
    unsetenv("LC_ALL");
    ASSERT_TRUE(s.waitFor("24 63"));
    EXPECT_EQ(s.lastScreen().rowText(1), "[C] [none] [it's a \"test\" $HOME;] [none]");
    EXPECT_EQ(s.lastScreen().width(), 63);
}

TEST(TmuxSession, ColoursAndTextLandInTheirCells) {
    // Escape sequences give the row first, while at(), textAt() and Position take the column
    // first: `\033[5;10H` is Position{10, 5}. The "!" is written last, so waiting for it means
    // everything before it has been drawn.
    TmuxSession s(showThenWait(
        "'\\033[92mX\\033[0m\\033[5;10H\\033[1;44mhi\\033[0m\\033[7;3H\\033[38;5;196mR\\033[0m"
        "\\033[91;104mP\\033[38;5;9;49mI\\033[0m"
        "\\033[9;1H\\344\\270\\255z\\033[25;80H!'"));
    ASSERT_TRUE(s.waitFor("!"));
    const Screen screen = s.capture();
    EXPECT_EQ(screen.at(1, 1).ch, "X");
    // SGR 90 to 97 are the bright colours, palette entries 8 to 15, so 92 becomes 10. In the same
    // way 44 below is background 4, and 91 and 104 are 9 and 12.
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
    // A bright colour and the same number from the 256 are told apart. (tmux before 3.2
    // captures a bright background as a reset: that cell can't be read there.)
    if (e2e::tmuxVersion() >= 302) {
        EXPECT_EQ(screen.at(4, 7).fg, Colour::palette(9));
        EXPECT_EQ(screen.at(4, 7).bg, Colour::palette(12));
    }
    // `38;5;9` must stay an index into the 256 colours and not turn into the bright red of the
    // cell before it. The 49 in the same sequence takes away the background that 104 had set.
    EXPECT_EQ(screen.at(5, 7).fg, Colour::indexed(9));
    EXPECT_TRUE(screen.at(5, 7).bg.isDefault());
    EXPECT_TRUE(screen.at(6, 7).plain());
    // The character is two columns wide: it stands in column 1, column 2 only continues it, and
    // the "z" after it lands in column 3.
    EXPECT_EQ(screen.at(1, 9).ch, "\xe4\xb8\xad");
    EXPECT_TRUE(screen.at(2, 9).continuation);
    EXPECT_EQ(screen.at(3, 9).ch, "z");
    EXPECT_EQ(screen.at(80, 25).ch, "!");
    // The cursor stays in the last column after writing there.
    EXPECT_EQ(screen.cursor, (Position{80, 25}));
    // Nothing was written to this row, and its blank cells do not come back as spaces.
    EXPECT_EQ(screen.rowText(2), "");
}

// --- the terminal in memory, against tmux --------------------------------------------

struct RawCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    // The cases fill this from string literals, so a zero byte inside one would cut the input
    // short there.
    std::string bytes;
    bool brightBackgrounds = false;  // SGR 100-107 among the bytes
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the struct as raw bytes.
void PrintTo(const RawCase& c, std::ostream* out) {
    *out << c.name;
}

// Where two screens differ: "" when they have the same size, the same cells (character,
// colours, attributes, width) and the cursor in the same place, shown or hidden alike.
std::string difference(const Screen& shown, const Screen& expected) {
    // The size comes first because the loops run to the limits of `shown` and read the same
    // positions from `expected`.
    if (shown.width() != expected.width() || shown.height() != expected.height()) {
        return "the size";
    }
    for (int row = 1; row <= shown.height(); ++row) {
        for (int column = 1; column <= shown.width(); ++column) {
            // The first differing cell ends the search, row by row from the top left, so the
            // message names one cell even when many differ.
            if (shown.at(column, row) != expected.at(column, row)) {
                std::ostringstream out;
                out << "cell " << Position{column, row} << ": tmux " << shown.at(column, row)
                    << ", ours " << expected.at(column, row);
                return out.str();
            }
        }
    }
    if (shown.cursor != expected.cursor || shown.cursorVisible != expected.cursorVisible) {
        std::ostringstream out;
        out << "the cursor: tmux " << shown.cursor << (shown.cursorVisible ? "" : " hidden")
            << ", ours " << expected.cursor << (expected.cursorVisible ? "" : " hidden");
        return out.str();
    }
    // The empty string doubles as "equal": the wait in CapturedPane polls until it gets one, and
    // any other result is ready to print as the reason for the failure.
    return "";
}

// Adds nothing to the fixture; TEST_P needs a class that carries the RawCase.
class CapturedPane : public ::testing::TestWithParam<RawCase> {};

// The bytes written to a pane, captured by tmux and read back, make the screen the terminal
// in memory makes of the same bytes sent to it raw: cell for cell, and the cursor.
TEST_P(CapturedPane, ShowsWhatTheSameBytesSentRawShow) {
    if (GetParam().brightBackgrounds && e2e::tmuxVersion() < 302) {
        GTEST_SKIP() << "tmux before 3.2 captures a bright background as a reset";
    }
    // The program waits for the bytes to be there in full, then writes them at once.
    TmuxSession s(sh("until [ -e bytes ]; do sleep 0.01; done; cat bytes; read x"));
    {
        // The inner block closes the stream, and so flushes it, before the rename. Binary mode
        // keeps the bytes as they are in the case.
        std::ofstream file(s.directory() + "/bytes.part", std::ios::binary);
        file << GetParam().bytes;
    }
    // A rename within one directory is a single step, so the script's `[ -e bytes ]` never sees a
    // half-written file under the awaited name.
    std::filesystem::rename(s.directory() + "/bytes.part", s.directory() + "/bytes");

    // Must be the size of the session's pane, 80 by 25 here, or difference() would stop at "the
    // size" for every case.
    term::Terminal raw(80, 25);
    raw.setNewlineReturns(true);  // the pane's terminal turns a line feed into both
    raw.feed(GetParam().bytes);
    ASSERT_TRUE(raw.faults().empty()) << raw.faults().front();
    // A reference into `raw`, which therefore has to live until the last comparison below.
    const Screen& expected = raw.screen();
    // tmux may have taken in only part of the bytes at the first look, so the comparison is
    // repeated on new captures until nothing differs or the time is up.
    ASSERT_TRUE(s.waitFor([&](const Screen& now) { return difference(now, expected).empty(); },
                          "the screen the bytes make"))
        << difference(s.lastScreen(), expected) << "\nours:\n"
        << expected.dump();
}

// Some literals are split in mid-text because a hex escape swallows every hex digit after it:
// "\x1b" followed by "D" in one literal would read as \x1bD. In TheLastColumn, "abcdef" from
// column 75 ends exactly in column 80, with the wrap still pending; after the "W" in row 14 the
// carriage return cancels that wrap, so "+" lands in row 15 and not in row 16.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CapturedPane,
    ::testing::Values(
        RawCase{"Colours",
                "\x1b[92mG\x1b[39m \x1b[41mr\x1b[49m\x1b[38;5;200mI\x1b[48;5;17mJ\x1b[1m\x1b[31mB"
                "\nC\x1b[0m\x1b[39m\x1b[49md\x1b[38:2::255:128:0mT\x1b[38;2;1;2;3mU\x1b[0m"
                "\x1b[7;103mv\x1b[0m\x1b[2;3;4;9mw\x1b[22;23;24;29mx\x1b[0m\x1b[91;104mP"
                "\x1b[38;5;9;49mI\x1b[0m\x1b[4;1H\x1b[1;92mbold green\x1b[0;96mcyan\x1b[m",
                true},
        RawCase{"CursorMoves",
                "\x1b[5;10Hx\x1b[2Ay\x1b[3Bz\x1b[4Cw\x1b[6Dv\x1b[20Gu\x1b[12dt\x1b[3;70fs"
                "\x1b[2Er\x1b[Fq\x1b[30`p\x1b[99;99Ho\x1b[1;1H\x1b[Dn\x1b[Am\rl\bk"},
        RawCase{"Erases",
                "\x1b[1;1Habcdefghij\x1b[1;4H\x1b[K\x1b[2;1Hline two is long\x1b[2;6H\x1b[1K"
                "\x1b[3;1Hxxxxxxxx\x1b[3;3H\x1b[2X\x1b[5;1H1234567890\x1b[6;1H0987654321"
                "\x1b[7;1Hlast\x1b[6;5H\x1b[J\x1b[9;1Hkept"},
        RawCase{"WhatATerminalLibrarySends",
                "\x1b[1;1H12345\x1b[1;2H\x1b[2P\x1b[2;1H12345\x1b[2;2H\x1b[2@\x1b[3;1Ha\x1b[4b"
                "\x1b[5;1Hrow5\x1b[6;1Hrow6\x1b[7;1Hrow7\x1b[6;3H\x1b[L\x1b[9;1Hrow9"
                "\x1b[10;1Hrow10\x1b[9;1H\x1b[M\x1b(B\x1b[?25l"},
        RawCase{"WideCharactersAndMarks",
                "a\xe4\xb8\xad"
                "b\xe2\x86\x90 x\ne\xcc\x81!\x1b[1;2Hq\x1b[3;79H\xe4\xb8\xad\xe4\xb8\xad"},
        RawCase{"TheLastColumn",
                "\x1b[10;75Habcdef\x1b[12;80HX\x1b[13;80HY\bZ\x1b[14;80HW\r\n+\x1b[25;80H!"},
        RawCase{"Scrolling",
                "top\x1b[25;1Hbottom\nnew\x1b[1;1H\x1bMabove\x1b[25;1H\x1b"
                "Dindexed\tT"}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

// The check that a program left the terminal as it found it says what it did not.
TEST(TmuxSession, HandedBackSaysWhatWasNotAsFound) {
    const struct {
        const char* script;
        const char* complaint;  // in the failure message; none: handed back
    } cases[] = {
        {"printf 'done\\n'", nullptr},
        {"stty -echo; printf 'done\\n'", "modes"},
        {"printf '\\033[?25ldone\\n'", "the cursor is hidden"},
        {"printf '\\033[31mdone\\n'", "fg=palette 1"},
    };
    // Each script gets a session of its own, since what one leaves changed in the terminal would
    // count against the next.
    for (const auto& c : cases) {
        TmuxSession s(sh(c.script));
        ASSERT_TRUE(s.waitForExit()) << c.script;
        const testing::AssertionResult back = s.handedBack();
        // The complaint is looked for as a part of the message, so the right thing must be named,
        // not just some failure reported.
        if (c.complaint == nullptr) {
            EXPECT_TRUE(back) << c.script;
        } else {
            EXPECT_FALSE(back) << c.script;
            EXPECT_NE(std::string(back.message()).find(c.complaint), std::string::npos)
                << c.script << ": " << back.message();
        }
    }
}

// The status follows the shell's convention: an exit code as it is, or 128 plus the signal's
// number, so SIGTERM (15) gives 143 and SIGKILL (9) gives 137. Code and signal exclude each other,
// and the one that does not apply is nullopt.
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
    // The program is waiting in `read`, so this text can never come and the wait has to run into
    // its limit.
    const testing::AssertionResult text = s.waitFor("something", e2e::Duration(100));
    EXPECT_FALSE(text);
    // The message holds the screen as numbered rows: row 1, a bar, then the row's text.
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
        // Two empty optionals compare equal, so without this the comparisons below could pass with
        // nothing recorded. It also guards the dereference in the next line.
        ASSERT_TRUE(s.sttyBefore());
        EXPECT_NE(s.sttyBefore()->find(':'), std::string::npos) << *s.sttyBefore();
        EXPECT_EQ(s.sttyAfter(), s.sttyBefore());
        EXPECT_EQ(s.sttyNow(), s.sttyBefore());
    }
    {
        // A program that leaves the terminal changed is caught, also from outside while it
        // runs.
        TmuxSession s(sh("stty -echo -icanon; echo changed; read x"));
        // The script echoes this after its `stty`, so once it shows the modes have been changed.
        ASSERT_TRUE(s.waitFor("changed"));
        // An empty optional would also differ from sttyBefore() and let the next check pass for
        // the wrong reason.
        ASSERT_TRUE(s.sttyNow());
        EXPECT_NE(s.sttyNow(), s.sttyBefore());
        // Only echo and line editing are off, so the carriage return of Enter is still turned into
        // the newline that ends `read`.
        s.sendKeys({"q", "Enter"});
        ASSERT_TRUE(s.waitForExit());
        ASSERT_TRUE(s.sttyAfter());
        EXPECT_NE(s.sttyAfter(), s.sttyBefore());
        // Nothing puts the modes back after the program, so a reading taken now still agrees with
        // the one recorded at its end.
        EXPECT_EQ(s.sttyAfter(), s.sttyNow());
    }
}

TEST(TmuxSession, TextAndKeysArrive) {
    TmuxSession s(sh("read line; echo \"got:$line\"; read x"));
    // Spaces, quotes, `$x` and above all the semicolon at the end, which tmux takes as a command
    // separator in its own arguments, must reach the program as typed. There is no wait
    // beforehand: the terminal keeps the line until `read` takes it.
    s.sendText("a b;c 'q' \"$x\";");
    s.sendKey("Enter");
    // The terminal echoes the typed line as well; the "got:" tells the program's answer from that
    // echo.
    ASSERT_TRUE(s.waitFor("got:a b;c 'q' \"$x\";"));
}

TEST(TmuxSession, NamedKeysArriveAsTheTerminalsBytes) {
    // Raw mode makes C-c a byte instead of a signal and keeps Enter as 0d. It also stops output
    // translation, hence the explicit `\r\n`. `head` ends after exactly eight bytes, so the keys
    // sent must add up to that.
    TmuxSession s(
        sh("stty raw -echo; printf 'ready\\r\\n'; head -c 8 | od -An -tx1; stty sane; "
           "read x"));
    ASSERT_TRUE(s.waitFor("ready"));
    s.sendKeys({"Left", "Escape", "C-c", "Enter", "a", "BSpace"});
    // Left is the three bytes 1b 5b 44, and the other five keys are one byte each: 1b, 03, 0d, 61
    // and 7f, eight in all.
    ASSERT_TRUE(s.waitFor("1b 5b 44 1b 03 0d 61 7f"));
}

TEST(TmuxSession, ABurstOfKeysArrivesWholeAndInOrder) {
    TmuxSession s(sh("stty -echo; echo ready; read line; echo \"${#line}:$line\"; read x"));
    // Echo is off by the time "ready" shows, so none of the keys appear on the screen themselves
    // and the rows below hold only the answer.
    ASSERT_TRUE(s.waitFor("ready"));
    std::vector<std::string> keys;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        // The letters run through the alphabet again and again, so a lost or swapped key shifts
        // the pattern and shows up in the comparison, besides changing the length.
        keys.push_back(std::string(1, static_cast<char>('a' + i % 26)));
        expected += keys.back();
    }
    keys.push_back("Enter");
    s.sendKeys(keys);
    // Only the start is waited for, because these 44 characters fit into one row of 80 while the
    // whole answer does not.
    ASSERT_TRUE(s.waitFor("300:" + expected.substr(0, 40)));
    // The line wraps at 80 columns; all of it is there, in order.
    std::string shown;
    // Row 1 holds "ready". The answer is 4 + 300 = 304 characters, three full rows of 80 and 64
    // more, which makes rows 2 to 5.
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
        // The key is turned into SIGTSTP by the terminal, and the stop takes effect some time
        // after sendKey() returns, so the state is polled.
        ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
        EXPECT_FALSE(s.hasExited());
        // A stopped process does not act on SIGQUIT until it is continued, so this has to come
        // before the last key.
        ASSERT_TRUE(s.signal(SIGCONT));
        ASSERT_TRUE(e2e::waitUntil([&] { return !s.isStopped(); }));
        s.sendKey("C-\\");
        ASSERT_TRUE(s.waitForExit());
        EXPECT_EQ(s.exitSignal(), SIGQUIT);
    }
}

TEST(TmuxSession, SignalGoesToTheProgramWhosePidIsKnown) {
    // `exec` puts sleep in the place of the shell under the same pid, so the number printed by
    // `$$` is also the pid of the program that the signal ends.
    TmuxSession s(sh("echo \"pid:$$\"; exec sleep 30"));
    ASSERT_TRUE(s.waitFor("pid:"));
    EXPECT_EQ(s.lastScreen().rowText(1), "pid:" + std::to_string(s.pid()));
    EXPECT_TRUE(e2e::processAlive(s.pid()));
    ASSERT_TRUE(s.signal(SIGTERM));
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), SIGTERM);
}

TEST(TmuxSession, ResizeChangesTheTerminalAndSignalsTheProgram) {
    // A shell runs a trap only after its current command has ended; the short sleeps keep that
    // delay small.
    TmuxSession s(
        sh("trap 'echo winch; stty size' WINCH; echo ready; "
           "while :; do sleep 0.02; done"));
    ASSERT_TRUE(s.waitFor("ready"));
    s.resize(100, 30);
    // resize() takes width and height, `stty size` prints rows first: 100 by 30 reads "30 100".
    ASSERT_TRUE(s.waitFor("30 100"));
    EXPECT_TRUE(s.lastScreen().contains("winch"));
    EXPECT_EQ(s.lastScreen().width(), 100);
    EXPECT_EQ(s.lastScreen().height(), 30);
    s.resize(40, 10);
    ASSERT_TRUE(s.waitFor("10 40"));
    EXPECT_EQ(s.capture().width(), 40);
}

TEST(TmuxSession, KillingTheServerHangsUpOnTheProgram) {
    // The trap turns the hang-up into exit code 9, which shows that SIGHUP arrived and that the
    // program could still finish in its own way.
    TmuxSession s(sh("trap 'exit 9' HUP; echo ready; while :; do sleep 0.02; done"));
    ASSERT_TRUE(s.waitFor("ready"));
    s.killServer();
    EXPECT_FALSE(s.serverAlive());
    // The end of the program is still recorded with the server gone, so the record cannot depend
    // on tmux.
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 9);
    // The terminal is gone, so there was none to read the modes of.
    EXPECT_TRUE(s.sttyBefore());
    EXPECT_FALSE(s.sttyAfter());
    // With no server, capture() throws, while waitFor() reports an ordinary failure that a test
    // can print.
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
    // A stopped process acts on SIGHUP only once it runs again, so this death shows that it was
    // both hung up on and continued.
    EXPECT_EQ(s.exitSignal(), SIGHUP);
}

TEST(TmuxSession, TheLastPictureStaysUntilTheShellMarkerIsAskedFor) {
    {
        TmuxSession s(sh("printf '\\033[3;5H\\033[31mred\\033[0m'"));
        ASSERT_TRUE(s.waitForExit());
        // Must be taken before shellOutputInDefaultColours(), which puts the marker on the screen.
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
    // The file gets the program's bytes untouched: the colour sequence is still in them, and the
    // line feeds have no carriage return added, as no terminal is in between.
    EXPECT_EQ(s.stdoutText(), "to-file\n\033[31mcolour\n");
    // Only standard output was redirected; what went to standard error is on the screen and not
    // collected here.
    EXPECT_EQ(s.stderrText(), "");
}

TEST(TmuxSession, SessionsAreApartAndLeaveNothingBehind) {
    // Declared outside the block so that they outlive the sessions and can be checked after both
    // destructors have run.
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
        // `#{pid}` is the tmux server's own pid; stoi stops at the newline that follows it.
        server = std::stoi(one.tmux({"display-message", "-p", "#{pid}"}));
        // The socket and both processes are checked while the session lives, or their absence
        // afterwards would prove nothing.
        ASSERT_TRUE(std::filesystem::exists(dir + "/tmux.sock"));
        ASSERT_TRUE(e2e::processAlive(program));
        ASSERT_TRUE(e2e::processAlive(server));
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
    // Processes end a moment after they are told to, so this is polled, whereas the directory must
    // be gone as soon as the destructor returns.
    EXPECT_TRUE(e2e::waitUntil([&] { return !e2e::processAlive(program); }));
    EXPECT_TRUE(e2e::waitUntil([&] { return !e2e::processAlive(server); }));
}

TEST(RunWithoutTerminal, HasNoTerminalAndCollectsBothStreams) {
    // Opening /dev/tty succeeds only with a controlling terminal. The attempt sits in a subshell
    // because a failed redirection on `exec` ends the shell that tries it, and the rest of the
    // script must still run.
    const e2e::DetachedRun r = e2e::runWithoutTerminal(
        sh("echo out; echo err >&2; if (exec 3</dev/tty) 2>/dev/null; then echo tty; fi; "
           "[ -t 0 ] || echo \"no terminal, LANG=$LANG\"; exit 4"));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "out\nno terminal, LANG=C.UTF-8\n");
    EXPECT_EQ(r.err, "err\n");
}

TEST(RunWithoutTerminal, AProgramThatHangsIsKilledAtTheTimeout) {
    // The sleep is a child of the sh and shares its output, so the run has to end at the limit
    // even though a second process is involved. SIGKILL is 9, so the status is 137.
    const e2e::DetachedRun r = e2e::runWithoutTerminal(sh("sleep 30 & wait"), e2e::Duration(100));
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, 128 + SIGKILL);
}

// The linters' remarks sorted as the lint tests judge them: lintian's and appstreamcli's
// lines of each level, a warning of an older tool, and lines that are no remark.
TEST(LintRemarks, ErrorsAndWarningsFailTheRestIsReported) {
    const std::string output =
        "E: blockfall: binary-without-manpage usr/games/blockfall\n"
        "W: blockfall source: out-of-date-standards-version 4.6.2 (current is 4.7.2)\n"
        "W: blockfall source: newer-standards-version 4.7.2 (current is 4.6.2)\n"
        "I: blockfall: hardening-no-fortify-functions usr/games/blockfall\n"
        "P: blockfall source: no-homepage-field\n"
        "X: blockfall source: very-long-line-length-in-source-file\n"
        "N: 1 tag overridden (1 info)\n"
        "W: org.example.blockfall:12: url-homepage-missing\n"
        "I: org.example.blockfall:8: unknown-tag developer\n"
        "\n"
        "Validation was successful: infos: 1\n"
        "Warning: not a remark\n";
    // The named tag moves one of the three "W:" lines from the failing to the reported ones. The
    // blank line, the "Validation" line and "Warning:", which has no colon right after its first
    // letter, end up in neither.
    const e2e::LintRemarks remarks = e2e::lintRemarks(output, {"newer-standards-version"});
    // The remarks come out whole and in the order of the input, each with its newline, so the
    // texts can be compared as they are.
    EXPECT_EQ(remarks.failing,
              "E: blockfall: binary-without-manpage usr/games/blockfall\n"
              "W: blockfall source: out-of-date-standards-version 4.6.2 (current is 4.7.2)\n"
              "W: org.example.blockfall:12: url-homepage-missing\n");
    EXPECT_EQ(remarks.reported,
              "W: blockfall source: newer-standards-version 4.7.2 (current is 4.6.2)\n"
              "I: blockfall: hardening-no-fortify-functions usr/games/blockfall\n"
              "P: blockfall source: no-homepage-field\n"
              "X: blockfall source: very-long-line-length-in-source-file\n"
              "N: 1 tag overridden (1 info)\n"
              "I: org.example.blockfall:8: unknown-tag developer\n");
    // Without the older tool's tag named, its warning fails like any other.
    EXPECT_NE(e2e::lintRemarks(output).failing.find("newer-standards-version"), std::string::npos);
}
