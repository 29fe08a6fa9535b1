// The terminal's capabilities as they are taken from the machine's terminfo database, and
// the ANSI subset for a terminal the database doesn't describe.
#include "posix/terminfo.h"

#include <gtest/gtest.h>

#include <string>

using platform::TerminalCapabilities;

namespace {

struct PaddingCase {
    const char* in;
    const char* out;
};

class Padding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(Padding, IsLeftOutOfEverySequence) {
    EXPECT_EQ(platform::withoutPadding(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Padding,
                         ::testing::Values(PaddingCase{"\x1b[5;10H$<5>", "\x1b[5;10H"},
                                           PaddingCase{"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
                                           PaddingCase{"$<50>\x1b[H$<2*/>\x1b[J", "\x1b[H\x1b[J"},
                                           PaddingCase{"\x1b[A$<1.5*>", "\x1b[A"},
                                           // Only a delay is padding.
                                           PaddingCase{"a$<b>", "a$<b>"}, PaddingCase{"$<>", "$<>"},
                                           PaddingCase{"$<5", "$<5"}, PaddingCase{"", ""}));

// What the machine's entries say, as the renderer needs it.
struct EntryCase {
    const char* type;
    bool placesCursor;
    int colours;
    bool columnAddress;
    bool bold;
    bool cursorVisible;
    bool waitsToWrap;
};

void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << c.type;
}

class TerminfoEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(TerminfoEntry, IsTakenAsTheDatabaseDescribesIt) {
    const EntryCase& c = GetParam();
    if (!platform::terminfoAvailable()) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    ::testing::internal::CaptureStderr();
    TerminalCapabilities caps = platform::terminalCapabilities(c.type);
    // The library is asked to report, never to print.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    if (!caps.described) {
        GTEST_SKIP() << "this machine has no terminfo entry for " << c.type;
    }
    EXPECT_EQ(caps.type, c.type);
    EXPECT_EQ(caps.canPlaceCursor(), c.placesCursor);
    EXPECT_EQ(caps.colours, c.colours);
    EXPECT_EQ(static_cast<bool>(caps.foreground), c.colours > 0);
    EXPECT_EQ(static_cast<bool>(caps.columnAddress), c.columnAddress);
    EXPECT_EQ(!caps.bold.empty(), c.bold);
    EXPECT_EQ(!caps.cursorVisible.empty(), c.cursorVisible);
    EXPECT_EQ(caps.wrapWaits, c.waitsToWrap);
    if (!caps.canPlaceCursor()) {
        return;
    }
    // Every sequence without its padding, the ones with numbers too.
    for (const std::string& s :
         {caps.left1, caps.right1, caps.up1, caps.down1, caps.carriageReturn, caps.home,
          caps.scrollForward, caps.clear, caps.clearToEnd, caps.defaultColours, caps.bold,
          caps.reset, caps.cursorVisible, caps.cursorAddress(23, 79)}) {
        EXPECT_EQ(s.find("$<"), std::string::npos) << s;
    }
    // Cursor addresses are 0-based.
    const std::string corner = caps.cursorAddress(4, 9);
    if (std::string(c.type) == "vt52") {
        EXPECT_EQ(corner, "\x1bY$)");
    } else {
        EXPECT_EQ(corner, "\x1b[5;10H");
    }
    if (caps.columnAddress) {
        EXPECT_EQ(caps.columnAddress(9), "\x1b[10G");
    }
    if (c.colours == 16) {
        EXPECT_EQ(caps.foreground(10), "\x1b[92m");
        EXPECT_EQ(caps.background(4), "\x1b[44m");
    } else if (c.colours == 8) {
        EXPECT_EQ(caps.foreground(2), "\x1b[32m");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machine, TerminfoEntry,
    ::testing::Values(EntryCase{"ansi", true, 8, true, true, false, false},
                      EntryCase{"dumb", false, 0, false, false, false, false},
                      EntryCase{"linux", true, 8, true, true, true, true},
                      EntryCase{"screen", true, 8, true, true, true, true},
                      EntryCase{"screen-256color", true, 16, true, true, true, true},
                      EntryCase{"tmux", true, 8, true, true, true, true},
                      EntryCase{"tmux-256color", true, 16, true, true, true, true},
                      EntryCase{"vt52", true, 0, false, false, false, false},
                      EntryCase{"vt100", true, 0, false, true, false, true},
                      EntryCase{"vt220", true, 0, false, true, true, true},
                      EntryCase{"xterm", true, 8, true, true, true, true},
                      EntryCase{"xterm-256color", true, 16, true, true, true, true},
                      EntryCase{"xterm-mono", true, 0, false, true, false, true}),
    [](const ::testing::TestParamInfo<EntryCase>& info) {
        std::string name;
        for (const char* p = info.param.type; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

// A type the database has no entry for, and no type at all, get the ANSI subset: the
// game still plays, in 16 colours.
TEST(Terminfo, AnUnknownOrMissingTypeGetsTheAnsiSubset) {
    for (const char* type : {"blockfall-no-such-terminal", "", static_cast<const char*>(nullptr)}) {
        ::testing::internal::CaptureStderr();
        TerminalCapabilities caps = platform::terminalCapabilities(type);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        const std::string name = type == nullptr ? "(unset)" : type;
        EXPECT_FALSE(caps.described) << name;
        ASSERT_TRUE(caps.canPlaceCursor()) << name;
        EXPECT_EQ(caps.cursorAddress(4, 9), "\x1b[5;10H") << name;
        EXPECT_EQ(caps.colours, 16) << name;
        EXPECT_EQ(caps.reset, "\x1b[m") << name;
    }
}

// dumb is refused whether or not there is a database to say so.
TEST(Terminfo, ADumbTerminalCannotPlaceTheCursor) {
    EXPECT_FALSE(platform::terminalCapabilities("dumb").canPlaceCursor());
}

}  // namespace
