// The real game on terminals of several kinds, as TERM names them: one with 8 colours,
// one without any, one that speaks no ANSI, one the database doesn't know, none at all,
// and one that can't place the cursor (refused). And where the shell's next words land
// after each way out of the game that it didn't choose itself: below the picture, never
// inside it.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "tmux_session.h"

using e2e::Colour;
using e2e::Position;
using e2e::Screen;
using e2e::SessionOptions;
using e2e::Style;
using e2e::TmuxSession;

namespace {

const int kPanel = 28;
const char kReady[] = "Press g to start the game";
const char kRunning[] = "Press p to pause";
const char kPaused[] = "Press p to continue";
// The well's frame ends on row 20; the next row is the first below the picture.
const int kBelowThePicture = 21;
// Where the game's cursor stays after a panel redraw: after "Current score is 0  ".
const Position kAfterTheScore{kPanel + 20, 18};

SessionOptions withTerm(const std::string& term) {
    SessionOptions options;
    options.env.push_back("TERM=" + term);
    return options;
}

// The game's picture stands on the screen: the frame around the well and the side panel.
::testing::AssertionResult gamePictureShown(const Screen& s) {
    const std::string edge = "+" + std::string(13, '-') + "+";
    if (s.textAt(9, 4, 15) != edge || s.textAt(9, 20, 15) != edge) {
        return ::testing::AssertionFailure() << "no frame\n" << s.dump();
    }
    for (int row = 5; row <= 19; ++row) {
        if (s.at(9, row).ch != "|" || s.at(23, row).ch != "|") {
            return ::testing::AssertionFailure() << "no wall at row " << row << "\n" << s.dump();
        }
    }
    if (s.textAt(kPanel, 5, 28) != "Use numeric keypad to play::" ||
        s.textAt(kPanel, 10, 17) != "Current speed is " ||
        s.textAt(kPanel, 18, 17) != "Current score is ") {
        return ::testing::AssertionFailure() << "no panel\n" << s.dump();
    }
    return ::testing::AssertionSuccess();
}

// The well's rows as text.
std::string well(const Screen& s) {
    std::string text;
    for (int row = 5; row <= 19; ++row) {
        text += s.textAt(10, row, 13) + "\n";
    }
    return text;
}

// --- terminal types -------------------------------------------------------------------

struct TerminalType {
    const char* name;
    std::optional<std::string> term;  // empty: TERM unset
    // How the panel's keys, its numbers and its other text look.
    Style key;
    Style number;
    Style text;
};

void PrintTo(const TerminalType& t, std::ostream* out) {
    *out << t.name;
}

const Style kBoldText{Colour::defaultColour(), Colour::defaultColour(), true};

class TerminalTypes : public ::testing::TestWithParam<TerminalType> {};

// The game plays on the terminal in the colours it has, started, falling, stopped, and the
// terminal is handed back as it was.
TEST_P(TerminalTypes, TheGamePlaysInTheColoursTheTerminalHas) {
    const TerminalType& t = GetParam();
    SessionOptions options;
    if (t.term) {
        options = withTerm(*t.term);
    } else {
        options.unsetEnv.push_back("TERM");
    }
    TmuxSession s({e2e::gamePath()}, options);
    ASSERT_TRUE(s.waitFor(kReady));
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(kRunning));
    const Screen started = s.capture();
    ASSERT_TRUE(gamePictureShown(started));
    // The piece falls.
    ASSERT_TRUE(s.waitFor([&](const Screen& now) { return well(now) != well(started); },
                          "the piece falling"));
    const Screen playing = s.capture();
    EXPECT_TRUE(gamePictureShown(playing));
    EXPECT_EQ(e2e::styleOf(playing.at(kPanel + 14, 6)), t.key) << playing.describeStyles(6);
    EXPECT_EQ(e2e::styleOf(playing.at(kPanel + 17, 10)), t.number) << playing.describeStyles(10);
    EXPECT_EQ(e2e::styleOf(playing.at(kPanel, 10)), t.text) << playing.describeStyles(10);
    for (int row = 1; row <= playing.height(); ++row) {
        for (int column = 1; column <= playing.width(); ++column) {
            EXPECT_TRUE(playing.at(column, row).bg.isDefault())
                << playing.at(column, row) << " at " << Position{column, row};
        }
    }

    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    const Screen last = s.capture();
    EXPECT_EQ(last.rowText(23), "Game over!!!") << last.dump();
    EXPECT_EQ(e2e::styleOf(last.at(1, 23)), t.text);
    EXPECT_TRUE(gamePictureShown(last));
    ASSERT_TRUE(s.sttyBefore());
    EXPECT_EQ(s.sttyAfter(), s.sttyBefore());
    EXPECT_TRUE(s.shellOutputInDefaultColours());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalTypes,
    ::testing::Values(
        // The harness's own: 16 colours.
        TerminalType{"Tmux256Colours",
                     "tmux-256color",
                     {Colour::palette(10), {}, false},
                     {Colour::palette(14), {}, false},
                     kBoldText},
        // 8 colours: the bright ones in bold.
        TerminalType{"Screen",
                     "screen",
                     {Colour::palette(2), {}, true},
                     {Colour::palette(6), {}, true},
                     kBoldText},
        // No colours: the bright ones in bold, with no column address and with padding in
        // its entry.
        TerminalType{"Vt100", "vt100", kBoldText, kBoldText, kBoldText},
        // A type the database doesn't know, and none: the ANSI subset, in 16 colours.
        TerminalType{"UnknownType",
                     "blockfall-unknown-terminal",
                     {Colour::palette(10), {}, false},
                     {Colour::palette(14), {}, false},
                     kBoldText},
        TerminalType{"NoType",
                     std::nullopt,
                     {Colour::palette(10), {}, false},
                     {Colour::palette(14), {}, false},
                     kBoldText}),
    [](const ::testing::TestParamInfo<TerminalType>& info) {
        return std::string(info.param.name);
    });

