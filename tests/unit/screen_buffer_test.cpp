// The console's screen buffer: where written text lands and where it leaves the cursor, by
// the console's rules, and what it tells a reader about what changed (the version at which
// each row last changed, and how far each row was ever written).
#include "posix/screen_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using platform::ScreenBuffer;

namespace {

// A row's characters, as text.
std::string rowText(const ScreenBuffer& screen, int y) {
    std::string text;
    for (int x = 0; x < screen.width(); ++x) {
        text += static_cast<char>(screen.at(x, y).ch);
    }
    return text;
}

}  // namespace

// Text written lands at the cursor, one cell a byte, in the attribute in force; the control
// bytes move the cursor as the console's do, and a line feed on the last row, or a write
// past its last cell, scrolls the buffer up.
TEST(ScreenBuffer, WrittenTextLandsAtTheCursorAndControlBytesMoveIt) {
    const struct {
        const char* name;
        int x, y;
        std::string text;
        std::vector<std::string> rows;  // the buffer's rows afterwards
        int cursorX, cursorY;
    } cases[] = {
        {"plain", 2, 0, "ab", {"  ab      ", "          ", "          "}, 4, 0},
        {"past the last column: on the next row",
         8,
         0,
         "abc",
         {"        ab", "c         ", "          "},
         1,
         1},
        {"line feed: the next row's start",
         2,
         0,
         "a\nb",
         {"  a       ", "b         ", "          "},
         1,
         1},
        {"carriage return: the row's start",
         2,
         1,
         "ab\rc",
         {"          ", "c ab      ", "          "},
         1,
         1},
        {"backspace, never past the first column",
         0,
         0,
         "\bab\bc",
         {"ac        ", "          ", "          "},
         2,
         0},
        {"tab: blanks to the next multiple of eight",
         1,
         0,
         "x\ty",
         {" x      y ", "          ", "          "},
         9,
         0},
        {"the bell writes nothing", 0, 0, "a\ab", {"ab        ", "          ", "          "}, 2, 0},
        {"a line feed on the last row scrolls",
         0,
         2,
         "z\nw",
         {"          ", "z         ", "w         "},
         1,
         2},
        {"past the last cell: scrolled",
         9,
         2,
         "pq",
         {"          ", "         p", "q         "},
         1,
         2},
    };
    for (const auto& c : cases) {
        ScreenBuffer screen(10, 3);
        screen.setAttribute(10);
        ASSERT_TRUE(screen.setCursor(c.x, c.y)) << c.name;
        screen.write(c.text.data(), c.text.size());
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(rowText(screen, y), c.rows[std::size_t(y)]) << c.name << ", row " << y;
        }
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 10; ++x) {
                if (screen.at(x, y).ch != ' ') {
                    EXPECT_EQ(screen.at(x, y).attr, 10) << c.name << ", cell " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(screen.cursorX(), c.cursorX) << c.name;
        EXPECT_EQ(screen.cursorY(), c.cursorY) << c.name;
    }
}

// A fill goes on row after row and stops at the buffer's end, and answers how many cells it
// filled; outside the buffer it fills none. A new size keeps what the cells that stay hold
// and the cursor inside.
TEST(ScreenBuffer, FillsStopAtTheEndAndANewSizeKeepsWhatStays) {
    ScreenBuffer screen(10, 3);
    EXPECT_EQ(screen.fillCharacter('x', 100, 5, 1), 15u);
    EXPECT_EQ(rowText(screen, 0), "          ");
    EXPECT_EQ(rowText(screen, 1), "     xxxxx");
    EXPECT_EQ(rowText(screen, 2), "xxxxxxxxxx");
    EXPECT_EQ(screen.fillAttribute(12, 3, 9, 0), 3u);
    EXPECT_EQ(screen.at(9, 0).attr, 12);
    EXPECT_EQ(screen.at(1, 1).attr, 12);
    EXPECT_EQ(screen.at(2, 1).attr, ScreenBuffer::kStartingAttribute);
    for (auto [x, y] : {std::pair{10, 0}, std::pair{0, 3}, std::pair{-1, 0}}) {
        EXPECT_EQ(screen.fillCharacter('y', 1, x, y), 0u) << x << "," << y;
        EXPECT_EQ(screen.fillAttribute(1, 1, x, y), 0u) << x << "," << y;
        EXPECT_FALSE(screen.setCursor(x, y)) << x << "," << y;
    }
    ASSERT_TRUE(screen.setCursor(9, 2));
    screen.resize(7, 2);
    EXPECT_EQ(rowText(screen, 0), "       ");
    EXPECT_EQ(rowText(screen, 1), "     xx");
    EXPECT_EQ(screen.at(1, 1).attr, 12);
    EXPECT_EQ(screen.cursorX(), 6);
    EXPECT_EQ(screen.cursorY(), 1);
    screen.resize(8, 3);
    EXPECT_EQ(rowText(screen, 1), "     xx ");
    EXPECT_EQ(rowText(screen, 2), "        ");
}

