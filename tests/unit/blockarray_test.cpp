// The well on the test console: bounds and collisions, fixing pieces, removing full rows
// and drawing the grid.
#include <gmock/gmock-matchers.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BlockAry.h"
#include "Gamebrd.h"
#include "game_fixtures.h"
#include "game_layout.h"
#include "test_console.h"
#include "utilwin32.h"

using gamefixtures::changes;
using gamefixtures::gridRows;
using gamefixtures::makeShape;
using gamefixtures::screenWell;
using gamefixtures::setGrid;
using gamefixtures::snapshot;
using gamefixtures::wholeGrid;
using testconsole::TestConsole;

namespace {

// Runs the well's collision check, piece fixing, row removal and drawing against an in-memory
// screen, and compares both the grid in m_blocks and the characters shown. Grids are written as
// strings with a letter for a piece type and a dot for an empty cell, and a short list stands for
// the bottom rows. Screen positions count from 1 with the well's top left cell at (10, 5), while
// m_blocks counts from 0, row by row, 13 cells to a row. The console is declared first so that it
// exists before the board and the well and outlives them.
class WellTest : public ::testing::Test {
protected:
    void SetUp() override { clrscr(); }

    TestConsole console;
    gamefixtures::MainBoard board;
    BlockArray well{layout::kWellColumn, layout::kWellRow, layout::kWellWidth, layout::kWellHeight};
};

TEST_F(WellTest, StartsEmptyAndDrawsSpaces) {
    EXPECT_EQ(gridRows(well), wholeGrid(well, {}));
    gotoxy(10, 5);
    for (int row = 5; row <= 19; ++row) {
        gotoxy(10, row);
        // Thirteen letters fill columns 10 to 22, the well's whole width, so the check below
        // passes only if draw writes a space over each empty cell instead of skipping it.
        printf("xxxxxxxxxxxxx");
    }
    well.draw();
    EXPECT_EQ(screenWell(console), wholeGrid(well, {}));
    // The cursor is left after the last cell of the bottom row.
    EXPECT_EQ(console.cursorColumn(), 23);
    EXPECT_EQ(console.cursorRow(), 19);
}

TEST_F(WellTest, DrawsEachCellWithItsTypesLetterInTheCurrentAttribute) {
    setGrid(well, {"ab..c..d..e.f", "fffff.aaaaaaa"});
    setTextColor(11);
    well.draw();
    EXPECT_EQ(screenWell(console), gridRows(well));
    EXPECT_EQ(console.text(10, 18, 13), "ab  c  d  e f");
    // The top left cell is empty here, so this shows that spaces too are written in the current
    // attribute.
    EXPECT_EQ(console.attrAt(10, 5), 11);
    EXPECT_EQ(console.attrAt(22, 19), 11);
    // Nothing outside the well is written.
    EXPECT_EQ(console.charAt(9, 19), ' ');
    EXPECT_EQ(console.charAt(23, 18), ' ');
}

struct Bound {
    const char* name;
    int centerX;  // of an upright bar: blocks in its column, rows centerY - 1 to + 2
    int centerY;
    bool collides;
};

// The cases print by name: GoogleTest would otherwise print their bytes, padding
// included, which valgrind rightly reports as a read of uninitialised memory.
void PrintTo(const Bound& b, std::ostream* out) {
    *out << b.name;
}

class WellBounds : public WellTest, public ::testing::WithParamInterface<Bound> {};

TEST_P(WellBounds, AreTheWellsFirstAndLastColumnAndRow) {
    const Bound& b = GetParam();
    auto bar = makeShape(board, 0, b.centerX, b.centerY, false);
    // The snapshots around the call show that a collision check leaves the screen alone, whatever
    // its answer.
    auto before = snapshot(console);
    EXPECT_EQ(well.checkCollision(*bar), b.collides);
    EXPECT_EQ(changes(before, snapshot(console)), "");
}

// The cases come in pairs on either side of each edge. A bar centred on row 6 covers rows 5 to 8
// and just fits at the top, and centred on row 5 it reaches row 4. At the bottom, centre 17 covers
// rows 16 to 19, and centre 18 reaches row 20.
INSTANTIATE_TEST_SUITE_P(
    Table, WellBounds,
    ::testing::Values(Bound{"FirstColumn", 10, 10, false}, Bound{"LeftOfIt", 9, 10, true},
                      Bound{"LastColumn", 22, 10, false}, Bound{"RightOfIt", 23, 10, true},
                      Bound{"TopRow", 16, 6, false}, Bound{"AboveIt", 16, 5, true},
                      Bound{"BottomRow", 16, 17, false}, Bound{"BelowIt", 16, 18, true},
                      Bound{"FarOutside", 5, 5, true}),
    [](const ::testing::TestParamInfo<Bound>& info) { return std::string(info.param.name); });

TEST_F(WellTest, APieceCollidesWhenAnyOneOfItsBlocksIsOnAFixedBlock) {
    auto piece = makeShape(board, 4, 16, 10, false);
    EXPECT_FALSE(well.checkCollision(*piece));
    for (int i = 0; i < 4; ++i) {
        // Screen position to grid cell: take the piece's centre, add the block's offset and
        // subtract the well's origin. A block with offset (0, 0) is at column 16 - 10 = 6 and row
        // 10 - 5 = 5, so its index is 5 * 13 + 6 = 71.
        int c = 16 + piece->m_shapeOffsets[i][0] - 10;
        int r = 10 + piece->m_shapeOffsets[i][1] - 5;
        // Type 0 is a fixed block like any other, so a check that took zero for empty would fail
        // here.
        well.m_blocks[r * 13 + c] = 0;
        EXPECT_TRUE(well.checkCollision(*piece)) << "block " << i;
        // Emptied again, so that in each round exactly one block of the piece is obstructed.
        well.m_blocks[r * 13 + c] = -1;
    }
    // Fixed blocks all around it, none under it.
    for (int r = 3; r <= 8; ++r) {
        for (int c = 4; c <= 8; ++c) {
            well.m_blocks[r * 13 + c] = 1;
        }
    }
    for (int i = 0; i < 4; ++i) {
        int c = 16 + piece->m_shapeOffsets[i][0] - 10;
        int r = 10 + piece->m_shapeOffsets[i][1] - 5;
        well.m_blocks[r * 13 + c] = -7;  // any negative value is empty
    }
    EXPECT_FALSE(well.checkCollision(*piece));
}

TEST_F(WellTest, CollisionsUseTheOriginThePieceRecords) {
    auto piece = makeShape(board, 0, 10, 10, false);
    // The bar's column is now 10 - 11 = -1, outside the grid, though screen column 10 is the
    // well's first.
    piece->m_boardXOrg = 11;
    EXPECT_TRUE(well.checkCollision(*piece));
    // Now the column is 23 - 11 = 12, the last one inside. Measured from the well's own origin it
    // would be 13, and the bar would collide.
    piece->m_centerX = 23;
    EXPECT_FALSE(well.checkCollision(*piece));
}

TEST_F(WellTest, MarkBlocksWritesThePiecesTypeOverWhatever) {
    setGrid(well, {"ddddddddddddd", "ddddddddddddd", "ddddddddddddd", "ddddddddddddd"});
    auto piece = makeShape(board, 5, 16, 17, false);
    auto before = snapshot(console);
    // The centre (16, 17) is grid column 6, row 12, the second of the four filled rows. Fixing
    // does not ask whether the cells are free: the four under the piece turn from d to f, and the
    // rest keep their type.
    well.markBlocks(*piece);
    EXPECT_EQ(gridRows(well), wholeGrid(well, {"dddddfddddddd", "dddddffdddddd", "ddddddfdddddd",
                                               "ddddddddddddd"}));
    EXPECT_EQ(changes(before, snapshot(console)), "");
}

// One case of row removal: removed is the count the call must return, and after lists the bottom
// rows it must leave.
struct Packing {
    const char* name;
    std::vector<std::string> before;  // the bottom rows
    int removed;
    std::vector<std::string> after;
};

void PrintTo(const Packing& p, std::ostream* out) {
    *out << p.name;
}

class PackArrayDownward : public WellTest, public ::testing::WithParamInterface<Packing> {};

TEST_P(PackArrayDownward, RemovesFullRowsAndRedrawsOnlyWhenItDid) {
    const Packing& p = GetParam();
    setGrid(well, p.before);
    // The screen has to match the grid beforehand, so that any later difference comes from the
    // removal itself.
    well.draw();
    auto before = snapshot(console);
    EXPECT_EQ(well.packArrayDownward(), p.removed);
    EXPECT_EQ(gridRows(well), wholeGrid(well, p.after));
    if (p.removed > 0) {
        // The test doesn't draw again, so the screen can match the packed grid only if the removal
        // redrew it.
        EXPECT_EQ(screenWell(console), gridRows(well));
    } else {
        EXPECT_EQ(changes(before, snapshot(console)), "");
    }
}

// A row is full when no cell is empty, whatever mix of types it holds.
const std::string kFull = "abcdefabcdefa";
const std::string kEmpty = ".............";

// Each remaining row falls by the number of full rows below it. In the band of four, the f row has
// two full rows under it and drops from grid row 11 to 13, while the e row has one and drops from
// 13 to 14; two empty rows take their place.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackArrayDownward,
    ::testing::Values(Packing{"EmptyWell", {}, 0, {}},
                      Packing{"NoFullRow",
                              {"..a..........", "bbbbbb.bbbbbb"},
                              0,
                              {"..a..........", "bbbbbb.bbbbbb"}},
                      Packing{"FullBottomRowUnderTwoPartlyFilledRows",
                              {"....c........", "aa.bb.ccddeef", kFull},
                              1,
                              {kEmpty, "....c........", "aa.bb.ccddeef"}},
                      Packing{"BottomAndThirdFromBottomFullInABandOfFour",
                              {"f............", kFull, ".e.e.e.e.e.e.", "abcdefabcdefb"},
                              2,
                              {kEmpty, kEmpty, "f............", ".e.e.e.e.e.e."}},
                      Packing{"FullRowAtTheTopOfTheBand",
                              {"bbbbbbbbbbbbb", "c.c.c.c.c.c.c", ".d.d.d.d.d.d."},
                              1,
                              {kEmpty, "c.c.c.c.c.c.c", ".d.d.d.d.d.d."}},
                      Packing{"FourFullRowsUnderAPartlyFilledOne",
                              {"..ee.........", kFull, kFull, kFull, kFull},
                              4,
                              {kEmpty, kEmpty, kEmpty, kEmpty, "..ee........."}},
                      Packing{"EveryRowFull", std::vector<std::string>(15, kFull), 15, {}}),
    [](const ::testing::TestParamInfo<Packing>& info) { return std::string(info.param.name); });

