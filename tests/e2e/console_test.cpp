// The terminal console end to end: the console demo program in a real terminal (tmux), its
// picture, the terminal modes while it runs and after it ends by every way out, standard
// output redirected, a window that changes size, and no terminal at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tmux_session.h"

using e2e::SessionOptions;
using e2e::TmuxSession;
using term::Colour;
using term::Position;
using term::Screen;

namespace {

const char kPrompt[] = "console demo: press a key";

std::vector<std::string> demo() {
    return {e2e::programPath("console_demo")};
}

// The flag words of `stty -g`: input, output, control and local modes.
struct Modes {
    unsigned long input = 0, output = 0, control = 0, local = 0;
};

Modes modesOf(const std::string& sttyG) {
    Modes m;
    std::sscanf(sttyG.c_str(), "%lx:%lx:%lx:%lx", &m.input, &m.output, &m.control, &m.local);
    return m;
}

// The demo's picture, cell by cell and colour by colour.
void expectDemoPicture(const Screen& s) {
    // The frame, in the console's starting attribute: the terminal's own colours.
    for (int x = 2; x <= 30; ++x) {
        const char* edge = x == 2 || x == 30 ? "+" : "-";
        EXPECT_EQ(s.at(x, 2).ch, edge) << x;
        EXPECT_EQ(s.at(x, 10).ch, edge) << x;
        EXPECT_TRUE(s.at(x, 2).plain()) << s.at(x, 2);
    }
    for (int y = 3; y <= 9; ++y) {
        EXPECT_EQ(s.at(2, y).ch, "|") << y;
        EXPECT_EQ(s.at(30, y).ch, "|") << y;
        EXPECT_TRUE(s.at(2, y).plain()) << s.at(2, y);
    }
    EXPECT_EQ(s.textAt(4, 4, 9), "green key");
    EXPECT_EQ(s.textAt(4, 5, 5), "12345");
    EXPECT_EQ(s.textAt(4, 6, 12), "bright white");
    // Console attributes 10 and 11 are bright green and bright cyan: the terminal's colours
    // 10 and 14. Bright white (15) is the terminal's own foreground in bold, legible on a
    // light theme too.
    const term::Style text{Colour::defaultColour(), Colour::defaultColour(), true};
    for (auto [x, y, fg] : {std::tuple{4, 4, 10}, {12, 4, 10}, {4, 5, 14}, {8, 5, 14}}) {
        EXPECT_EQ(term::styleOf(s.at(x, y)), (term::Style{Colour::palette(fg), {}, false}))
            << x << "," << y;
    }
    for (auto [x, y] : {std::pair{4, 6}, {15, 6}, {4, 7}, {10, 7}}) {
        EXPECT_EQ(term::styleOf(s.at(x, y)), text) << x << "," << y;
    }
    // Black is the terminal's own background, whatever its theme: no cell has one of its
    // own.
    for (int y = 1; y <= s.height(); ++y) {
        for (int x = 1; x <= s.width(); ++x) {
            EXPECT_TRUE(s.at(x, y).bg.isDefault()) << x << "," << y << ": " << s.at(x, y);
        }
    }
    // The two-byte arrow covers its two cells, and the text after it keeps its place.
    EXPECT_EQ(s.at(4, 7).ch, "\xE2\x86\x90");
    EXPECT_EQ(s.textAt(6, 7, 5), " left");
    // The line at row 23, written after the colour was set to 15.
    EXPECT_EQ(s.rowText(23), kPrompt);
    EXPECT_EQ(term::styleOf(s.at(1, 23)), text);
    // Nothing anywhere else.
    EXPECT_EQ(s.rowText(1), "");
    EXPECT_EQ(s.rowText(11), "");
    EXPECT_EQ(s.rowText(25), "");
}

// Another program's text over the demo's picture, as a background job would write it.
void scribbleOver(TmuxSession& s) {
    ASSERT_TRUE(s.writeToTerminal("\x1b[H\x1b[2Jscribbled over"));
    ASSERT_TRUE(s.waitFor("scribbled over"));
}

bool scribbleGone(const Screen& s) {
    return !s.contains("scribbled");
}

// The demo's whole picture painted again over the scribble, and the demo waiting for a key.
void expectRepainted(TmuxSession& s) {
    ASSERT_TRUE(s.waitFor(scribbleGone, "the picture repainted"));
    ASSERT_TRUE(s.waitFor(kPrompt));
    expectDemoPicture(s.capture());
}

}  // namespace

