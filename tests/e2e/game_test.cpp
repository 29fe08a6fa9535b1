// The real game in a real terminal: start, pause, stop, the start screen as the terminal
// shows it, a game played to its end by keys alone, and a game with a known deal of pieces
// that clears a row.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "console_colours.h"
#include "fixed_time.h"
#include "game_layout.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using e2e::SessionOptions;
using e2e::TmuxSession;
using term::Colour;
using term::Screen;

namespace {

using layout::kPanelColumn;
using layout::panelRow;

// The game's colours in a terminal with 16 colours, on any theme: keys bright green,
// numbers bright cyan, other text in the terminal's own foreground in bold; nothing has a
// background of its own.
// The panel's colours as tmux-256color shows them (16 colours).
const term::Style kKey = term::lookOf(layout::kKeyColour, 16);
const term::Style kNumber = term::lookOf(layout::kNumberColour, 16);
const term::Style kText = term::lookOf(layout::kTextColour, 16);

// A session of the game with its generator dealing these piece types first.
TmuxSession dealing(std::initializer_list<int> types, SessionOptions options = {}) {
    const e2e::DealtGame game = e2e::gameDealing(types);
    options.env.insert(options.env.end(), game.env.begin(), game.env.end());
    return TmuxSession(game.command, options);
}

// Whether a letter stands in the start column near the top: a new piece has entered.
bool pieceAtStart(const Screen& s) {
    for (int row = layout::kWellRow; row <= layout::kWellRow + 5; ++row) {
        if (s.at(layout::kStartColumn, row).ch != " ") {
            return true;
        }
    }
    return false;
}

TEST(Game, StartsReadyPausesResumesAndStopsWithGameOver) {
    TmuxSession s({e2e::gamePath()});
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    // Waiting in Ready: nothing falls.
    const Screen ready = s.capture();
    EXPECT_FALSE(s.waitFor([&](const Screen& now) { return now.text() != ready.text(); },
                           "a change while Ready", e2e::Duration(1500)));

    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    EXPECT_TRUE(s.lastScreen().contains(layout::kStopText));
    EXPECT_FALSE(s.lastScreen().contains("to start the game"));
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kPausedText));
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    const Screen last = s.capture();
    EXPECT_EQ(last.rowText(layout::kGameOverRow), layout::kGameOver) << last.dump();
    EXPECT_EQ(term::styleOf(last.at(1, layout::kGameOverRow)), kText);
    // The last picture stays: the panel as it was when the game stopped.
    EXPECT_TRUE(last.contains(layout::kStopText));
    EXPECT_TRUE(s.handedBack());
}

TEST(Game, EscapeStopsTheGameToo) {
    TmuxSession s({e2e::gamePath()});
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    s.sendKey("Escape");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_EQ(s.capture().rowText(layout::kGameOverRow), layout::kGameOver);
    EXPECT_TRUE(s.handedBack());
}

// The start screen with a bar as the first piece. The arrows are the terminal's own.
std::vector<std::string> startScreen(const std::string& left, const std::string& right,
                                     const std::string& down, const std::string& up) {
    return {
        "",
        "",
        "",
        "        +-------------+",
        "        |      a      |    Use numeric keypad to play::",
        "        |      a      |             " + left + "  (4)  : left",
        "        |      a      |             " + right + "  (6)  : right",
        "        |      a      |             " + down + "  (2)  : down",
        "        |             |             " + up + " (5,8) : rotate",
        "        |             |    Current speed is 3",
        "        |             |             i : increase speed",
        "        |             |             d : decrease speed",
        "        |             |",
        "        |             |",
        "        |             |    Press v to preview objects",
        "        |             |    Press q or <ESC> to exit the program",
        "        |             |    Press g to start the game",
        "        |             |    Current score is 0",
        "        |             |",
        "        +-------------+",
    };
}

