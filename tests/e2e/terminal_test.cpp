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

#include "game_layout.h"
#include "tmux_session.h"

using e2e::SessionOptions;
using e2e::TmuxSession;
using term::Colour;
using term::Position;
using term::Screen;
using term::Style;

namespace {

using layout::kBelowThePicture;
using layout::kPanelColumn;
// Where the game's cursor stays after a panel redraw: after "Current score is 0  ".
const Position kAfterTheScore{kPanelColumn + 20, layout::panelRow(layout::kScoreLine)};

SessionOptions withTerm(const std::string& term) {
    SessionOptions options;
    options.env.push_back("TERM=" + term);
    return options;
}

// The well's rows as text.
std::string well(const Screen& s) {
    std::string text;
    for (int row = layout::kWellRow; row <= layout::kWellLastRow; ++row) {
        text += layout::wellRow(s, row) + "\n";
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
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    const Screen started = s.capture();
    ASSERT_EQ(layout::missingFromPicture(started), "") << started.dump();
    // The piece falls.
    ASSERT_TRUE(s.waitFor([&](const Screen& now) { return well(now) != well(started); },
                          "the piece falling"));
    const Screen playing = s.capture();
    EXPECT_EQ(layout::missingFromPicture(playing), "") << playing.dump();
    const int keyRow = layout::panelRow(layout::kLeftKeyLine);
    const int speedRow = layout::panelRow(layout::kSpeedLine);
    EXPECT_EQ(term::styleOf(playing.at(kPanelColumn + 14, keyRow)), t.key)
        << playing.describeStyles(keyRow);
    EXPECT_EQ(term::styleOf(playing.at(layout::kNumberColumn, speedRow)), t.number)
        << playing.describeStyles(speedRow);
    EXPECT_EQ(term::styleOf(playing.at(kPanelColumn, speedRow)), t.text)
        << playing.describeStyles(speedRow);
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
    EXPECT_EQ(last.rowText(layout::kGameOverRow), layout::kGameOver) << last.dump();
    EXPECT_EQ(term::styleOf(last.at(1, layout::kGameOverRow)), t.text);
    EXPECT_EQ(layout::missingFromPicture(last), "") << last.dump();
    EXPECT_TRUE(s.handedBack());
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
    EXPECT_TRUE(s.handedBack());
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
    EXPECT_NE(s.stdoutText().find(layout::kGameOver), std::string::npos);
    EXPECT_EQ(s.stdoutText().find('\x1b'), std::string::npos);
    EXPECT_TRUE(s.handedBack());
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
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    if (c.paused) {
        s.sendKey("p");
        ASSERT_TRUE(s.waitFor(layout::kPausedText));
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
    EXPECT_EQ(layout::missingFromPicture(last), "") << last.dump();
    EXPECT_TRUE(s.handedBack());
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
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kPausedText));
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