TEST(TerminalConsole, TheDemoPictureStandsAtItsCellsInItsColours) {
    TmuxSession s(demo());
    ASSERT_TRUE(s.waitFor(kPrompt));
    const Screen shown = s.capture();
    expectDemoPicture(shown);
    // puts ended its line: the cursor waits at column 1, row 24.
    EXPECT_EQ(shown.cursor, (Position{1, 24}));

    s.sendKey("g");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    // No alternate screen: the last picture stays, with what was written last.
    const Screen last = s.capture();
    expectDemoPicture(last);
    EXPECT_EQ(last.rowText(24), "key 103");
    EXPECT_TRUE(s.handedBack());
}

TEST(TerminalConsole, KeysAreReadUnechoedOneByOneWhileSignalKeysStillWork) {
    TmuxSession s(demo());
    ASSERT_TRUE(s.waitFor(kPrompt));
    std::optional<std::string> now = s.sttyNow();
    std::optional<std::string> before = s.sttyBefore();
    ASSERT_TRUE(now && before);
    Modes found = modesOf(*before);
    Modes playing = modesOf(*now);
    EXPECT_EQ(playing.local & (ICANON | ECHO | IEXTEN), 0u);
    EXPECT_NE(playing.local & ISIG, 0u);
    EXPECT_EQ(playing.input & (IXON | ICRNL | INLCR | IGNCR), 0u);
    // Of the output processing only NL-to-CRNL is off: a line feed is a one-byte move down.
    EXPECT_NE(found.output & ONLCR, 0u);
    EXPECT_EQ(playing.output, found.output & ~static_cast<unsigned long>(ONLCR));
    EXPECT_EQ(playing.control, found.control);
    // Enter reaches the program as 13.
    s.sendKey("Enter");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.capture().rowText(24), "key 13");
    EXPECT_TRUE(s.handedBack());
}

struct EndingCase {
    const char* name;
    int signal;
    const char* key;  // typed instead of sending the signal, when set
};

class TerminalConsoleEnding : public ::testing::TestWithParam<EndingCase> {};

// Every signal that ends the program hands the terminal back as it was found, keeps the
// last picture, and ends the program by that signal.
TEST_P(TerminalConsoleEnding, HandsTheTerminalBackAndDiesByTheSignal) {
    const EndingCase& c = GetParam();
    TmuxSession s(demo());
    ASSERT_TRUE(s.waitFor(kPrompt));
    if (c.key != nullptr) {
        s.sendKey(c.key);
    } else {
        ASSERT_TRUE(s.signal(c.signal));
    }
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), c.signal);
    expectDemoPicture(s.capture());
    EXPECT_TRUE(s.handedBack());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminalConsoleEnding,
    ::testing::Values(
        EndingCase{"CtrlC", SIGINT, "C-c"}, EndingCase{"Sigint", SIGINT, nullptr},
        EndingCase{"Sigterm", SIGTERM, nullptr}, EndingCase{"Sighup", SIGHUP, nullptr},
        EndingCase{"CtrlBackslash", SIGQUIT, "C-\\"}, EndingCase{"Sigpipe", SIGPIPE, nullptr},
        EndingCase{"Sigabrt", SIGABRT, nullptr},
        // Faults: the terminal is restored with async-signal-safe calls.
        EndingCase{"Sigsegv", SIGSEGV, nullptr}, EndingCase{"Sigbus", SIGBUS, nullptr},
        EndingCase{"Sigfpe", SIGFPE, nullptr}, EndingCase{"Sigill", SIGILL, nullptr}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST(TerminalConsole, CtrlCTwiceEndsAProgramThatNeverReachesASafePoint) {
    TmuxSession s({e2e::programPath("console_busy")});
    ASSERT_TRUE(s.waitFor("busy"));
    // The first is noted and waits for a safe point that never comes; the second restores
    // the terminal from the handler and ends the program.
    s.sendKey("C-c");
    s.sendKey("C-c");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), SIGINT);
    EXPECT_EQ(s.capture().rowText(2), "busy");
    EXPECT_TRUE(s.handedBack());
}