void expectStartScreen(const Screen& s, const std::vector<std::string>& expected) {
    for (int row = 1; row <= layout::kPictureHeight; ++row) {
        std::string want =
            static_cast<std::size_t>(row) <= expected.size() ? expected[row - 1] : "";
        EXPECT_EQ(s.rowText(row), want) << "row " << row << "\n" << s.dump();
    }
    // The colons of the key rows stand in one column.
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(s.at(layout::kKeyColonColumn, panelRow(k)).ch, ":") << "panel row " << k;
    }
}

TEST(Game, TheStartScreenInColourWithArrows) {
    TmuxSession s = dealing({0});
    ASSERT_TRUE(s.waitFor(layout::kScoreLabel + "0"));
    const Screen screen = s.capture();
    expectStartScreen(
        screen, startScreen("\xe2\x86\x90 ", "\xe2\x86\x92 ", "\xe2\x86\x93 ", "\xe2\x86\x91 "));

    // The frame, the heading and the first key row up to its key are in the terminal's
    // own colours; keys are bright green, numbers bright cyan, the other panel text in
    // bold, in the terminal's own colour.
    EXPECT_TRUE(screen.at(layout::kFrameLeft, layout::kFrameTop).plain());
    EXPECT_TRUE(screen.at(layout::kFrameRight, 12).plain());
    EXPECT_TRUE(screen.at(kPanelColumn, panelRow(layout::kHeadingLine)).plain());
    EXPECT_TRUE(screen.at(kPanelColumn + 13, panelRow(layout::kLeftKeyLine)).plain());
    struct Key {
        int k;
        int offset;
    };
    for (Key key : {Key{1, 14}, Key{2, 14}, Key{3, 14}, Key{4, 13}, Key{6, 9}, Key{7, 9},
                    Key{10, 6}, Key{11, 6}, Key{12, 6}}) {
        EXPECT_EQ(term::styleOf(screen.at(kPanelColumn + key.offset, panelRow(key.k))), kKey)
            << "panel row " << key.k;
        // The text after it (past a blank, whose colours don't show).
        int after = kPanelColumn + key.offset + 1;
        while (screen.at(after, panelRow(key.k)).ch == " ") {
            ++after;
        }
        EXPECT_EQ(term::styleOf(screen.at(after, panelRow(key.k))), kText) << "panel row " << key.k;
    }
    const int speedRow = panelRow(layout::kSpeedLine);
    const int scoreRow = panelRow(layout::kScoreLine);
    EXPECT_EQ(term::styleOf(screen.at(layout::kNumberColumn, speedRow)), kNumber);
    EXPECT_EQ(term::styleOf(screen.at(layout::kNumberColumn, scoreRow)), kNumber);
    EXPECT_EQ(term::styleOf(screen.at(kPanelColumn, speedRow)), kText);
    EXPECT_EQ(term::styleOf(screen.at(kPanelColumn, scoreRow)), kText);
    // The first piece was drawn after the panel, in ordinary text.
    EXPECT_EQ(term::styleOf(screen.at(layout::kStartColumn, layout::kWellRow)), kText);
    // No cell anywhere has a background of its own, nor is any text white.
    for (int row = 1; row <= screen.height(); ++row) {
        for (int column = 1; column <= screen.width(); ++column) {
            const term::Cell& cell = screen.at(column, row);
            EXPECT_TRUE(cell.bg.isDefault()) << cell << " at " << term::Position{column, row};
            EXPECT_NE(cell.fg, Colour::palette(7)) << term::Position{column, row};
            EXPECT_NE(cell.fg, Colour::palette(15)) << term::Position{column, row};
        }
    }

    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
}

TEST(Game, TheStartScreenInPlainAscii) {
    SessionOptions options;
    options.lang = "C";
    TmuxSession s = dealing({0}, options);
    ASSERT_TRUE(s.waitFor(layout::kScoreLabel + "0"));
    expectStartScreen(s.capture(), startScreen("<-", "->", "v ", "^ "));
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
}