// Every row is stamped with the version at which it last changed, so that a reader knows
// which rows have changed since it looked: a write, a fill, a scroll and a new size stamp
// the rows they change, and nothing else does (nor cells written again as they were).
TEST(ScreenBuffer, EachRowIsStampedWithTheVersionItLastChangedAt) {
    ScreenBuffer screen(10, 4);
    auto stamps = [&screen] {
        std::vector<std::uint64_t> v;
        for (int y = 0; y < screen.height(); ++y) {
            v.push_back(screen.rowVersion(y));
        }
        return v;
    };
    const std::vector<std::uint64_t> none(4, 0);
    EXPECT_EQ(stamps(), none);
    screen.setCursor(8, 1);
    screen.setAttribute(10);
    screen.setWindow(10, 4);
    EXPECT_EQ(stamps(), none);
    // Written across the end of row 1 into row 2.
    screen.write("abc", 3);
    const std::uint64_t written = screen.version();
    EXPECT_EQ(stamps(), (std::vector<std::uint64_t>{0, written, written, 0}));
    // A fill from the last cell of row 2 over two cells.
    screen.fillAttribute(15, 2, 9, 2);
    const std::uint64_t filled = screen.version();
    EXPECT_EQ(stamps(), (std::vector<std::uint64_t>{0, written, filled, filled}));
    screen.fillCharacter('x', 1, 0, 0);
    EXPECT_EQ(screen.rowVersion(0), screen.version());
    // Refused, or written again as it was: nothing stamped, though the version counts on.
    const std::vector<std::uint64_t> before = stamps();
    EXPECT_EQ(screen.fillCharacter('x', 5, 10, 0), 0u);
    screen.fillAttribute(15, 2, 9, 2);
    screen.setCursor(8, 1);
    screen.setAttribute(10);
    screen.write("ab", 2);
    EXPECT_EQ(stamps(), before);
    EXPECT_GT(screen.version(), filled);
    // A line feed on the last row scrolls every row.
    screen.setCursor(0, 3);
    screen.write("\n", 1);
    EXPECT_EQ(stamps(), std::vector<std::uint64_t>(4, screen.version()));
    // So does a new size.
    screen.resize(12, 5);
    EXPECT_EQ(stamps(), std::vector<std::uint64_t>(5, screen.version()));
}

// How far each row has ever been written: past it the cells are the blanks in the starting
// attribute they have been all along. Filling in blanks or the starting attribute reaches
// no further; a scroll takes each row's reach up with it.
TEST(ScreenBuffer, KnowsHowFarEachRowWasEverWritten) {
    ScreenBuffer screen(10, 3);
    auto reaches = [&screen] {
        return std::vector<int>{screen.rowReach(0), screen.rowReach(1), screen.rowReach(2)};
    };
    EXPECT_EQ(reaches(), (std::vector<int>{0, 0, 0}));
    // The whole buffer cleared as a console program does: nothing reached.
    screen.fillCharacter(' ', 30, 0, 0);
    screen.fillAttribute(ScreenBuffer::kStartingAttribute, 30, 0, 0);
    EXPECT_EQ(reaches(), (std::vector<int>{0, 0, 0}));
    screen.setCursor(2, 0);
    screen.write("ab", 2);
    EXPECT_EQ(reaches(), (std::vector<int>{4, 0, 0}));
    // Back over it: the reach stays.
    screen.setCursor(0, 0);
    screen.write("x", 1);
    EXPECT_EQ(screen.rowReach(0), 4);
    // A fill of another attribute from the last cell of row 1 over two cells.
    screen.fillAttribute(15, 2, 9, 1);
    EXPECT_EQ(reaches(), (std::vector<int>{4, 10, 1}));
    // Scrolled up in the starting attribute: the new last row is blank all along.
    screen.setAttribute(ScreenBuffer::kStartingAttribute);
    screen.setCursor(0, 2);
    screen.write("\n", 1);
    EXPECT_EQ(reaches(), (std::vector<int>{10, 1, 0}));
    // In another: the new last row is written whole.
    screen.setAttribute(15);
    screen.write("\n\n", 2);
    EXPECT_EQ(reaches(), (std::vector<int>{0, 10, 10}));
    // A new size keeps what was kept.
    screen.resize(6, 4);
    EXPECT_EQ(screen.rowReach(1), 6);
    EXPECT_EQ(screen.rowReach(3), 0);
}
