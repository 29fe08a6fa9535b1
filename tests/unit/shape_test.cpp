// The falling piece on the test console: drawing, moves, drops and turns, each asking the
// board's well before it changes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "Gamebrd.h"
#include "Shape.h"
#include "game_fixtures.h"
#include "game_layout.h"
#include "test_console.h"
#include "utilwin32.h"

using gamefixtures::cellsOf;
using gamefixtures::changes;
using gamefixtures::makeShape;
using gamefixtures::setGrid;
using gamefixtures::snapshot;
using testconsole::TestConsole;

namespace {

// Each type as four screen rows (row offsets -1 to 2) of the columns -1, 0 and 1: "#" a
// block, "O" the pivot's block.
const char* const kPictures[6][4] = {
    {".#.", ".O.", ".#.", ".#."}, {".##", ".O#", "...", "..."}, {"...", "#O.", ".#.", ".#."},
    {"...", ".O#", ".#.", ".#."}, {"..#", ".O#", ".#.", "..."}, {"#..", "#O.", ".#.", "..."},
};

const int kCatalogue[6][4][2] = {
    {{0, -1}, {0, 0}, {0, 1}, {0, 2}}, {{0, -1}, {0, 0}, {1, 0}, {1, -1}},
    {{-1, 0}, {0, 0}, {0, 1}, {0, 2}}, {{1, 0}, {0, 0}, {0, 1}, {0, 2}},
    {{1, -1}, {1, 0}, {0, 0}, {0, 1}}, {{-1, -1}, {-1, 0}, {0, 0}, {0, 1}},
};

std::set<std::pair<int, int>> offsetsOf(const int offsets[4][2]) {
    std::set<std::pair<int, int>> set;
    for (int i = 0; i < 4; ++i) {
        set.insert({offsets[i][0], offsets[i][1]});
    }
    return set;
}

int nonBlankCells(const TestConsole& console) {
    int count = 0;
    for (const platform::Cell& cell : snapshot(console).cells) {
        count += cell.ch != ' ' ? 1 : 0;
    }
    return count;
}

class ShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The board's own picture is not under test here.
        clrscr();
    }

    // Asserts that the piece's four letters, and nothing else, are on the screen.
    void expectDrawnAlone(const Shape& shape) {
        for (auto [x, y] : cellsOf(shape)) {
            EXPECT_EQ(console.charAt(x, y), 'a' + shape.m_type) << x << "," << y;
        }
        EXPECT_EQ(nonBlankCells(console), 4);
    }

    void expectCursorParked() {
        EXPECT_EQ(console.cursorColumn(), 1);
        EXPECT_EQ(console.cursorRow(), 24);
    }

    TestConsole console;
    gamefixtures::MainBoard board;
};

TEST(ShapeCatalogue, HoldsTheSixShapes) {
    EXPECT_EQ(Shape::numberOfShapeTypes, 6);
    for (int type = 0; type < 6; ++type) {
        std::set<std::pair<int, int>> pictured;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 3; ++column) {
                if (kPictures[type][row][column] != '.') {
                    pictured.insert({column - 1, row - 1});
                }
            }
        }
        EXPECT_EQ(offsetsOf(Shape::shapeOffsets[type]), pictured) << type;
        for (int block = 0; block < 4; ++block) {
            EXPECT_EQ(Shape::shapeOffsets[type][block][0], kCatalogue[type][block][0]);
            EXPECT_EQ(Shape::shapeOffsets[type][block][1], kCatalogue[type][block][1]);
        }
    }
}

TEST_F(ShapeTest, EachTypeIsDrawnWithItsLetterAtItsCells) {
    for (int type = 0; type < 6; ++type) {
        clrscr();
        auto shape = makeShape(board, type, 16, 10, true);
        EXPECT_EQ(shape->m_type, type);
        EXPECT_EQ(shape->m_numberOfBlocks, 4);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 3; ++column) {
                char expected = kPictures[type][row][column] == '.' ? ' ' : 'a' + type;
                EXPECT_EQ(console.charAt(15 + column, 9 + row), expected)
                    << "type " << type << " at " << column - 1 << "," << row - 1;
            }
        }
        EXPECT_EQ(nonBlankCells(console), 4) << type;
        expectCursorParked();
        // The piece keeps its own copy of its catalogue entry.
        EXPECT_EQ(offsetsOf(shape->m_shapeOffsets), offsetsOf(Shape::shapeOffsets[type]));
    }
}

TEST_F(ShapeTest, AHiddenPieceWritesNothingButParksTheCursor) {
    gotoxy(40, 3);
    auto before = snapshot(console);
    auto shape = makeShape(board, 3, 16, 10, false);
    EXPECT_EQ(changes(before, snapshot(console)), "");
    expectCursorParked();
}

