// Cursor motion on its own: for a terminal, where the cursor is (and how much of that is
// known) and where it is to go, the bytes of the shortest way; and on every bench type, that
// the way put together costs what the cost model says and takes a terminal's cursor there.
#include "posix/cursor_motion.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "made_up_terminals.h"
#include "posix/pen.h"
#include "renderer_rig.h"
#include "terminal.h"

using platform::CursorMotion;
using platform::CursorPlace;
using platform::Pen;
using platform::Renditions;
using platform::Shown;
using platform::ShownRow;
using platform::TerminalCapabilities;
using platform::TerminalState;

namespace {

// A row of 80 cells showing `text` from its first in the starting attribute, blanks after.
std::vector<Shown> rowShowing(const std::string& text) {
    std::vector<Shown> row(80, Shown{platform::Cell{' ', 7}});
    for (std::size_t x = 0; x < text.size(); ++x) {
        row[x].cell.ch = static_cast<unsigned char>(text[x]);
    }
    return row;
}

constexpr CursorPlace at(int x, int y) {
    return CursorPlace{x, y, true, true};
}

const Pen kDefaultPen{platform::Rendition(), 7, true};
const Pen kBoldPen{platform::Rendition{-1, -1, true}, 15, true};
const Pen kUnknownPen{};

struct MotionCase {
    const char* why;
    const char* terminal;
    bool newlineReturns;
    CursorPlace from;
    Pen pen;
    std::string row;  // what row y shows, from its first cell
    int x, y;
    std::string bytes;
};

const MotionCase kMotionCases[] = {
    // Along a row to the right over blanks: written again where that is shorter than a
    // move, which needs colours known to be the blanks' own.
    {"a blank written again", "ansi-fallback", false, at(5, 5), kDefaultPen, "", 6, 5, " "},
    {"a blank, the colours unknown", "ansi-fallback", false, at(5, 5), kUnknownPen, "", 6, 5,
     "\x1b[C"},
    {"text written again in its colours", "ansi-fallback", false, at(4, 5), kDefaultPen, "     ab",
     7, 5, " ab"},
    {"text in other colours than those in force", "ansi-fallback", false, at(4, 5), kBoldPen,
     "     ab", 7, 5, "\x1b[3C"},
    {"far along: by a count", "ansi-fallback", false, at(5, 5), kDefaultPen, "", 30, 5, "\x1b[25C"},
    // Back to near the row's start: a carriage return and the blanks written again.
    {"back near the start", "ansi-fallback", false, at(30, 5), kDefaultPen, "", 2, 5, "\r  "},
    // Up and down: the shortest of the moves by one (a reverse index up) and by a count.
    {"a row down", "ansi-fallback", false, at(10, 5), kDefaultPen, "", 10, 6, "\x1b[B"},
    {"a row up: reverse index", "ansi-fallback", false, at(10, 6), kDefaultPen, "", 10, 5, "\x1bM"},
    {"the address, where nothing is shorter", "ansi-fallback", false, at(10, 5), kDefaultPen, "", 0,
     12, "\x1b[13H"},
    // What is not known is not moved from.
    {"the column not known", "ansi-fallback", false, CursorPlace{7, 5, true, false}, kDefaultPen,
     "", 3, 5, "\r   "},
    {"nothing known", "ansi-fallback", false, CursorPlace{}, kDefaultPen, "", 3, 5, "\x1b[6;4H"},
    // A line feed that also returns the carriage moves down to the row's start.
    {"line feeds that return", "ansi-fallback", true, at(10, 5), kDefaultPen, "", 0, 7, "\n\n"},
    // xterm's entry: a line feed is its move down, unless it also returns the carriage.
    {"a line feed down", "xterm-256color", false, at(10, 5), kDefaultPen, "", 10, 6, "\n"},
    {"no line feed where it returns", "xterm-256color", true, at(10, 5), kDefaultPen, "", 10, 6,
     "\x1b[1B"},
    {"back by a backspace", "xterm-256color", false, at(20, 3), kDefaultPen, "", 19, 3, "\b"},
    {"the row's address", "xterm-256color", false, at(9, 20), kDefaultPen, "", 9, 5, "\x1b[6d"},
    // Its cursor address without the parameters that are 1.
    {"the address on the top row", "xterm-256color", false, CursorPlace{}, kDefaultPen, "", 15, 0,
     "\x1b[;16H"},
    {"the address in the first column", "xterm-256color", false, CursorPlace{}, kDefaultPen, "", 0,
     23, "\x1b[24H"},
    // The vt100 has no column or row address: a count back, and its cursor address without
    // the padding its entry asks for.
    {"back by a count", "vt100", false, at(40, 10), kDefaultPen, "", 5, 10, "\x1b[35D"},
    {"the vt100's address", "vt100", false, CursorPlace{}, kDefaultPen, "", 9, 3, "\x1b[4;10H"},
    // By a count where one step at a time costs as much.
    {"up two by a count", "screen-256color", false, at(4, 9), kDefaultPen, "", 4, 7, "\x1b[2A"},
};

void PrintTo(const MotionCase& c, std::ostream* out) {
    *out << c.terminal << ": " << c.why;
}

class CursorMotionCases : public ::testing::TestWithParam<MotionCase> {};

TEST_P(CursorMotionCases, TakesTheShortestWayAndCostsWhatItSends) {
    const MotionCase& c = GetParam();
    std::optional<TerminalCapabilities> caps = madeup::capabilitiesOf(c.terminal);
    if (!caps) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    const Renditions renditions(*caps);
    const CursorMotion motion(*caps, c.newlineReturns, true, renditions);
    const std::vector<Shown> cells = rowShowing(c.row);
    const ShownRow row{cells.data()};
    TerminalState state;
    state.cursor = c.from;
    state.pen = c.pen;
    EXPECT_EQ(motion.cost(state, c.x, c.y, row), c.bytes.size());
    std::string out;
    motion.moveTo(state, c.x, c.y, row, out);
    EXPECT_EQ(out, c.bytes);
    EXPECT_TRUE(state.cursor.isAt(c.x, c.y));
    EXPECT_TRUE(state.pen.known == c.pen.known && state.pen.look == c.pen.look);
}

INSTANTIATE_TEST_SUITE_P(Ways, CursorMotionCases, ::testing::ValuesIn(kMotionCases));

// Where the cursor is already, nothing is sent, whatever else is known.
TEST(CursorMotion, WhereTheCursorIsNothingIsSent) {
    const TerminalCapabilities caps = platform::ansiCapabilities();
    const Renditions renditions(caps);
    const CursorMotion motion(caps, false, true, renditions);
    const std::vector<Shown> cells = rowShowing("");
    TerminalState state;
    state.cursor = at(12, 7);
    std::string out;
    motion.moveTo(state, 12, 7, ShownRow{cells.data()}, out);
    EXPECT_EQ(out, "");
}

class CursorMotionOnATerminal : public ::testing::TestWithParam<const char*> {};

// From anywhere to anywhere, on each bench type and with line feeds that return the
// carriage or not: the bytes cost what the cost model said, are never longer than the
// cursor address, and take a terminal's cursor exactly there, sending nothing it would
// refuse.
TEST_P(CursorMotionOnATerminal, EveryWayCostsWhatItSendsAndGetsThere) {
    std::optional<TerminalCapabilities> caps = madeup::capabilitiesOf(GetParam());
    if (!caps) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    const Renditions renditions(*caps);
    std::mt19937 rng(777);
    for (bool newlineReturns : {false, true}) {
        const CursorMotion motion(*caps, newlineReturns, true, renditions);
        term::Terminal term = renderrig::modelFor(*caps, 80, 25);
        term.setNewlineReturns(newlineReturns);
        const std::vector<Shown> cells = rowShowing("");
        for (int k = 0; k < 2000; ++k) {
            TerminalState state;
            state.cursor =
                CursorPlace{int(rng() % 80), int(rng() % 24), rng() % 4 != 0, rng() % 4 != 0};
            state.pen = rng() % 3 == 0 ? kUnknownPen : kDefaultPen;
            // The terminal's cursor is where the state says, known or not.
            term.feed("\x1b[" + std::to_string(state.cursor.y + 1) + ";" +
                      std::to_string(state.cursor.x + 1) + "H");
            const int x = int(rng() % 80);
            const int y = int(rng() % 24);
            const ShownRow row{cells.data()};
            const std::size_t cost = motion.cost(state, x, y, row);
            std::string out;
            motion.moveTo(state, x, y, row, out);
            term.feed(out);
            ASSERT_EQ(out.size(), cost) << k;
            ASSERT_LE(out.size(), motion.cursorAddress()(y, x).size()) << k;
            ASSERT_EQ(renderrig::cursorX(term), x) << k << ": " << ::testing::PrintToString(out);
            ASSERT_EQ(renderrig::cursorY(term), y) << k << ": " << ::testing::PrintToString(out);
        }
        EXPECT_TRUE(term.faults().empty()) << term.faults().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, CursorMotionOnATerminal,
                         ::testing::ValuesIn(madeup::ansiFallbackAndBenchTypes()),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

}  // namespace