TEST(Game, APlayerCanPlayAGameToItsEndWithTheKeysAlone) {
    TmuxSession s({e2e::gamePath()});
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    s.sendKeys({"v", "g"});
    ASSERT_TRUE(s.waitFor(layout::kPreviewOnText));
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    s.sendKeys({"i", "i", "I"});
    ASSERT_TRUE(s.waitFor(layout::kSpeedLabel + "6"));
    s.sendKey("d");
    ASSERT_TRUE(s.waitFor(layout::kSpeedLabel + "5"));
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kPausedText));
    s.sendKey("P");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));

    // A few pieces moved and turned on their way down, by digits and by arrows, then
    // every piece dropped where it enters until the well is full.
    const std::vector<std::vector<std::string>> moves = {
        {"4", "4", "5", "2"},
        {"Right", "Right", "Up", "Down"},
        {"8", "6", "6", "6", "2"},
        {"Left", "Left", "Left", "Left", "Down"},
        {"2"},
    };
    bool over = false;
    for (int piece = 0; piece < 200 && !over; ++piece) {
        s.sendKeys(moves[std::min<std::size_t>(piece, moves.size() - 1)]);
        over = s.waitFor("Game over!!!", e2e::Duration(400));
    }
    ASSERT_TRUE(over) << s.lastScreen().dump();
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    const Screen last = s.capture();
    EXPECT_EQ(last.rowText(layout::kGameOverRow), layout::kGameOver);
    // Lost, not stopped: the panel still offers to pause.
    EXPECT_TRUE(last.contains(layout::kRunningText));
    // Fixed blocks stand where the next piece would have entered, and the piece that
    // found its way blocked still waits at the preview position, shown.
    std::string start;
    std::string preview;
    for (int row = layout::kFrameTop; row <= layout::kStartRow + 2; ++row) {
        start += last.textAt(layout::kStartColumn - 1, row, 3);
        preview += last.textAt(layout::kPreviewColumn - 1, row, 3);
    }
    EXPECT_NE(start.find_first_not_of(" -"), std::string::npos) << last.dump();
    EXPECT_NE(preview.find_first_not_of(' '), std::string::npos) << last.dump();
    EXPECT_TRUE(s.handedBack());
}

TEST(Game, FourBarsClearTheBottomRowAndScoreIt) {
    TmuxSession s = dealing({0, 0, 0, 0});
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    EXPECT_TRUE(s.lastScreen().contains(layout::kScoreLabel + "0"));
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));

    const int kFloor = layout::kWellLastRow;
    // Three bars turned flat side by side along the floor, the fourth upright in the last
    // column. Each piece's keys go once the one before has been fixed and the next one
    // stands at the start.
    struct Piece {
        std::vector<std::string> keys;
        int firstColumn;  // where it lies on the floor
        int length;
    };
    const Piece pieces[] = {
        {{"8", "4", "4", "4", "4", "4", "2"}, 10, 4},
        {{"Up", "Left", "Down"}, 14, 4},
        {{"5", "6", "6", "6", "2"}, 18, 4},
    };
    for (const Piece& piece : pieces) {
        s.sendKeys(piece.keys);
        ASSERT_TRUE(s.waitFor(
            [&](const Screen& now) {
                return now.textAt(piece.firstColumn, kFloor, piece.length) ==
                           std::string(piece.length, 'a') &&
                       pieceAtStart(now);
            },
            "the bar on the floor and the next piece at the start"));
    }
    EXPECT_EQ(layout::wellRow(s.lastScreen(), kFloor), "aaaaaaaaaaaa ");
    s.sendKeys({"6", "6", "6", "6", "6", "6", "2"});
    ASSERT_TRUE(s.waitFor(layout::kScoreLabel + "1"));
    // The bottom row is gone; what is left of the last bar moved down one row.
    ASSERT_TRUE(s.waitFor(
        [](const Screen& now) {
            return layout::wellRow(now, kFloor) == "            a" &&
                   layout::wellRow(now, kFloor - 1) == "            a" &&
                   layout::wellRow(now, kFloor - 2) == "            a" &&
                   layout::wellRow(now, kFloor - 3) == "             ";
        },
        "the well after the row was removed"));
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_TRUE(s.handedBack());
}