TEST(TerminalConsole, AFailedAssertionShowsItsMessageAndHandsTheTerminalBack) {
    TmuxSession s({e2e::programPath("console_assert")});
    ASSERT_TRUE(s.waitFor("waiting for a key"));
    s.sendKey("x");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), SIGABRT);
    // Standard error is the same terminal: the message went into the screen buffer at the
    // cursor (row 20) and was rendered before the end. How it wraps depends on the length
    // of the source path in it, so it is looked for in the rows from 20 on, read as one.
    const Screen last = s.capture();
    std::string fromRow20;
    for (int row = 20; row <= last.height(); ++row) {
        fromRow20 += last.textAt(1, row, last.width());
    }
    EXPECT_NE(fromRow20.find("Assertion `code == -1' failed."), std::string::npos) << last.dump();
    EXPECT_EQ(last.rowText(2), "waiting for a key");
    EXPECT_TRUE(s.handedBack());
}

TEST(TerminalConsole, CtrlZHandsTheTerminalBackAndResumingRepaints) {
    TmuxSession s(demo());
    ASSERT_TRUE(s.waitFor(kPrompt));
    s.sendKey("C-z");
    ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
    // While stopped, the terminal is as the program found it.
    EXPECT_EQ(s.sttyNow(), s.sttyBefore());
    // Something else draws over the picture meanwhile.
    ASSERT_NO_FATAL_FAILURE(scribbleOver(s));
    ASSERT_TRUE(s.signal(SIGCONT));
    // Resumed: the whole picture again, and the game's input mode.
    ASSERT_NO_FATAL_FAILURE(expectRepainted(s));
    EXPECT_EQ(modesOf(s.sttyNow().value_or("")).local & ICANON, 0u);
    s.sendKey("k");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_EQ(s.capture().rowText(24), "key 107");
    EXPECT_TRUE(s.handedBack());
}

TEST(TerminalConsole, ContinuingAfterAStopFromOutsideReentersAndRepaints) {
    TmuxSession s(demo());
    ASSERT_TRUE(s.waitFor(kPrompt));
    ASSERT_TRUE(s.signal(SIGSTOP));
    ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
    ASSERT_NO_FATAL_FAILURE(scribbleOver(s));
    ASSERT_TRUE(s.signal(SIGCONT));
    ASSERT_NO_FATAL_FAILURE(expectRepainted(s));
    s.sendKey("z");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.capture().rowText(24), "key 122");
    EXPECT_TRUE(s.handedBack());
}

TEST(TerminalConsole, CtrlLRepaintsWhatAnotherProgramWroteOverAndNeverReachesTheProgram) {
    TmuxSession s(demo());
    ASSERT_TRUE(s.waitFor(kPrompt));
    // A background job writes over the picture while the program runs.
    ASSERT_NO_FATAL_FAILURE(scribbleOver(s));
    // Nothing changed in the program's screen buffer, so nothing brings the picture back...
    EXPECT_FALSE(s.waitFor(scribbleGone, "the picture repainted unasked", e2e::Duration(500)));
    // ...until Ctrl-L.
    s.sendKey("C-l");
    ASSERT_NO_FATAL_FAILURE(expectRepainted(s));
    // The program never saw the 12: its first key is the next one.
    s.sendKey("z");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.capture().rowText(24), "key 122");
    EXPECT_TRUE(s.handedBack());
}

// With standard output in a file nothing is drawn: the program is ready once the keyboard
// is in its mode. Then q ends it, with status 0.
::testing::AssertionResult quitWithOutputToAFile(TmuxSession& s) {
    if (!e2e::waitUntil([&] {
            std::optional<std::string> now = s.sttyNow();
            return now && (modesOf(*now).local & ICANON) == 0;
        })) {
        return ::testing::AssertionFailure() << "the keyboard never went into the game's mode";
    }
    s.sendKey("q");
    ::testing::AssertionResult exited = s.waitForExit();
    if (!exited) {
        return exited;
    }
    if (s.exitCode() != 0) {
        return ::testing::AssertionFailure() << "exit status " << s.exitStatus().value_or(-1);
    }
    return ::testing::AssertionSuccess();
}

