// Pieces through their life on the test console: entering the well, gravity, landing,
// removing rows, the player's moves and the preview, and the lost game. The generator's
// seed is fixed through the test program's calendar clock, so the pieces dealt are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Gamebrd.h"
#include "fixed_time.h"
#include "game_fixtures.h"
#include "game_layout.h"
#include "test_console.h"
#include "utilwin32.h"

using gamefixtures::cellsOf;
using gamefixtures::changedCells;
using gamefixtures::changes;
using gamefixtures::gridRows;
using gamefixtures::screenWell;
using gamefixtures::setGrid;
using gamefixtures::snapshot;
using gamefixtures::wholeGrid;
using testconsole::TestConsole;

namespace {

using layout::kPanelColumn;
using layout::panelRow;

class PieceFlow : public ::testing::Test {
protected:
    // Builds the board with a seed that deals pieces of these types first.
    void start(std::initializer_list<int> types) {
        fixedTime = std::make_unique<testclock::FixedCalendarTime>(testclock::timeDealing(types));
        board = std::make_unique<gamefixtures::MainBoard>();
    }

    int& cell(int column, int row) {
        return board->m_blockArray.m_blocks[(row - layout::kWellRow) * layout::kWellWidth +
                                            (column - layout::kWellColumn)];
    }

    // Gravity ticks until the falling piece has been replaced or the game is lost;
    // answers the number of ticks.
    int tickUntilLanded() {
        Shape* falling = board->m_currentShape;
        int ticks = 0;
        while (board->m_currentShape == falling && board->m_state != Stopped) {
            board->fallingDownwardRegularly();
            ++ticks;
            if (ticks > 10000) {
                ADD_FAILURE() << "the piece never landed";
                break;
            }
        }
        return ticks;
    }

    // The screen around the preview position: columns 4 to 6, rows 4 to 7.
    std::vector<std::string> previewArea() const {
        std::vector<std::string> rows;
        for (int row = 4; row <= 7; ++row) {
            rows.push_back(console.text(4, row, 3));
        }
        return rows;
    }

    static std::vector<std::string> pictureOf(const Shape& shape) {
        std::vector<std::string> rows(4, "   ");
        for (auto [x, y] : cellsOf(shape)) {
            rows[y - 4][x - 4] = static_cast<char>('a' + shape.m_type);
        }
        return rows;
    }

    void expectDrawn(const Shape& shape) {
        for (auto [x, y] : cellsOf(shape)) {
            EXPECT_EQ(console.charAt(x, y), 'a' + shape.m_type) << x << "," << y;
        }
    }