// The well's column assertion as the C library reports it: the file, the line and the
// expression as written; between them the C library names the function in its compiler's
// spelling (g++ "markBlocks(Shape&)", clang "markBlocks(Shape &)").
::testing::AssertionResult wellAssertionReported(const std::string& text) {
    const std::string where = "BlockAry.cpp:36: ";
    const std::string what =
        ": Assertion "
        "`((shape.m_centerX-shape.m_boardXOrg+shape.m_shapeOffsets[i][0])>=0) && "
        "((shape.m_centerX-shape.m_boardXOrg+shape.m_shapeOffsets[i][0])<m_width)' "
        "failed.";
    const std::size_t at = text.find(where);
    const std::size_t expression = at == std::string::npos ? at : text.find(what, at);
    if (expression == std::string::npos) {
        return ::testing::AssertionFailure() << "no report of the well's assertion in:\n" << text;
    }
    const std::string function = text.substr(at + where.size(), expression - at - where.size());
    if (function.find("BlockArray::markBlocks(Shape") == std::string::npos ||
        function.find('\n') != std::string::npos) {
        return ::testing::AssertionFailure() << "the function is \"" << function << "\" in:\n"
                                             << text;
    }
    return ::testing::AssertionSuccess();
}

// The program that fixes the next piece into the well, in a terminal: it must end by the
// well's assertion and hand the terminal back.
void expectTheWellsAssertionFails(const std::string& program) {
    SessionOptions options;
    options.stderrToFile = true;
    TmuxSession s({program}, options);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), SIGABRT);
    EXPECT_TRUE(wellAssertionReported(s.stderrText()));
    // The game's last picture is on the screen.
    EXPECT_TRUE(s.capture().contains(layout::kReadyText));
    EXPECT_TRUE(s.handedBack());
}

TEST(Game, AFailedAssertionNamesItsExpressionAndHandsTheTerminalBack) {
    expectTheWellsAssertionFails(e2e::programPath("failed_assertion"));
}

// A toolchain may define NDEBUG of its own accord (Zig's c++ does at -O2), in its flags or
// in its driver, after any flag of ours. The game is built here with NDEBUG both in the
// flags and added by the compiler's driver at the end of every command line; its
// assertions must still be live.
TEST(Game, AssertionsStayLiveInABuildThatDefinesNDEBUG) {
    const fs::path work = e2e::makeScratchDirectory("ndebug");
    ASSERT_FALSE(work.empty());
    const fs::path compiler = work / "ndebug-c++";
    {
        std::ofstream script(compiler);
        script << "#!/bin/sh\nexec " << e2e::shellQuote(BLOCKFALL_CXX_COMPILER)
               << " \"$@\" -DNDEBUG\n";
    }
    fs::permissions(compiler, fs::perms::owner_all);
    const fs::path build = work / "build";
    const e2e::CommandResult made = e2e::runShell(
        std::string(e2e::kOutsideTheTestsMake) + " cmake -S " +
        e2e::shellQuote(BLOCKFALL_SOURCE_DIR) + " -B " + e2e::shellQuote(build.string()) +
        " -DCMAKE_CXX_COMPILER=" + e2e::shellQuote(compiler.string()) +
        " -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-DNDEBUG -DBLOCKFALL_BENCH=OFF && " +
        e2e::kOutsideTheTestsMake + " cmake --build " + e2e::shellQuote(build.string()) +
        " --target failed_assertion -j 4 -- VERBOSE=1");
    ASSERT_EQ(made.status, 0) << made.output;
    // The well's source was compiled by that driver, with NDEBUG in the flags too.
    std::istringstream lines(made.output);
    std::string line;
    bool compiledWithNDEBUG = false;
    while (std::getline(lines, line)) {
        if (line.find("BlockAry.cpp") != std::string::npos &&
            line.find(" -c ") != std::string::npos) {
            compiledWithNDEBUG = line.find(compiler.string()) != std::string::npos &&
                                 line.find(" -DNDEBUG ") != std::string::npos;
        }
    }
    EXPECT_TRUE(compiledWithNDEBUG) << made.output;
    expectTheWellsAssertionFails((build / "tests" / "programs" / "failed_assertion").string());
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

}  // namespace