// Standard output to a file gets the text as text in the locale's character set: the
// two-byte arrow converted (or its ASCII stand-in), no escape sequence.
struct RedirectedCase {
    const char* lang;
    const char* arrow;
};

void PrintTo(const RedirectedCase& c, std::ostream* out) {
    *out << "LANG=" << c.lang;
}

class StandardOutputToAFile : public ::testing::TestWithParam<RedirectedCase> {};

TEST_P(StandardOutputToAFile, GetsTheTextInTheLocalesCharsetAndNoEscapeSequence) {
    SessionOptions options;
    options.stdoutToFile = true;
    options.lang = GetParam().lang;
    TmuxSession s(demo(), options);
    ASSERT_TRUE(quitWithOutputToAFile(s));
    const std::string text = s.stdoutText();
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    // The text in the order written; cursor moves and colours had no effect.
    const std::string frame = "+" + std::string(27, '-') + "+";
    const std::string expected = frame + std::string(14, '|') + frame +
                                 "green key12345bright white" + GetParam().arrow + " left" +
                                 kPrompt + "\n" + "key 113";
    EXPECT_EQ(text, expected);
    // Nor did anything reach the terminal.
    EXPECT_FALSE(s.capture().contains("green key"));
    EXPECT_TRUE(s.handedBack());
}

INSTANTIATE_TEST_SUITE_P(Locales, StandardOutputToAFile,
                         ::testing::Values(RedirectedCase{"C.UTF-8", "\u2190"},
                                           RedirectedCase{"C", "<-"},
                                           RedirectedCase{"zh_TW.Big5", "\xA1\xF6"}),
                         [](const ::testing::TestParamInfo<RedirectedCase>& info) {
                             std::string name;
                             for (const char* p = info.param.lang; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) {
                                     name += *p;
                                 }
                             }
                             return name;
                         });

TEST(TerminalConsole, TheGamesTextToAFileIsValidTextWithTheArrowsOfTheLocale) {
    for (const char* lang : {"C.UTF-8", "C"}) {
        SessionOptions options;
        options.stdoutToFile = true;
        options.lang = lang;
        TmuxSession s({e2e::gamePath()}, options);
        ASSERT_TRUE(quitWithOutputToAFile(s)) << lang;
        const std::string text = s.stdoutText();
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << lang;
        const bool utf8 = std::string(lang) == "C.UTF-8";
        for (const char* arrow : {"\u2190  (4)", "\u2192  (6)", "\u2193  (2)", "\u2191 (5,8)"}) {
            EXPECT_EQ(text.find(arrow) != std::string::npos, utf8) << lang << ": " << text;
        }
        for (const char* standIn : {"<-  (4)", "->  (6)", "v   (2)", "^  (5,8)"}) {
            EXPECT_EQ(text.find(standIn) != std::string::npos, !utf8) << lang << ": " << text;
        }
        if (!utf8) {
            EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            })) << text;
        }
        EXPECT_NE(text.find("Game over!!!\n"), std::string::npos) << text;
    }
}

// With standard output closed, or open for reading only, the game can't be shown: it says
// so and ends before anything is drawn, the terminal as it was.
TEST(TerminalConsole, StandardOutputClosedOrReadOnlyIsRefusedBeforeAnythingIsDrawn) {
    for (const std::string& program : {demo()[0], e2e::gamePath()}) {
        for (const char* redirect : {">&-", "1</dev/null"}) {
            SessionOptions options;
            options.stderrToFile = true;
            TmuxSession s({"sh", "-c", "exec " + e2e::shellQuote(program) + " " + redirect},
                          options);
            ASSERT_TRUE(s.waitForExit()) << program << " " << redirect;
            EXPECT_EQ(s.exitCode(), 1) << program << " " << redirect;
            const std::string err = s.stderrText();
            EXPECT_EQ(err.rfind("blockfall: standard output ", 0), 0u) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            const Screen screen = s.capture();
            EXPECT_EQ(screen.text(), Screen(screen.width(), screen.height()).text())
                << screen.dump();
            EXPECT_TRUE(s.handedBack());
        }
    }
}