using WellDeathTest = WellTest;

// What a failed assertion of the well reports must lead a reader to it: the file BlockAry
// and a line of it, and that line is the assertion of the expression reported.
auto reportsTheAssertionOf(const std::string& expression) {
    // Truly turns the predicate into a matcher for what the dying process printed. The expression
    // is captured by value because the matcher is used after this function has returned.
    return ::testing::Truly([expression](const std::string& report) {
        const std::string file = "BlockAry.cpp:";
        const std::size_t at = report.find(file);
        if (at == std::string::npos || report.find(expression) == std::string::npos) {
            return false;
        }
        // Reads the digits right after the file name and stops at the first other character, so
        // "BlockAry.cpp:42: ..." gives 42. Without digits the result is 0, which the last test
        // refuses.
        const long line = std::strtol(report.c_str() + at + file.size(), nullptr, 10);
        std::ifstream source(std::string(BLOCKFALL_GAME_SOURCE_DIR) + "/BlockAry.cpp");
        std::string text;
        // The body is empty because getline does the work: after the loop, text holds the reported
        // line. If the source can't be opened, text stays empty and nothing matches.
        for (long n = 1; n <= line && std::getline(source, text); ++n) {
        }
        return line > 0 && text.find("assert(" + expression + ")") != std::string::npos;
    });
}

