// The pen's changes on their own: for a terminal, the rendition in force (or none known) and
// the one wanted, the bytes that put it in force; and that the changes remembered for one
// pair are never given for another.
#include "posix/pen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "made_up_terminals.h"

using platform::Pen;
using platform::PenChanges;
using platform::Rendition;
using platform::TerminalCapabilities;

namespace {

const Rendition kPlain{};
const Rendition kBold{-1, -1, true};
const Rendition kBrightGreen{10, -1, false};
const Rendition kBrightCyan{14, -1, false};
const Rendition kOnRed{-1, 1, false};
// On a terminal of 8 colours the bright ones are bold.
const Rendition kGreenBold{2, -1, true};
const Rendition kCyanBold{6, -1, true};

Pen known(const Rendition& r) {
    return Pen{r, 0, true};
}
const Pen kNotKnown{};

struct PenCase {
    const char* why;
    Pen from;
    Rendition to;
    const char* bytes;
};

struct TerminalPens {
    const char* terminal;
    std::vector<PenCase> cases;
};

void PrintTo(const TerminalPens& c, std::ostream* out) {
    *out << c.terminal;
}

const TerminalPens kPenCases[] = {
    // xterm's reset also selects the character set; SGR 0 alone does what the renderer
    // needs. A colour is changed on its own where that is shorter than a reset before it;
    // bold comes off only with a reset.
    {"xterm-256color",
     {{"not known: reset", kNotKnown, kPlain, "\x1b[m"},
      {"not known: reset and bold, merged", kNotKnown, kBold, "\x1b[0;1m"},
      {"a colour of its own", known(kPlain), kBrightGreen, "\x1b[92m"},
      {"from a colour to bold", known(kBrightGreen), kBold, "\x1b[0;1m"},
      {"bold off takes a reset", known(kBold), kBrightCyan, "\x1b[0;96m"},
      {"one colour for another", known(kBrightGreen), kBrightCyan, "\x1b[96m"},
      {"to the defaults: a reset, shorter than op", known(kBrightGreen), kPlain, "\x1b[m"},
      {"a background", known(kPlain), kOnRed, "\x1b[41m"},
      {"a background off", known(kOnRed), kBrightGreen, "\x1b[0;92m"}}},
    // The vt100 has bold and no colours.
    {"vt100",
     {{"bold on", known(kPlain), kBold, "\x1b[1m"},
      {"bold off", known(kBold), kPlain, "\x1b[m"},
      {"not known", kNotKnown, kBold, "\x1b[0;1m"}}},
    // The Linux console has 8 colours: the bright ones in bold.
    {"linux",
     {{"a bright colour, bold", known(kPlain), kGreenBold, "\x1b[1;32m"},
      {"another, bold already", known(kGreenBold), kCyanBold, "\x1b[36m"},
      {"bold off", known(kGreenBold), kPlain, "\x1b[m"},
      {"not known", kNotKnown, kGreenBold, "\x1b[0;1;32m"}}},
};

class PenChangesOnATerminal : public ::testing::TestWithParam<TerminalPens> {};

// The table asked in its order, and backwards of a fresh set of changes: what is remembered
// for one pair of renditions is the change for that pair alone.
TEST_P(PenChangesOnATerminal, GivesTheShortestChangeForEachPair) {
    if (!platform::terminfoAvailable()) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    const TerminalPens& t = GetParam();
    const TerminalCapabilities caps = madeup::benchTerminal(t.terminal).capabilities();
    for (bool backwards : {false, true}) {
        const PenChanges pens(caps);
        std::vector<PenCase> cases = t.cases;
        if (backwards) {
            std::reverse(cases.begin(), cases.end());
        }
        for (const PenCase& c : cases) {
            EXPECT_EQ(pens.change(c.from, c.to), c.bytes) << c.why;
        }
        for (const PenCase& c : cases) {
            EXPECT_EQ(pens.change(c.from, c.to), c.bytes) << c.why << ", asked again";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, PenChangesOnATerminal, ::testing::ValuesIn(kPenCases),
                         [](const ::testing::TestParamInfo<TerminalPens>& info) {
                             std::string name = info.param.terminal;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The ANSI fallback's reset is SGR 0 itself, which the repaint needs no more than.
TEST(PenChanges, TheAnsiFallbacksResetIsKeptAsItIs) {
    const PenChanges pens(platform::ansiCapabilities());
    EXPECT_EQ(pens.reset(), "\x1b[m");
    EXPECT_EQ(pens.change(kNotKnown, kBrightGreen), "\x1b[0;92m");
}

// SGR sequences straight after each other become one; anything between them keeps them
// apart, and an empty parameter list counts as 0.
TEST(PenChanges, SgrSequencesThatFollowEachOtherAreMerged) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\x1b[m\x1b[1m", "\x1b[0;1m"},
        {"\x1b[39;49m\x1b[1m\x1b[92m", "\x1b[39;49;1;92m"},
        {"\x1b[1mx\x1b[92m", "\x1b[1mx\x1b[92m"},
        {"\x1b(B\x1b[m\x1b[1m", "\x1b(B\x1b[0;1m"},
        {"\x1b[1m", "\x1b[1m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::mergedSgr(c.in), c.out) << ::testing::PrintToString(c.in);
    }
}

}  // namespace