TEST(TerminalConsole, AStandardOutputPipeWithoutReaderEndsItByThatSignal) {
    // The reader goes away at once. The program's text goes out at the end of its first
    // pass, and again at its end: a write that finds the pipe broken ends it. (Should the
    // first write come while the reader is still there, q brings the second.)
    TmuxSession s({"bash", "-c", e2e::shellQuote(demo()[0]) + " | true; exit ${PIPESTATUS[0]}"});
    ASSERT_TRUE(e2e::waitUntil([&] {
        std::optional<std::string> now = s.sttyNow();
        return s.hasExited() || (now && (modesOf(*now).local & ICANON) == 0);
    }));
    if (!s.hasExited()) {
        s.sendKey("q");
    }
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), SIGPIPE);
    EXPECT_TRUE(s.handedBack());
}

TEST(TerminalConsole, ASmallWindowSaysTheSizeNeededAndTheWholePictureComesBack) {
    TmuxSession s(demo());
    ASSERT_TRUE(s.waitFor(kPrompt));
    s.resize(50, 20);
    ASSERT_TRUE(s.waitFor("blockfall needs a window of at least 63 x 24"));
    EXPECT_EQ(s.lastScreen().rowText(2), "(now 50 x 20)") << s.lastScreen().dump();
    EXPECT_FALSE(s.lastScreen().contains("green key"));
    s.resize(100, 30);
    ASSERT_TRUE(s.waitFor(kPrompt));
    const Screen large = s.capture();
    EXPECT_FALSE(large.contains("blockfall needs"));
    EXPECT_EQ(large.textAt(4, 4, 9), "green key");
    EXPECT_EQ(large.at(4, 4).fg, Colour::palette(10));
    EXPECT_EQ(large.at(4, 5).fg, Colour::palette(14));
    EXPECT_EQ(large.rowText(23), kPrompt);
    s.sendKey("a");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
}

TEST(TerminalConsole, ATerminalThatGoesAwayEndsTheProgram) {
    // Also when hang-ups are ignored: with the keyboard gone the program can't go on.
    for (bool ignoreHangup : {false, true}) {
        std::vector<std::string> argv = demo();
        if (ignoreHangup) {
            argv = {"sh", "-c", "trap '' HUP; exec " + e2e::shellQuote(demo()[0])};
        }
        TmuxSession s(argv);
        ASSERT_TRUE(s.waitFor(kPrompt));
        pid_t pid = s.pid();
        ASSERT_GT(pid, 0);
        s.killServer();
        EXPECT_TRUE(e2e::waitUntil([&] { return !e2e::processAlive(pid); }))
            << "ignoring hang-ups: " << ignoreHangup;
        ASSERT_TRUE(s.waitForExit());
        EXPECT_EQ(s.exitSignal(), SIGHUP) << "ignoring hang-ups: " << ignoreHangup;
    }
}

TEST(TerminalConsole, APlainAsciiTerminalShowsTheArrowAsAscii) {
    SessionOptions options;
    options.lang = "C";
    TmuxSession s(demo(), options);
    ASSERT_TRUE(s.waitFor(kPrompt));
    EXPECT_EQ(s.lastScreen().textAt(4, 7, 7), "<- left");
    s.sendKey("a");
    ASSERT_TRUE(s.waitForExit());
}

TEST(TerminalConsole, WithoutAnyTerminalItSaysSoAndEndsAtOnce) {
    for (const std::string& program : {demo()[0], e2e::gamePath()}) {
        e2e::DetachedRun run = e2e::runWithoutTerminal({program});
        EXPECT_FALSE(run.timedOut) << program;
        EXPECT_NE(run.status, 0) << program;
        EXPECT_EQ(run.err.rfind("blockfall: ", 0), 0u) << program << ": " << run.err;
        EXPECT_NE(run.err.find("terminal"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Nothing was drawn.
        EXPECT_EQ(run.out, "") << program;
    }
}
