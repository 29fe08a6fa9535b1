// The row diff on its own: for what a row of the terminal shows and what it should show, the
// cells marked as changes, and the span from the first to the last.
#include "posix/row_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/pen.h"
#include "posix/screen_buffer.h"
#include "posix/terminal_state.h"

using platform::CellKind;
using platform::RowDiff;
using platform::RowWork;
using platform::ScreenBuffer;
using platform::Shown;

namespace {

constexpr int kWidth = 12;

// A row of text, each cell in the attribute its letter in `attrs` stands for: '.' the
// starting attribute, 'w' bright white, 'g' bright green, 'b' grey on blue.
RowWork composed(const std::string& text, const std::string& attrs) {
    ScreenBuffer screen(kWidth, 1);
    for (std::size_t x = 0; x < text.size(); ++x) {
        const char a = x < attrs.size() ? attrs[x] : '.';
        screen.setAttribute(a == 'w' ? 15 : a == 'g' ? 10 : a == 'b' ? 0x17 : 7);
        screen.setCursor(int(x), 0);
        screen.write(&text[x], 1);
    }
    RowWork row;
    row.end = kWidth;
    RowDiff::compose(screen, kWidth, row);
    return row;
}

// What the terminal shows for such a row; cells marked '?' in `unknown` may show anything.
std::vector<Shown> shownAs(const std::string& text, const std::string& attrs,
                           const std::string& unknown = "") {
    const RowWork row = composed(text, attrs);
    std::vector<Shown> shown;
    for (std::size_t x = 0; x < std::size_t(kWidth); ++x) {
        shown.push_back(
            Shown{row.cells[x], row.kinds[x], !(x < unknown.size() && unknown[x] == '?')});
    }
    return shown;
}

struct DiffCase {
    const char* why;
    const char* terminal;  // "16" for the ANSI fallback, "0" for one without colours
    std::string shownText, shownAttrs, unknown;
    std::string wantedText, wantedAttrs;
    std::string changes;  // 'x' for each cell marked
};

const DiffCase kDiffCases[] = {
    {"the same row", "16", "ab  cd", "..ww..", "", "ab  cd", "..ww..", "............"},
    {"one character", "16", "abcd", "", "", "abxd", "", "..x........."},
    {"a blank in other colours on the same background", "16", "a   b", "", "", "a   b", ".wg..",
     "............"},
    {"a blank on another background", "16", "a   b", "", "", "a   b", "..b..", "..x........."},
    {"text in other colours", "16", "abc", "", "", "abc", ".w.", ".x.........."},
    {"colours the terminal shows alike", "0", "abc", "gg.", "", "abc", "ww.", "............"},
    {"control bytes and a question mark look alike", "16", "a?", "", "", "a\x01", "",
     "............"},
    {"a cell that may show anything", "16", "ab", "", ".?", "ab", "", ".x.........."},
    // A two-byte character is drawn whole.
    {"its second byte", "16", "x\xA1\xF6y", "", "", "x\xA1\xF7y", "", ".xx........."},
    {"its colours", "16", "x\xA1\xF6y", "", "", "x\xA1\xF6y", ".w", ".xx........."},
    {"one shown, a single byte over its first", "16", "x\xA1\xF6 ", "", "", "xz\xF6 ", "",
     ".xx........."},
    {"one wanted where two single cells show", "16", "x\xA1 y", "", "", "x\xA1\xF6y", "",
     ".xx........."},
};

void PrintTo(const DiffCase& c, std::ostream* out) {
    *out << c.why;
}

class RowDiffCases : public ::testing::TestWithParam<DiffCase> {};

TEST_P(RowDiffCases, MarksTheCellsThatDontLookAsTheyShould) {
    const DiffCase& c = GetParam();
    platform::TerminalCapabilities caps = platform::ansiCapabilities();
    if (std::string(c.terminal) == "0") {
        caps.colours = 0;
        caps.foreground = {};
        caps.background = {};
    }
    const platform::Renditions renditions(caps);
    const RowDiff diff(renditions);
    const std::vector<Shown> shown = shownAs(c.shownText, c.shownAttrs, c.unknown);
    RowWork row = composed(c.wantedText, c.wantedAttrs);
    const bool changed = diff.markChanges(row, shown.data());
    std::string marks;
    for (int x = 0; x < kWidth; ++x) {
        marks += row.dirty[std::size_t(x)] ? 'x' : '.';
    }
    EXPECT_EQ(marks, c.changes);
    EXPECT_EQ(changed, c.changes.find('x') != std::string::npos);
    if (changed) {
        EXPECT_EQ(row.first, int(c.changes.find('x')));
        EXPECT_EQ(row.last, int(c.changes.rfind('x')));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RowDiffCases, ::testing::ValuesIn(kDiffCases));

// Two-byte characters pair up from the left, as the console reads them: a lead byte before
// another lead byte that could be a trail is the first of a pair, and what is left over is
// a cell of its own.
TEST(RowDiff, TwoByteCharactersPairUpFromTheLeft) {
    const RowWork row = composed(
        "\xA1\xA1\xA1"
        "0\xA1",
        "");
    const std::vector<CellKind> kinds(row.kinds.begin(), row.kinds.begin() + 6);
    EXPECT_EQ(kinds, (std::vector<CellKind>{CellKind::Lead, CellKind::Trail, CellKind::Single,
                                            CellKind::Single, CellKind::Single, CellKind::Single}));
}

// Past the buffer (a window wider or taller than it), the row is blank.
TEST(RowDiff, PastTheBufferTheRowIsBlank) {
    ScreenBuffer screen(4, 2);
    screen.write("abc", 3);
    RowWork row;
    row.end = 8;
    RowDiff::compose(screen, 8, row);
    std::string text;
    for (int x = 0; x < 8; ++x) {
        text += char(row.cells[std::size_t(x)].ch);
    }
    EXPECT_EQ(text, "abc     ");
    row.y = 2;
    RowDiff::compose(screen, 8, row);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(row.cells[std::size_t(x)],
                  (platform::Cell{' ', ScreenBuffer::kStartingAttribute}))
            << x;
    }
}

}  // namespace