// A terminal that can't place the cursor gets a line on standard error and status 1, and
// nothing is drawn on it nor any mode changed.
TEST(TerminalTypes, ATerminalThatCannotPlaceTheCursorIsRefused) {
    TmuxSession s({e2e::gamePath()}, withTerm("dumb"));
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 1);
    const Screen shown = s.capture();
    EXPECT_EQ(shown.rowText(1),
              "blockfall: cannot play on this terminal: TERM=dumb cannot place the cursor")
        << shown.dump();
    for (int row = 2; row <= shown.height(); ++row) {
        EXPECT_EQ(shown.rowText(row), "") << shown.dump();
    }
    EXPECT_TRUE(shown.at(1, 1).plain());
    ASSERT_TRUE(s.sttyBefore());
    EXPECT_EQ(s.sttyAfter(), s.sttyBefore());
}

// With standard output redirected nothing is drawn on the terminal, so what it can do
// doesn't matter: the game plays with its keys from there and its text goes to the file.
TEST(TerminalTypes, ATerminalThatCannotPlaceTheCursorStillTakesTheKeys) {
    SessionOptions options = withTerm("dumb");
    options.stdoutToFile = true;
    TmuxSession s({e2e::gamePath()}, options);
    ASSERT_TRUE(e2e::waitUntil([&] {
        std::optional<std::string> now = s.sttyNow();
        return now && s.sttyBefore() && *now != *s.sttyBefore();
    })) << "the game never took the keyboard";
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_NE(s.stdoutText().find("Game over!!!"), std::string::npos);
    EXPECT_EQ(s.stdoutText().find('\x1b'), std::string::npos);
    EXPECT_EQ(s.sttyAfter(), s.sttyBefore());
}

// --- the prompt below the picture ---------------------------------------------------

struct PromptCase {
    const char* name;
    bool paused;  // the way out comes in Paused, else right after g
    int sig;      // sent to the game; SIGINT is typed as Ctrl-C
};

void PrintTo(const PromptCase& c, std::ostream* out) {
    *out << c.name;
}

class PromptBelowThePicture : public ::testing::TestWithParam<PromptCase> {};

// After a panel redraw the game's cursor stands at the end of the score line, inside the
// picture. Ended there by a signal, the game still puts the terminal's cursor at the
// first column below the picture, so the shell's prompt (the harness's marker) lands
// there and the picture stays whole.
TEST_P(PromptBelowThePicture, TheShellsNextWordsLandBelowTheWell) {
    const PromptCase& c = GetParam();
    TmuxSession s({e2e::gamePath()});
    ASSERT_TRUE(s.waitFor(kReady));
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(kRunning));
    if (c.paused) {
        s.sendKey("p");
        ASSERT_TRUE(s.waitFor(kPaused));
        // Paused, nothing moves the cursor away from the end of the score line.
        EXPECT_EQ(s.capture().cursor, kAfterTheScore);
    }
    if (c.sig == SIGINT) {
        s.sendKey("C-c");
    } else {
        ASSERT_TRUE(s.signal(c.sig));
    }
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), c.sig);
    ASSERT_TRUE(s.printShellMarker());
    const Screen last = s.capture();
    // The shell's words start at the first column of the first row below the picture: the
    // marker, after the shell's report of the signal ("Terminated") where it gives one.
    EXPECT_NE(last.at(1, kBelowThePicture).ch, " ") << last.dump();
    const std::optional<Position> marker = last.find(TmuxSession::kShellMarker);
    ASSERT_TRUE(marker) << last.dump();
    EXPECT_EQ(marker->column, 1) << last.dump();
    EXPECT_TRUE(marker->row == kBelowThePicture || marker->row == kBelowThePicture + 1)
        << last.dump();
    EXPECT_TRUE(gamePictureShown(last));
    EXPECT_EQ(s.sttyAfter(), s.sttyBefore());
    EXPECT_TRUE(s.shellOutputInDefaultColours());
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, PromptBelowThePicture,
    ::testing::Values(
        PromptCase{"CtrlCAfterG", false, SIGINT}, PromptCase{"SigtermAfterG", false, SIGTERM},
        PromptCase{"SighupAfterG", false, SIGHUP}, PromptCase{"CtrlCPaused", true, SIGINT},
        PromptCase{"SigtermPaused", true, SIGTERM}, PromptCase{"SighupPaused", true, SIGHUP},
        // A fault: handed back by bytes prepared at the last render.
        PromptCase{"SigsegvPaused", true, SIGSEGV}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// Ctrl-Z hands the terminal to the shell with the cursor below the picture too; resuming
// puts the game's cursor back.
TEST(PromptBelowThePicture, CtrlZLeavesTheCursorBelowTheWellWhileStopped) {
    TmuxSession s({e2e::gamePath()});
    ASSERT_TRUE(s.waitFor(kReady));
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(kRunning));
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(kPaused));
    s.sendKey("C-z");
    ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
    EXPECT_EQ(s.capture().cursor, (Position{1, kBelowThePicture}));
    ASSERT_TRUE(s.signal(SIGCONT));
    ASSERT_TRUE(s.waitFor([](const Screen& now) { return now.cursor == kAfterTheScore; },
                          "the game's cursor back at the end of the score line"));
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
}

}  // namespace
