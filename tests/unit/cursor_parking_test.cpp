// Where renders leave the cursor, render after render: the program's place saved once and
// got back to by a restore (with the colours saved there), a place held for a render or two
// moved to, one kept saved in its turn; and on a terminal without sc and rc, a move.
#include "posix/cursor_parking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "made_up_terminals.h"
#include "posix/pen.h"

using platform::CursorMotion;
using platform::CursorParking;
using platform::CursorPlace;
using platform::Pen;
using platform::Rendition;
using platform::Shown;
using platform::ShownRow;
using platform::TerminalState;

namespace {

const Pen kDefaultPen{Rendition(), 7, true};
const Pen kBoldPen{Rendition{-1, -1, true}, 15, true};

struct Park {
    const char* why;
    CursorPlace from;  // where the render's writing left the cursor
    Pen pen;           // and the colours in force
    int x, y;          // where the program has its cursor
    std::string bytes;
};

std::vector<std::string> parked(const platform::TerminalCapabilities& caps,
                                const std::vector<Park>& parks) {
    const platform::Renditions renditions(caps);
    const CursorMotion motion(caps, false, true, renditions);
    CursorParking parking(caps, motion);
    const std::vector<Shown> blank(80, Shown{platform::Cell{' ', 7}});
    TerminalState state;
    std::vector<std::string> out;
    for (const Park& p : parks) {
        state.cursor = p.from;
        state.pen = p.pen;
        std::string bytes;
        parking.park(state, p.x, p.y, ShownRow{blank.data()}, bytes);
        EXPECT_TRUE(state.cursor.isAt(p.x, p.y)) << p.why;
        out.push_back(bytes);
    }
    return out;
}

constexpr CursorPlace at(int x, int y) {
    return CursorPlace{x, y, true, true};
}

TEST(CursorParking, TheProgramsPlaceIsSavedOnceAndRestored) {
    if (!platform::terminfoAvailable()) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    const std::vector<Park> parks = {
        {"moved to and saved", at(12, 5), kDefaultPen, 0, 23,
         "\x1b[24H\x1b"
         "7"},
        {"restored", at(12, 6), kDefaultPen, 0, 23,
         "\x1b"
         "8"},
        {"near enough to move to", at(1, 22), kDefaultPen, 0, 23, "\n\b"},
        {"elsewhere for a render: moved to", at(20, 10), kDefaultPen, 30, 10, "\x1b[10C"},
        {"back: restored", at(12, 7), kDefaultPen, 0, 23,
         "\x1b"
         "8"},
        {"elsewhere again", at(20, 11), kDefaultPen, 40, 11, "\x1b[20C"},
        {"and again", at(20, 12), kDefaultPen, 40, 11, "\x1bM\x1b[20C"},
        {"and again", at(20, 13), kDefaultPen, 40, 11, "\x1b[12;41H"},
        {"the fourth time: saved there", at(20, 14), kDefaultPen, 40, 11,
         "\x1b[12;41H\x1b"
         "7"},
        {"restored there", at(20, 15), kDefaultPen, 40, 11,
         "\x1b"
         "8"},
        // Ending in other colours than those saved, the same twice: saved with them.
        {"other colours: restored", at(20, 16), kBoldPen, 40, 11,
         "\x1b"
         "8"},
        {"the same others again: saved with them", at(20, 17), kBoldPen, 40, 11,
         "\x1b[12;41H\x1b"
         "7"},
        {"restored with them", at(20, 18), kBoldPen, 40, 11,
         "\x1b"
         "8"},
    };
    const std::vector<std::string> got =
        parked(madeup::benchTerminal("xterm-256color").capabilities(), parks);
    for (std::size_t k = 0; k < parks.size(); ++k) {
        EXPECT_EQ(got[k], parks[k].bytes) << k << ": " << parks[k].why;
    }
}

TEST(CursorParking, WithoutSaveAndRestoreTheCursorIsMoved) {
    if (!platform::terminfoAvailable()) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    const std::vector<Park> parks = {
        {"moved to", at(12, 5), kDefaultPen, 0, 23, "\x1b[24H"},
        {"and again", at(12, 6), kDefaultPen, 0, 23, "\x1b[24H"},
    };
    const std::vector<std::string> got =
        parked(madeup::benchTerminal("xterm-256color").without({"sc", "rc"}).capabilities(), parks);
    for (std::size_t k = 0; k < parks.size(); ++k) {
        EXPECT_EQ(got[k], parks[k].bytes) << k << ": " << parks[k].why;
    }
}

}  // namespace
