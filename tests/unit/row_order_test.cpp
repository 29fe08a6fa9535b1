// The order of a render's changes on its own: whichever way it takes, it is never longer
// than the rows written one after another, and where the picture has columns of cells or
// rows in two colours it is shorter.
#include "posix/row_order.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "made_up_terminals.h"
#include "renderer_rig.h"

using platform::Emission;
using platform::RowWork;
using platform::ScreenBuffer;
using platform::TerminalCapabilities;

namespace {

// The changes of `screen` over what `parts` shows, from `start`, both ways: the order
// chosen, and row after row. The picture then shows the chosen way's rows.
struct BothWays {
    Emission chosen, byRows;
};
BothWays renderBothWays(renderrig::Parts& parts, const ScreenBuffer& screen,
                        const platform::TerminalState& start) {
    std::vector<RowWork> rows = parts.changedRows(screen);
    BothWays both;
    both.chosen.state = start;
    parts.writer.begin(both.chosen, rows, parts.picture);
    both.byRows = both.chosen;
    parts.order.byRows(rows, platform::Pass{nullptr, true}, both.byRows);
    parts.order.write(rows, both.chosen);
    parts.writer.commit(both.chosen, rows, parts.picture);
    return both;
}

class RowOrderOnATerminal : public ::testing::TestWithParam<const char*> {};

// Random changes, render after render: the chosen way is never longer than row after row,
// and leaves the terminal showing the buffer (read back through a strict terminal).
TEST_P(RowOrderOnATerminal, TheChosenOrderIsNeverLongerThanRowByRow) {
    std::optional<TerminalCapabilities> caps = madeup::capabilitiesOf(GetParam());
    if (!caps) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    for (bool newlineReturns : {false, true}) {
        renderrig::Parts parts(*caps, 64, 24, newlineReturns);
        term::Terminal term = renderrig::modelFor(*caps, 64, 24);
        term.setNewlineReturns(newlineReturns);
        ScreenBuffer screen(64, 24);
        platform::TerminalState state;
        // The terminal as the parts' picture has it: erased, in its defaults, the cursor
        // at the top left.
        term.feed("\x1b[H\x1b[m");
        state.cursor.placeAt(0, 0);
        state.pen = platform::Pen{platform::Rendition(), 7, true};
        std::mt19937 rng(4242);
        const std::vector<std::string> pieces = {"a",  "bb", "    ",     "|",   "+-------+",
                                                 "xy", " ",  "\xA1\xF6", "aaaa"};
        const std::uint16_t attrs[] = {7, 10, 11, 15};
        std::size_t shorter = 0;
        for (int round = 0; round < 300; ++round) {
            for (int w = 1 + int(rng() % 10); w > 0; --w) {
                screen.setAttribute(attrs[rng() % 4]);
                screen.setCursor(int(rng() % 60), int(rng() % 23));
                const std::string& text = pieces[rng() % pieces.size()];
                screen.write(text.data(), text.size());
            }
            const BothWays both = renderBothWays(parts, screen, state);
            ASSERT_LE(both.chosen.bytes.size(), both.byRows.bytes.size()) << "round " << round;
            shorter += both.chosen.bytes.size() < both.byRows.bytes.size() ? 1 : 0;
            term.feed(both.chosen.bytes);
            state = both.chosen.state;
            // What the terminal shows is what the buffer holds (the cells of a character of
            // their own: the two-byte ones are the renderer's tests').
            for (int y = 0; y < 23; ++y) {
                RowWork wanted;
                wanted.y = y;
                wanted.end = 64;
                platform::RowDiff::compose(screen, 64, wanted);
                for (int x = 0; x < 64; ++x) {
                    if (wanted.kinds[std::size_t(x)] == platform::CellKind::Single) {
                        ASSERT_EQ(renderrig::shownAt(term, x, y).ch,
                                  std::string(1, platform::singleGlyph(screen.at(x, y).ch)))
                            << "round " << round << ", cell " << x << "," << y;
                    }
                }
            }
        }
        EXPECT_GT(shorter, 0u);
        EXPECT_TRUE(term.faults().empty()) << term.faults().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RowOrderOnATerminal,
                         ::testing::ValuesIn(madeup::ansiFallbackAndBenchTypes()),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// The well's walls and a piece in another colour on each of its rows: the walls go down
// their columns, one colour at a time, with fewer colour changes than row after row.
TEST(RowOrder, WallsGoDownTheirColumnsOneColourAtATime) {
    if (!platform::terminfoAvailable()) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    renderrig::Parts parts(madeup::benchTerminal("xterm-256color").capabilities());
    ScreenBuffer screen(80, 25);
    for (int y = 4; y < 19; ++y) {
        screen.setAttribute(7);
        screen.setCursor(8, y);
        screen.write("|", 1);
        screen.setCursor(22, y);
        screen.write("|", 1);
        screen.setAttribute(15);
        screen.setCursor(12, y);
        screen.write("b", 1);
    }
    platform::TerminalState start;
    start.cursor.placeAt(0, 23);
    start.pen = platform::Pen{platform::Rendition(), 7, true};
    const BothWays both = renderBothWays(parts, screen, start);
    EXPECT_LT(both.chosen.bytes.size(), both.byRows.bytes.size());
    EXPECT_NE(both.chosen.bytes.find("|\n\b|\n\b|"), std::string::npos) << both.chosen.bytes;
}

}  // namespace