    TestConsole console;
    std::unique_ptr<testclock::FixedCalendarTime> fixedTime;
    std::unique_ptr<gamefixtures::MainBoard> board;
};

TEST_F(PieceFlow, TheFirstPieceStandsAtTheStartWhileTheNextWaitsHidden) {
    start({4, 2});
    Shape* falling = board->m_currentShape;
    Shape* next = board->m_nextShape;
    ASSERT_NE(falling, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(falling, next);
    EXPECT_EQ(falling->m_type, 4);
    EXPECT_EQ(falling->m_centerX, layout::kStartColumn);
    EXPECT_EQ(falling->m_centerY, layout::kStartRow);
    EXPECT_TRUE(falling->m_visible);
    expectDrawn(*falling);
    EXPECT_EQ(next->m_type, 2);
    EXPECT_EQ(next->m_centerX, layout::kPreviewColumn);
    EXPECT_EQ(next->m_centerY, layout::kPreviewRow);
    EXPECT_FALSE(next->m_visible);
    EXPECT_EQ(previewArea(), std::vector<std::string>(4, "   "));
    EXPECT_EQ(next->m_board, board.get());
    EXPECT_EQ(next->m_boardXOrg, layout::kWellColumn);
    EXPECT_EQ(next->m_boardYOrg, layout::kWellRow);

    // Nothing falls before the game is started.
    console.limitSleeps(300);
    EXPECT_THROW(board->run(), testconsole::ScriptExhausted);
    EXPECT_EQ(falling->m_centerY, 6);
    EXPECT_EQ(board->m_fallCountdown, 50);
}

TEST_F(PieceFlow, TwoGamesStartedInTheSameSecondDealTheSamePieces) {
    testclock::FixedCalendarTime sameSecond(1700000000);
    std::vector<int> first;
    std::vector<int> second;
    for (std::vector<int>* dealt : {&first, &second}) {
        gamefixtures::MainBoard game;
        for (int i = 0; i < 5; ++i) {
            dealt->push_back(game.m_nextShape->m_type);
            game.nextObject();
        }
    }
    EXPECT_EQ(first, second);
}

class Gravity : public PieceFlow, public ::testing::WithParamInterface<int> {};

TEST_P(Gravity, StepsOnTheNPlus1thCallAfterARefillAndThenEveryNPlus1) {
    int speed = GetParam();
    start({0});
    board->changeSpeed(speed - 3);
    int n = board->m_fallInterval;
    board->go();
    Shape* falling = board->m_currentShape;
    std::vector<int> steps;
    for (int call = 1; call <= 3 * (n + 1); ++call) {
        int row = falling->m_centerY;
        board->fallingDownwardRegularly();
        if (falling->m_centerY != row) {
            EXPECT_EQ(falling->m_centerY, row + 1);
            steps.push_back(call);
        }
    }
    EXPECT_EQ(steps, (std::vector<int>{n + 1, 2 * (n + 1), 3 * (n + 1)}));
    EXPECT_EQ(board->m_fallCountdown, n);
}

INSTANTIATE_TEST_SUITE_P(Speeds, Gravity, ::testing::Values(1, 3, 4, 10));

TEST_F(PieceFlow, MovesDropsAndTurnsDoNotTouchTheCountdown) {
    start({2});
    board->go();
    board->m_fallCountdown = 17;
    board->moveCurrentBlockToward(Shape::Left);
    board->rotateCurrentBlock();
    board->moveCurrentBlockToward(Shape::Bottom);
    EXPECT_EQ(board->m_fallCountdown, 17);
}

TEST_F(PieceFlow, ALandingWithoutAFullRowLeavesScorePanelAndWellAlone) {
    start({2, 5});
    board->go();
    Shape* falling = board->m_currentShape;
    Shape* next = board->m_nextShape;
    board->moveCurrentBlockToward(Shape::Bottom);
    std::vector<std::pair<int, int>> landed = cellsOf(*falling);
    // Marks that a redraw of the well or the panel would overwrite.
    gotoxy(layout::kWellColumn, layout::kWellLastRow);
    putchar('x');
    gotoxy(kPanelColumn, panelRow(layout::kHeadingLine));
    putchar('X');
    auto before = snapshot(console);

    tickUntilLanded();

    EXPECT_EQ(board->m_score, 0);
    EXPECT_EQ(console.charAt(layout::kWellColumn, layout::kWellLastRow), 'x');
    EXPECT_EQ(console.charAt(kPanelColumn, panelRow(layout::kHeadingLine)), 'X');
    // The well holds the piece's blocks; its letters stay where it landed.
    std::vector<std::string> expected = wholeGrid(board->m_blockArray, {});
    for (auto [x, y] : landed) {
        expected[y - 5][x - 10] = 'c';
        EXPECT_EQ(console.charAt(x, y), 'c');
    }
    EXPECT_EQ(gridRows(board->m_blockArray), expected);
    // The next piece entered, and a new one waits.
    EXPECT_EQ(board->m_currentShape, next);
    EXPECT_EQ(next->m_centerX, 16);
    EXPECT_EQ(next->m_centerY, 6);
    expectDrawn(*next);
    ASSERT_NE(board->m_nextShape, nullptr);
    EXPECT_NE(board->m_nextShape, next);
    EXPECT_EQ(board->m_state, Running);
    // Nothing else on the screen changed: the old piece's cells, the new piece's and its
    // blanked preview cells.
    std::set<std::pair<int, int>> allowed;
    for (auto c : cellsOf(*next)) {
        allowed.insert(c);
    }
    for (int row = 4; row <= 7; ++row) {
        for (int column = 4; column <= 6; ++column) {
            allowed.insert({column, row});
        }
    }
    for (auto c : changedCells(before, snapshot(console))) {
        EXPECT_TRUE(allowed.count(c)) << c.first << "," << c.second;
    }
}

TEST_F(PieceFlow, OnePieceCompletingTwoRowsScores2AndRedrawsThePanelOnce) {
    start({0, 3});
    // The two bottom rows full but for the start column.
    setGrid(board->m_blockArray, {"dddddd.dddddd", "eeeeee.eeeeee"});
    board->m_blockArray.draw();
    board->go();
    board->moveCurrentBlockToward(Shape::Bottom);
    ASSERT_EQ(board->m_currentShape->m_centerY, 17);

    std::uint64_t before = console.screen().version();
    board->dock();
    std::uint64_t docking = console.screen().version() - before;

    EXPECT_EQ(board->m_score, 2);
    EXPECT_EQ(gridRows(board->m_blockArray),
              wholeGrid(board->m_blockArray, {"......a......", "......a......"}));
    EXPECT_EQ(screenWell(console), gridRows(board->m_blockArray));
    EXPECT_EQ(console.text(kPanelColumn, panelRow(layout::kScoreLine), 20), "Current score is 2  ");

    // The work of one redraw of the well and one of the panel, as they stand now.
    before = console.screen().version();
    board->m_blockArray.draw();
    board->drawDescriptions();
    EXPECT_EQ(docking, console.screen().version() - before);
}

TEST_F(PieceFlow, AWholeGameOnTheKeysClearsARowAndCountsIt) {
    start({0, 1});
    setGrid(board->m_blockArray, {"bbbbbb.cccccc"});
    board->m_blockArray.draw();
    // Start, drop the bar into the gap, let gravity fix it, then stop.
    console.press({'g', '2'});
    console.pressAt(3000, {'q'});
    console.limitSleeps(1000);
    board->run();
    EXPECT_EQ(board->m_score, 1);
    EXPECT_EQ(gridRows(board->m_blockArray),
              wholeGrid(board->m_blockArray, {"......a......", "......a......", "......a......"}));
    EXPECT_EQ(screenWell(console)[14], "......a......");
    EXPECT_EQ(console.text(kPanelColumn, panelRow(layout::kScoreLine), 20), "Current score is 1  ");
    EXPECT_EQ(board->m_currentShape->m_type, 1);
    EXPECT_EQ(console.text(1, 23, 12), "Game over!!!");
}

TEST_F(PieceFlow, FourBarsFromAnEmptyWellClearTheBottomRow) {
    start({0, 0, 0, 0});
    // Three bars turned flat side by side, the fourth upright in the last column.
    const std::vector<std::vector<int>> pieces = {
        {'8', '4', '4', '4', '4', '4', '2'},
        {'8', '4', '2'},
        {'8', '6', '6', '6', '2'},
        {'6', '6', '6', '6', '6', '6', '2'},
    };
    console.press({'g'});
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        console.pressAt(1000 + 2000 * static_cast<long>(i), pieces[i]);
    }
    console.pressAt(10000, {'q'});
    console.limitSleeps(2000);
    board->run();
    EXPECT_EQ(board->m_score, 1);
    EXPECT_EQ(gridRows(board->m_blockArray),
              wholeGrid(board->m_blockArray, {"............a", "............a", "............a"}));
    // The well was redrawn; the next piece stands at the start above it.
    std::vector<std::string> shown = screenWell(console);
    std::vector<std::string> grid = gridRows(board->m_blockArray);
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 6, shown.end()),
              std::vector<std::string>(grid.begin() + 6, grid.end()));
    EXPECT_EQ(console.text(kPanelColumn, panelRow(layout::kScoreLine), 20), "Current score is 1  ");
}