TEST_F(ShapeTest, HidingWritesFourSpacesAndErasingAHiddenPieceToo) {
    auto shape = makeShape(board, 4, 16, 10, true);
    shape->setVisible(false);
    EXPECT_EQ(nonBlankCells(console), 0);
    EXPECT_FALSE(shape->m_visible);
    expectCursorParked();

    // Something else standing in the hidden piece's cells is blanked by erase.
    for (auto [x, y] : cellsOf(*shape)) {
        gotoxy(x, y);
        putchar('x');
    }
    gotoxy(40, 3);
    shape->erase();
    EXPECT_EQ(nonBlankCells(console), 0);
    // erase does not park the cursor: it stays after the last block written.
    EXPECT_EQ(console.cursorColumn(), cellsOf(*shape)[3].first + 1);
    EXPECT_EQ(console.cursorRow(), cellsOf(*shape)[3].second);

    shape->setVisible(true);
    expectDrawnAlone(*shape);
}

struct Step {
    Shape::Direction direction;
    int dx;
    int dy;
};

class OneStep : public ShapeTest, public ::testing::WithParamInterface<Step> {};

TEST_P(OneStep, MovesOneCellWhenFreeAndIsRefusedAtTheWall) {
    const Step& step = GetParam();
    auto shape = makeShape(board, 2, 16, 10, true);
    EXPECT_EQ(shape->moveToward(step.direction), 1);
    EXPECT_EQ(shape->m_centerX, 16 + step.dx);
    EXPECT_EQ(shape->m_centerY, 10 + step.dy);
    expectDrawnAlone(*shape);
    expectCursorParked();

    // Against the wall or the floor the move is refused and changes nothing.
    int wallX = step.dx > 0 ? 22 : step.dx < 0 ? 11 : 16;
    int wallY = step.dy > 0 ? 17 : 10;
    shape->moveTo(wallX, wallY);
    gotoxy(40, 3);
    auto before = snapshot(console);
    EXPECT_EQ(shape->moveToward(step.direction), 0);
    EXPECT_EQ(shape->m_centerX, wallX);
    EXPECT_EQ(shape->m_centerY, wallY);
    EXPECT_EQ(changes(before, snapshot(console)), "");
    EXPECT_EQ(console.cursorColumn(), 40);
    EXPECT_EQ(console.cursorRow(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, OneStep,
    ::testing::Values(Step{Shape::Right, 1, 0}, Step{Shape::Left, -1, 0}, Step{Shape::Down, 0, 1}),
    [](const ::testing::TestParamInfo<Step>& info) {
        return std::string(info.param.dx > 0 ? "Right" : info.param.dx < 0 ? "Left" : "Down");
    });

TEST_F(ShapeTest, AMoveOntoAFixedBlockIsRefused) {
    auto shape = makeShape(board, 0, 16, 10, true);
    // A block right of the bar's lowest cell.
    board.m_blockArray.m_blocks[(12 - 5) * 13 + (17 - 10)] = 2;
    EXPECT_EQ(shape->moveToward(Shape::Right), 0);
    EXPECT_EQ(shape->moveToward(Shape::Left), 1);
}

TEST_F(ShapeTest, ADropGoesDownToTheLowestFreeRowAndLeavesLettersOnlyThere) {
    // Type 3 with its pivot at row 8: its lowest block at row 10. The floor is row 19.
    auto shape = makeShape(board, 3, 14, 8, true);
    EXPECT_EQ(shape->moveToward(Shape::Bottom), 9);
    EXPECT_EQ(shape->m_centerY, 17);
    EXPECT_EQ(shape->m_centerX, 14);
    expectDrawnAlone(*shape);
    expectCursorParked();

    // Resting on the floor: nothing to do, nothing written.
    gotoxy(40, 3);
    auto before = snapshot(console);
    EXPECT_EQ(shape->moveToward(Shape::Bottom), 0);
    EXPECT_EQ(shape->m_centerY, 17);
    EXPECT_EQ(changes(before, snapshot(console)), "");
    EXPECT_EQ(console.cursorColumn(), 40);
}

TEST_F(ShapeTest, ADropStopsOnAFixedBlock) {
    setGrid(board.m_blockArray, {"....a........", ".............", "............."});
    auto shape = makeShape(board, 0, 14, 6, true);
    // The bar's lowest block stops right above the fixed block at row 17.
    EXPECT_EQ(shape->moveToward(Shape::Bottom), 8);
    EXPECT_EQ(shape->m_centerY, 14);
    expectDrawnAlone(*shape);
}

TEST_F(ShapeTest, AnyOtherDirectionIsIgnored) {
    auto shape = makeShape(board, 5, 16, 10, true);
    gotoxy(40, 3);
    auto before = snapshot(console);
    for (int value : {4, 5, -1, 100}) {
        EXPECT_EQ(shape->moveToward(static_cast<Shape::Direction>(value)), 0) << value;
    }
    EXPECT_EQ(shape->m_centerX, 16);
    EXPECT_EQ(shape->m_centerY, 10);
    EXPECT_EQ(changes(before, snapshot(console)), "");
}

TEST_F(ShapeTest, MoveToPlacesThePieceOrLeavesItWhereItWas) {
    auto shape = makeShape(board, 1, 5, 5, false);
    // The preview position is outside the well: moving there collides.
    gotoxy(40, 3);
    auto before = snapshot(console);
    EXPECT_FALSE(shape->moveTo(4, 5));
    EXPECT_EQ(shape->m_centerX, 5);
    EXPECT_EQ(changes(before, snapshot(console)), "");

    // A hidden piece still erases its old cells.
    for (auto [x, y] : cellsOf(*shape)) {
        gotoxy(x, y);
        putchar('x');
    }
    EXPECT_TRUE(shape->moveTo(16, 6));
    EXPECT_EQ(shape->m_centerX, 16);
    EXPECT_EQ(shape->m_centerY, 6);
    EXPECT_EQ(nonBlankCells(console), 0);
    expectCursorParked();
    shape->setVisible(true);
    expectDrawnAlone(*shape);
}

TEST_F(ShapeTest, FourTurnsGiveBackTheCatalogueAndEachTurnIsAQuarterTurn) {
    for (int type = 0; type < 6; ++type) {
        clrscr();
        auto shape = makeShape(board, type, 16, 10, true);
        for (int turn = 0; turn < 4; ++turn) {
            int before[4][2];
            std::copy(&shape->m_shapeOffsets[0][0], &shape->m_shapeOffsets[0][0] + 8,
                      &before[0][0]);
            ASSERT_TRUE(shape->rotate()) << type << " turn " << turn;
            for (int i = 0; i < 4; ++i) {
                // (x, y) becomes (y, -x): right of the pivot goes above it.
                EXPECT_EQ(shape->m_shapeOffsets[i][0], before[i][1]);
                EXPECT_EQ(shape->m_shapeOffsets[i][1], -before[i][0]);
            }
            expectDrawnAlone(*shape);
            expectCursorParked();
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(shape->m_shapeOffsets[i][0], Shape::shapeOffsets[type][i][0]) << type;
            EXPECT_EQ(shape->m_shapeOffsets[i][1], Shape::shapeOffsets[type][i][1]) << type;
        }
    }
}

TEST_F(ShapeTest, ARefusedTurnChangesNothing) {
    // Type 3 turned once puts a block two right of the pivot; a fixed block stands there.
    auto shape = makeShape(board, 3, 16, 10, true);
    board.m_blockArray.m_blocks[(10 - 5) * 13 + (18 - 10)] = 0;
    gotoxy(40, 3);
    auto before = snapshot(console);
    EXPECT_FALSE(shape->rotate());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shape->m_shapeOffsets[i][0], Shape::shapeOffsets[3][i][0]);
        EXPECT_EQ(shape->m_shapeOffsets[i][1], Shape::shapeOffsets[3][i][1]);
    }
    EXPECT_EQ(changes(before, snapshot(console)), "");
    EXPECT_EQ(console.cursorColumn(), 40);
    EXPECT_EQ(console.cursorRow(), 3);
}