// Both expressions must repeat the source's spelling, spaces included, since they are searched for
// as plain text in the report and in the source line.
const std::string kColumnInside =
    "((shape.m_centerX-shape.m_boardXOrg+shape.m_shapeOffsets[i][0])>=0) && "
    "((shape.m_centerX-shape.m_boardXOrg+shape.m_shapeOffsets[i][0])<m_width)";
const std::string kRowInside =
    "((shape.m_centerY-shape.m_boardYOrg+shape.m_shapeOffsets[i][1])>=0) && "
    "((shape.m_centerY-shape.m_boardYOrg+shape.m_shapeOffsets[i][1])<m_height)";

TEST_F(WellDeathTest, FixingAPieceOutsideTheWellFailsTheColumnAssertion) {
    // The next piece at the preview position, left of the well.
    auto piece = makeShape(board, 2, 5, 5, false);
    EXPECT_DEATH(well.markBlocks(*piece), reportsTheAssertionOf(kColumnInside));
}

TEST_F(WellDeathTest, FixingAPieceAboveTheWellFailsTheRowAssertion) {
    // The bar covers rows 4 to 7, so its top block is at grid row 4 - 5 = -1. Its column, 16 - 10
    // = 6, is inside, which leaves the row assertion as the one to fail.
    auto piece = makeShape(board, 0, 16, 5, false);
    EXPECT_DEATH(well.markBlocks(*piece), reportsTheAssertionOf(kRowInside));
}

}  // namespace