struct StateCase {
    const char* name;
    GameState state;
};

// By name: GoogleTest would otherwise print the case's bytes, padding included.
void PrintTo(const StateCase& c, std::ostream* out) {
    *out << c.name;
}

class IgnoredMoves : public PieceFlow, public ::testing::WithParamInterface<StateCase> {};

TEST_P(IgnoredMoves, DoNothingOutsideRunning) {
    start({3});
    board->m_state = GetParam().state;
    Shape* falling = board->m_currentShape;
    auto before = snapshot(console);
    for (Shape::Direction d : {Shape::Left, Shape::Right, Shape::Bottom, Shape::Down}) {
        board->moveCurrentBlockToward(d);
    }
    board->rotateCurrentBlock();
    EXPECT_EQ(changes(before, snapshot(console)), "");
    EXPECT_EQ(falling->m_centerX, layout::kStartColumn);
    EXPECT_EQ(falling->m_centerY, layout::kStartRow);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(falling->m_shapeOffsets[i][0], Shape::shapeOffsets[3][i][0]);
        EXPECT_EQ(falling->m_shapeOffsets[i][1], Shape::shapeOffsets[3][i][1]);
    }

    // The same commands act once the game runs.
    board->m_state = Running;
    board->moveCurrentBlockToward(Shape::Left);
    EXPECT_EQ(falling->m_centerX, 15);
    board->moveCurrentBlockToward(Shape::Right);
    board->moveCurrentBlockToward(Shape::Right);
    EXPECT_EQ(falling->m_centerX, 17);
    board->rotateCurrentBlock();
    EXPECT_EQ(falling->m_shapeOffsets[0][1], -1);
    board->moveCurrentBlockToward(Shape::Bottom);
    EXPECT_GT(falling->m_centerY, 6);
}