TEST_F(ShapeTest, TheSquareTurnsOntoThePivotsColumnAndTheOneToItsLeft) {
    auto shape = makeShape(board, 1, 16, 10, true);
    ASSERT_TRUE(shape->rotate());
    std::set<std::pair<int, int>> cells;
    for (auto cell : cellsOf(*shape)) {
        cells.insert(cell);
    }
    EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{15, 9}, {16, 9}, {15, 10}, {16, 10}}));
    expectDrawnAlone(*shape);

    // With the pivot in the well's leftmost column the turn is refused.
    auto left = makeShape(board, 1, 10, 12, false);
    EXPECT_FALSE(left->rotate());
    EXPECT_EQ(offsetsOf(left->m_shapeOffsets), offsetsOf(Shape::shapeOffsets[1]));
}

TEST_F(ShapeTest, TheBarInTheEntryRowTurnsFlatButNotBackUntilItHasFallen) {
    auto bar = makeShape(board, 0, 16, 6, true);
    ASSERT_TRUE(bar->rotate());
    std::set<std::pair<int, int>> cells;
    for (auto cell : cellsOf(*bar)) {
        cells.insert(cell);
    }
    // Flat in the pivot's row, from one column left of the pivot to two right of it.
    EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{15, 6}, {16, 6}, {17, 6}, {18, 6}}));
    // Upright again it would reach two rows above the pivot, above the well.
    EXPECT_FALSE(bar->rotate());
    EXPECT_EQ(bar->moveToward(Shape::Down), 1);
    EXPECT_TRUE(bar->rotate());
    expectDrawnAlone(*bar);
}

TEST_F(ShapeTest, TheBoardAnswersCollisionsFromTheWell) {
    auto shape = makeShape(board, 0, 16, 10, false);
    EXPECT_FALSE(board.checkCollision(*shape));
    board.m_blockArray.m_blocks[(11 - 5) * 13 + (16 - 10)] = 4;
    EXPECT_TRUE(board.checkCollision(*shape));
    shape->m_centerX = 9;
    board.m_blockArray.m_blocks[(11 - 5) * 13 + (16 - 10)] = -1;
    EXPECT_TRUE(board.checkCollision(*shape));
}

}  // namespace
