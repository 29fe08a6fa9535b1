// What is known of the terminal, as values: where writing leaves the cursor at the right
// margin, and what a restore puts back.
#include "posix/terminal_state.h"

#include <gtest/gtest.h>

using platform::CursorPlace;
using platform::Pen;
using platform::Rendition;
using platform::TerminalState;

// Written cells move the cursor along the row. At the right margin a terminal that wraps
// at once is on the next row's start (but on the last row it can't be); any other may be
// on the last column or past it, so the column is no longer known.
TEST(TerminalState, WritingMovesTheCursorAndTheMarginMakesItUnknown) {
    const struct {
        const char* why;
        bool wrapsAtOnce;
        int x, y, cells;
        CursorPlace after;
    } cases[] = {
        {"along the row", true, 2, 0, 3, {5, 0, true, true}},
        {"to the last column", false, 6, 0, 3, {9, 0, true, true}},
        {"past it, waiting to wrap", false, 7, 0, 3, {9, 0, true, false}},
        {"past it, wrapped at once", true, 7, 0, 3, {0, 1, true, true}},
        {"past it on the last row", true, 8, 2, 2, {9, 2, true, false}},
    };
    for (const auto& c : cases) {
        TerminalState state;
        state.cursor.placeAt(c.x, c.y);
        state.advance(c.cells, 10, 3, c.wrapsAtOnce);
        EXPECT_EQ(state.cursor.x, c.after.x) << c.why;
        EXPECT_EQ(state.cursor.y, c.after.y) << c.why;
        EXPECT_EQ(state.cursor.rowKnown, c.after.rowKnown) << c.why;
        EXPECT_EQ(state.cursor.columnKnown, c.after.columnKnown) << c.why;
    }
}

// A restore puts back the place saved and the colours in force then, as DECRC does; a
// place is only where the cursor is when both its row and its column are known.
TEST(TerminalState, ARestorePutsBackThePlaceAndTheColoursSaved) {
    TerminalState state;
    EXPECT_FALSE(state.saved.valid);
    state.cursor.placeAt(4, 5);
    state.pen = Pen{Rendition{-1, -1, true}, 15, true};
    state.save();
    EXPECT_TRUE(state.saved.valid);
    state.cursor = CursorPlace{30, 7, true, false};
    EXPECT_FALSE(state.cursor.isAt(30, 7));
    state.pen = Pen{Rendition{10, -1, false}, 10, true};
    state.restoreSaved();
    EXPECT_TRUE(state.cursor.isAt(4, 5));
    EXPECT_TRUE(state.pen.shows(Rendition{-1, -1, true}));
    EXPECT_EQ(state.pen.attr, 15);
    // A pen not known shows nothing for sure.
    EXPECT_FALSE(Pen{}.shows(Rendition()));
}