INSTANTIATE_TEST_SUITE_P(States, IgnoredMoves,
                         ::testing::Values(StateCase{"Ready", Ready}, StateCase{"Paused", Paused}),
                         [](const ::testing::TestParamInfo<StateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PieceFlow, MoveKeysDoNothingUntilTheGameIsStarted) {
    start({3});
    console.press({'4', '4', '8', '2', 'g', '4'});
    console.limitSleeps(7);
    EXPECT_THROW(board->run(), testconsole::ScriptExhausted);
    EXPECT_EQ(board->m_currentShape->m_centerX, 15);
    EXPECT_EQ(board->m_currentShape->m_centerY, 6);
}

class Preview : public PieceFlow, public ::testing::WithParamInterface<StateCase> {};

TEST_P(Preview, TogglesInEveryStateAndRedrawsThePanel) {
    start({1, 5});
    board->m_state = GetParam().state;
    board->drawDescriptions();
    Shape* next = board->m_nextShape;
    auto before = snapshot(console);

    board->toggleNextObjectPreview();
    EXPECT_TRUE(board->m_nextObjectPreview);
    EXPECT_TRUE(next->m_visible);
    EXPECT_EQ(previewArea(), (std::vector<std::string>{"f  ", "ff ", " f ", "   "}));
    EXPECT_EQ(console.text(kPanelColumn, panelRow(layout::kPreviewLine), 26),
              "Press v to disable preview");

    board->toggleNextObjectPreview();
    EXPECT_FALSE(board->m_nextObjectPreview);
    EXPECT_FALSE(next->m_visible);
    EXPECT_EQ(previewArea(), std::vector<std::string>(4, "   "));
    EXPECT_EQ(console.text(kPanelColumn, panelRow(layout::kPreviewLine), 26),
              "Press v to preview objects");
    // Only the next piece's cells were written, and they are blank again.
    for (auto c : changedCells(before, snapshot(console))) {
        std::vector<std::pair<int, int>> cells = cellsOf(*next);
        EXPECT_NE(std::find(cells.begin(), cells.end(), c), cells.end())
            << c.first << "," << c.second;
    }
    EXPECT_EQ(board->m_state, GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(States, Preview,
                         ::testing::Values(StateCase{"Ready", Ready}, StateCase{"Running", Running},
                                           StateCase{"Paused", Paused}),
                         [](const ::testing::TestParamInfo<StateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PieceFlow, WithThePreviewOnTheNewNextPieceTakesTheEnteringOnesPlace) {
    start({2, 4, 0});
    board->toggleNextObjectPreview();
    EXPECT_EQ(previewArea(), (std::vector<std::string>{"  e", " ee", " e ", "   "}));
    board->go();
    board->moveCurrentBlockToward(Shape::Bottom);
    tickUntilLanded();
    EXPECT_EQ(board->m_currentShape->m_type, 4);
    expectDrawn(*board->m_currentShape);
    ASSERT_NE(board->m_nextShape, nullptr);
    EXPECT_TRUE(board->m_nextShape->m_visible);
    EXPECT_EQ(previewArea(), (std::vector<std::string>{" a ", " a ", " a ", " a "}));
    EXPECT_EQ(previewArea(), pictureOf(*board->m_nextShape));
}

class BlockedStart : public PieceFlow, public ::testing::WithParamInterface<int> {};

TEST_P(BlockedStart, EndsTheGameWithTheBlockedPieceLeftWaiting) {
    int block = GetParam();
    start({0, 5});
    board->go();
    board->moveCurrentBlockToward(Shape::Bottom);
    Shape* blocked = board->m_nextShape;
    // One fixed block under one block of the next piece at the start position.
    int x = 16 + Shape::shapeOffsets[5][block][0];
    int y = 6 + Shape::shapeOffsets[5][block][1];
    cell(x, y) = 2;
    std::vector<std::string> start = {console.text(15, 5, 3), console.text(15, 6, 3),
                                      console.text(15, 7, 3)};

    tickUntilLanded();

    EXPECT_EQ(board->m_state, Stopped);
    EXPECT_EQ(board->m_nextShape, nullptr);
    EXPECT_EQ(board->m_currentShape, blocked);
    EXPECT_EQ(blocked->m_centerX, layout::kPreviewColumn);
    EXPECT_EQ(blocked->m_centerY, layout::kPreviewRow);
    EXPECT_FALSE(blocked->m_visible);
    // The blocked piece is drawn nowhere.
    EXPECT_EQ((std::vector<std::string>{console.text(15, 5, 3), console.text(15, 6, 3),
                                        console.text(15, 7, 3)}),
              start);
    EXPECT_EQ(previewArea(), std::vector<std::string>(4, "   "));
    // The panel keeps the texts of the running game.
    EXPECT_EQ(console.text(kPanelColumn, panelRow(layout::kStopLine), 36),
              "Press q or <ESC> to stop the game   ");
}

INSTANTIATE_TEST_SUITE_P(AnyOneBlock, BlockedStart, ::testing::Values(0, 1, 2, 3));

TEST_F(PieceFlow, ALostGameEndsItsPassAndTheLoopWithTheClosingMessage) {
    start({0, 0});
    board->go();
    board->moveCurrentBlockToward(Shape::Bottom);
    cell(16, 6) = 1;
    board->m_fallCountdown = 0;
    // x is read and dropped before gravity; i is read after the game was lost.
    console.press({'x', 'i', 'g'});
    console.limitSleeps(10);
    board->run();
    EXPECT_EQ(board->m_state, Stopped);
    EXPECT_EQ(console.sleeps(), (std::vector<DWORD>{15}));
    EXPECT_EQ(console.keysRead().size(), 2u);
    EXPECT_EQ(board->m_speed, 3);
    EXPECT_EQ(console.text(1, 23, 12), "Game over!!!");
}

TEST_F(PieceFlow, AfterADropASidewaysMoveOverAnOpeningLetsThePieceFallFurther) {
    start({0, 2});
    // A ledge of six rows over the left seven columns.
    std::vector<std::string> ledge(6, "ddddddd......");
    setGrid(board->m_blockArray, ledge);
    board->go();
    Shape* bar = board->m_currentShape;
    board->moveCurrentBlockToward(Shape::Bottom);
    ASSERT_EQ(bar->m_centerY, 11);  // resting on the ledge
    board->moveCurrentBlockToward(Shape::Right);
    ASSERT_EQ(bar->m_centerX, 17);  // over the opening

    for (int i = 0; i < 51; ++i) {
        board->fallingDownwardRegularly();
    }
    EXPECT_EQ(board->m_currentShape, bar);
    EXPECT_EQ(bar->m_centerY, 12);

    tickUntilLanded();
    std::vector<std::string> expected = {"ddddddd......", "ddddddd......", "ddddddda.....",
                                         "ddddddda.....", "ddddddda.....", "ddddddda....."};
    EXPECT_EQ(gridRows(board->m_blockArray), wholeGrid(board->m_blockArray, expected));
    EXPECT_EQ(board->m_score, 0);
}

TEST_F(PieceFlow, ADroppedPieceIsFixedByTheNextGravityStep) {
    start({3, 1});
    board->go();
    Shape* falling = board->m_currentShape;
    board->m_fallCountdown = 5;
    board->moveCurrentBlockToward(Shape::Bottom);
    for (int i = 0; i < 5; ++i) {
        board->fallingDownwardRegularly();
        ASSERT_EQ(board->m_currentShape, falling);
    }
    board->fallingDownwardRegularly();
    EXPECT_NE(board->m_currentShape, falling);
    EXPECT_EQ(board->m_fallCountdown, board->m_fallInterval);
}

}  // namespace
