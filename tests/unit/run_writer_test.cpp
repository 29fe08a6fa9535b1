// The run writer on its own: for what a row shows, what it should show and the terminal's
// state, the bytes that write the changes run by run and the state they leave; written into
// the emission alone, and into the picture only when the emission is committed.
#include "posix/run_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "made_up_terminals.h"
#include "renderer_rig.h"

using platform::CursorPlace;
using platform::Emission;
using platform::Pen;
using platform::Rendition;
using platform::RowWork;
using platform::ScreenBuffer;
using platform::Shown;
using platform::TerminalCapabilities;

namespace {

const Pen kDefaultPen{Rendition(), 7, true};
const Pen kBoldPen{Rendition{-1, -1, true}, 15, true};
const Pen kOnBluePen{Rendition{-1, 4, false}, 0x17, true};

struct WriteCase {
    const char* why;
    const char* terminal;  // "ansi-wraps": the ANSI fallback on one that wraps at once
    const char* charset;
    int y;
    std::string shown;   // what row y shows, in the starting attribute, from its first cell
    int x;               // where the wanted text starts
    std::string wanted;  // written there on a blank row, in `attrs` ('.' 7, 'w' 15, 'g' 10)
    std::string attrs;
    CursorPlace from;
    Pen pen;
    std::string bytes;
    CursorPlace after;
    Rendition penAfter;
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.why;
}

constexpr CursorPlace at(int x, int y) {
    return CursorPlace{x, y, true, true};
}

const WriteCase kWriteCases[] = {
    {"text in its colours", "xterm-256color", "UTF-8", 5, "", 3, "abc", "www", at(3, 5),
     kDefaultPen, "\x1b[1mabc", at(6, 5), Rendition{-1, -1, true}},
    {"the end of a row erased", "xterm-256color", "UTF-8", 5, "abcdef", 0, "", "", at(0, 5),
     kDefaultPen, "\x1b[K", at(0, 5), Rendition()},
    {"erased in the default background", "xterm-256color", "UTF-8", 5, "abcdef", 0, "", "",
     at(0, 5), kOnBluePen, "\x1b[m\x1b[K", at(0, 5), Rendition()},
    {"a count erased, with more to write beyond", "xterm-256color", "UTF-8", 5,
     std::string(20, 'x') + "y", 0, std::string(20, ' ') + "z", "", at(0, 5), kDefaultPen,
     "\x1b[20X\x1b[20Cz", at(21, 5), Rendition()},
    {"a few blanks written", "xterm-256color", "UTF-8", 5, "ab", 0, "  c", "", at(0, 5),
     kDefaultPen, "  c", at(3, 5), Rendition()},
    {"blanks take the next cell's colours", "xterm-256color", "UTF-8", 5, "ab", 0, "  c", "..g",
     at(0, 5), kDefaultPen, "\x1b[92m  c", at(3, 5), Rendition{10, -1, false}},
    {"a two-byte character on blanks", "xterm-256color", "UTF-8", 5, "", 3, "\xA1\xF6", "ww",
     at(3, 5), kBoldPen, "\xE2\x86\x90", CursorPlace{3, 5, true, false}, Rendition{-1, -1, true}},
    {"a two-byte character over other cells, blanked first", "xterm-256color", "UTF-8", 5, "abcd",
     0,
     "a\xA1\xF6"
     "d",
     ".ww.", at(1, 5), kBoldPen, "  \b\b\xE2\x86\x90", CursorPlace{1, 5, true, false},
     Rendition{-1, -1, true}},
    {"a two-byte character the charset lacks", "xterm-256color", "ANSI_X3.4-1968", 5, "", 3,
     "\xA1\xF6", "ww", at(3, 5), kBoldPen, "??", at(5, 5), Rendition{-1, -1, true}},
    {"the last cell, where writing it would scroll", "ansi-wraps", "UTF-8", 24, "", 78, "yx", "",
     at(78, 24), kDefaultPen, "y", at(79, 24), Rendition()},
};

class RunWriterCases : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RunWriterCases, WritesTheChangesIntoTheEmission) {
    const WriteCase& c = GetParam();
    std::optional<TerminalCapabilities> caps;
    if (std::string(c.terminal) == "ansi-wraps") {
        caps = platform::ansiCapabilities();
        caps->wrapWaits = false;
    } else if (platform::terminfoAvailable()) {
        caps = madeup::benchTerminal(c.terminal).capabilities();
    } else {
        GTEST_SKIP() << "built without a terminfo library";
    }
    renderrig::Parts parts(*caps, 80, 25, false, c.charset);
    for (std::size_t x = 0; x < c.shown.size(); ++x) {
        parts.picture.row(c.y)[x].cell.ch = static_cast<unsigned char>(c.shown[x]);
    }
    ScreenBuffer screen(80, 25);
    for (std::size_t x = 0; x < c.wanted.size(); ++x) {
        const char a = x < c.attrs.size() ? c.attrs[x] : '.';
        screen.fillAttribute(a == 'w' ? 15 : a == 'g' ? 10 : 7, 1, c.x + int(x), c.y);
        screen.fillCharacter(static_cast<unsigned char>(c.wanted[x]), 1, c.x + int(x), c.y);
    }
    std::vector<RowWork> rows = parts.changedRows(screen);
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<Shown> before = parts.picture.cells;

    Emission emission;
    emission.state.cursor = c.from;
    emission.state.pen = c.pen;
    parts.writer.begin(emission, rows, parts.picture);
    parts.order.byRows(rows, platform::Pass{nullptr, true}, emission);
    EXPECT_EQ(emission.bytes, c.bytes);
    const CursorPlace& cursor = emission.state.cursor;
    EXPECT_EQ(cursor.rowKnown, c.after.rowKnown);
    EXPECT_EQ(cursor.columnKnown, c.after.columnKnown);
    EXPECT_EQ(cursor.x, c.after.x);
    EXPECT_EQ(cursor.y, c.after.y);
    EXPECT_TRUE(emission.state.pen.known);
    EXPECT_EQ(emission.state.pen.look, c.penAfter);

    // The picture learns what the row shows only from the emission committed: then every
    // cell looks as it should, but the one that can't be written.
    EXPECT_TRUE(parts.picture.cells == before);
    parts.writer.commit(emission, rows, parts.picture);
    const RowWork& row = rows.front();
    for (int x = 0; x < 80; ++x) {
        if (std::string(c.terminal) == "ansi-wraps" && c.y == 24 && x == 79) {
            EXPECT_FALSE(parts.diff.looksAlike(parts.picture.row(c.y)[x], row.cells[std::size_t(x)],
                                               row.kinds[std::size_t(x)]));
            continue;
        }
        EXPECT_TRUE(parts.diff.looksAlike(parts.picture.row(c.y)[x], row.cells[std::size_t(x)],
                                          row.kinds[std::size_t(x)]))
            << "cell " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RunWriterCases, ::testing::ValuesIn(kWriteCases));

}  // namespace
