// The terminal's capabilities as they are built from a terminfo entry (the tests' own for
// the bench's terminal types, whatever the machine has; and the machine's database), the
// overrides for what an entry gets wrong, and the ANSI subset for a terminal the database
// doesn't describe.
#include "posix/terminfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gamebrd.h"
#include "blockfall_console.h"
#include "game_fixtures.h"
#include "game_layout.h"
#include "made_up_terminals.h"
#include "posix/renderer.h"
#include "terminal.h"
#include "test_console.h"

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

// --- entries of the tests' own ---------------------------------------------------------

// What each of the bench's terminal types gives the renderer.
struct TypeCase {
    const char* type;
    int colours;
    bool columnAddress;
    bool erase;  // ech (tmux's from the overrides)
    const char* reset;
    const char* cursorVisible;
    const char* green;  // the foreground for console attribute 10's colour
};

void PrintTo(const TypeCase& c, std::ostream* out) {
    *out << c.type;
}

class BenchTerminal : public ::testing::TestWithParam<TypeCase> {};

TEST_P(BenchTerminal, GetsWhatItsEntryDescribesWithoutPadding) {
    if (!platform::terminfoAvailable()) {
        GTEST_SKIP() << "built without a terminfo library to format the entries' sequences";
    }
    const TypeCase& c = GetParam();
    const TerminalCapabilities caps = madeup::benchTerminal(c.type).capabilities();
    EXPECT_TRUE(caps.described);
    EXPECT_EQ(caps.type, c.type);
    ASSERT_TRUE(caps.canPlaceCursor());
    EXPECT_EQ(caps.cursorAddress(4, 9), "\x1b[5;10H");
    EXPECT_EQ(caps.colours, c.colours);
    ASSERT_EQ(static_cast<bool>(caps.columnAddress), c.columnAddress);
    if (c.columnAddress) {
        EXPECT_EQ(caps.columnAddress(9), "\x1b[10G");
    }
    ASSERT_EQ(static_cast<bool>(caps.erase), c.erase);
    if (c.erase) {
        EXPECT_EQ(caps.erase(3), "\x1b[3X");
    }
    // Every one of them saves and restores the cursor.
    EXPECT_EQ(caps.saveCursor,
              "\x1b"
              "7");
    EXPECT_EQ(caps.restoreCursor,
              "\x1b"
              "8");
    EXPECT_EQ(caps.reset, c.reset);
    EXPECT_EQ(caps.cursorVisible, c.cursorVisible);
    EXPECT_EQ(caps.clearToEndOfLine, "\x1b[K");
    EXPECT_EQ(caps.bold, "\x1b[1m");
    // A line feed moves down, and the renderer knows what else moves the cursor by one.
    EXPECT_EQ(caps.down1, "\n");
    EXPECT_EQ(caps.left1, "\b");
    EXPECT_EQ(caps.scrollReverse, "\x1bM");
    ASSERT_EQ(static_cast<bool>(caps.foreground), c.colours > 0);
    if (c.colours > 0) {
        EXPECT_EQ(caps.foreground(c.colours == 16 ? 10 : 2), c.green);
    }
    EXPECT_TRUE(caps.boldWithColours);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, BenchTerminal,
    ::testing::Values(
        TypeCase{"xterm-256color", 16, true, true, "\x1b(B\x1b[m", "\x1b[?12l\x1b[?25h",
                 "\x1b[92m"},
        TypeCase{"xterm", 8, true, true, "\x1b(B\x1b[m", "\x1b[?12l\x1b[?25h", "\x1b[32m"},
        TypeCase{"screen-256color", 16, true, false, "\x1b[m\017", "\x1b[34h\x1b[?25h", "\x1b[92m"},
        TypeCase{"tmux-256color", 16, true, true, "\x1b[m\017", "\x1b[34h\x1b[?25h", "\x1b[92m"},
        TypeCase{"linux", 8, true, true, "\x1b[m\017", "\x1b[?25h\x1b[?0c", "\x1b[32m"},
        TypeCase{"vt100", 0, false, false, "\x1b[m\017", "", ""},
        TypeCase{"vt220", 0, false, true, "\x1b[m\x1b(B", "\x1b[?25h", ""},
        TypeCase{"rxvt-unicode-256color", 16, true, true, "\x1b[m\x1b(B", "\x1b[?12l\x1b[?25h",
                 "\x1b[38;5;10m"}),
    [](const ::testing::TestParamInfo<TypeCase>& info) {
        std::string name;
        for (const char* p = info.param.type; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

// What an entry lacks, the capabilities lack; what it has in another form is taken in that
// form.
TEST(MadeUpEntry, WhatItLacksOrHasOtherwiseIsTakenAsItIs) {
    if (!platform::terminfoAvailable()) {
        GTEST_SKIP() << "built without a terminfo library to format the entries' sequences";
    }
    const madeup::Entry xterm = madeup::benchTerminal("xterm-256color");
    EXPECT_FALSE(xterm.without({"hpa"}).capabilities().columnAddress);
    EXPECT_FALSE(xterm.without({"vpa"}).capabilities().rowAddress);
    const TerminalCapabilities noCud = xterm.without({"cud", "cud1"}).capabilities();
    EXPECT_FALSE(noCud.down);
    EXPECT_EQ(noCud.down1, "");
    EXPECT_FALSE(xterm.without({"ech"}).capabilities().erase);
    EXPECT_EQ(xterm.without({"sc"}).capabilities().saveCursor, "");
    EXPECT_EQ(xterm.without({"el"}).capabilities().clearToEndOfLine, "");
    // No colours: none at all, however the entry would set them.
    const TerminalCapabilities noColours = xterm.without({"colors"}).capabilities();
    EXPECT_EQ(noColours.colours, 0);
    EXPECT_FALSE(noColours.foreground);
    EXPECT_FALSE(noColours.background);
    EXPECT_EQ(xterm.with("colors", 8).capabilities().colours, 8);
    // Colours set the console's way (setf, setb: blue 1, red 4), asked for by ANSI numbers.
    const TerminalCapabilities consoleWay = xterm.without({"setaf", "setab"})
                                                .with("setf", "\x1b[3%p1%dm")
                                                .with("setb", "\x1b[4%p1%dm")
                                                .with("colors", 8)
                                                .capabilities();
    ASSERT_TRUE(consoleWay.foreground);
    EXPECT_EQ(consoleWay.foreground(1), "\x1b[34m");
    EXPECT_EQ(consoleWay.background(4), "\x1b[41m");
    // Colours nothing can turn off again are none; bold nothing can turn off is no use.
    const TerminalCapabilities noReset = xterm.without({"sgr0", "op"}).capabilities();
    EXPECT_EQ(noReset.colours, 0);
    EXPECT_EQ(noReset.bold, "");
    // ncv's bit 32: bold does not go with colours.
    EXPECT_FALSE(xterm.with("ncv", 32).capabilities().boldWithColours);
    EXPECT_TRUE(xterm.with("ncv", 18).capabilities().boldWithColours);
    // The margins.
    EXPECT_FALSE(xterm.without({"xenl"}).capabilities().wrapWaits);
    EXPECT_FALSE(xterm.without({"am"}).capabilities().autoMargins);
    // Without a cursor address: a terminal the console can't draw on.
    EXPECT_FALSE(xterm.without({"cup"}).capabilities().canPlaceCursor());
}

// The overrides: tmux erases characters, though the entries for it leave that out; a type
// of another family, and one whose name only starts alike, keep their entry as it is.
TEST(TerminfoOverrides, PutRightWhatAnEntryGetsWrongForItsFamilyOnly) {
    if (!platform::terminfoAvailable()) {
        GTEST_SKIP() << "built without a terminfo library to format the entries' sequences";
    }
    const madeup::Entry tmux = madeup::benchTerminal("tmux-256color");
    ASSERT_TRUE(tmux.capabilities().erase);
    EXPECT_EQ(tmux.capabilities().erase(4), "\x1b[4X");
    EXPECT_TRUE(tmux.named("tmux").capabilities().erase);
    EXPECT_FALSE(tmux.named("tmuxish").capabilities().erase);
    EXPECT_FALSE(tmux.named("screen-256color").capabilities().erase);
    for (const platform::TerminfoOverride& o : platform::terminfoOverrides()) {
        EXPECT_NE(std::string(o.types), "") << o.name;
    }
}

// --- the machine's database ------------------------------------------------------------

// A game played on the test console, every pass's picture rendered for a terminal as the
// real console renders it, and fed to a strict terminal in memory: what that terminal
// shows after each render, and whatever it did not understand.
struct Played {
    std::vector<term::Screen> screens;
    std::vector<std::string> faults;
};

class RenderedConsole : public testconsole::TestConsole {
public:
    explicit RenderedConsole(const TerminalCapabilities& caps)
        : TestConsole(80, 25),
          renderer(optionsFor(caps)),
          terminal(80, 25, term::Terminal::Mode::Strict) {
        renderer.setWindow(80, 25);
        terminal.setWrapsAtOnce(caps.autoMargins && !caps.wrapWaits);
    }

    void sleep(DWORD milliseconds) override {
        TestConsole::sleep(milliseconds);
        terminal.feed(renderer.render(screen()));
        played.screens.push_back(terminal.screen());
    }

    platform::Renderer renderer;
    term::Terminal terminal;
    Played played;

private:
    static platform::Renderer::Options optionsFor(const TerminalCapabilities& caps) {
        platform::Renderer::Options options;
        options.charset = "UTF-8";
        options.terminal = caps;
        options.profile = blockfall::consoleProfile();
        return options;
    }
};

// A game with all the drawing a game does: a row removed, pieces moved, turned, dropped and
// fixed, the speed changed, the preview shown, the game paused.
Played playedFor(const TerminalCapabilities& caps) {
    RenderedConsole console(caps);
    EXPECT_EQ(gamefixtures::playEveryKindOfDrawing(console), 1);
    console.played.faults = console.terminal.faults();
    return console.played;
}

// The machine's entries, where it has them, make the game look on the terminal as the tests'
// own entries do, render for render, and the terminal understands all they send. The
// entries themselves may differ (a newer ncurses gives screen-256color ech, say): what
// counts is what the renderer makes of them.
TEST_P(BenchTerminal, TheMachinesEntryWhereThereIsOneShowsTheGameAsOursDoes) {
    if (!platform::terminfoAvailable()) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    const TerminalCapabilities machine = platform::terminalCapabilities(GetParam().type);
    if (!machine.described) {
        GTEST_SKIP() << "this machine has no terminfo entry for " << GetParam().type;
    }
    const Played ours = playedFor(madeup::benchTerminal(GetParam().type).capabilities());
    const Played theirs = playedFor(machine);
    EXPECT_TRUE(ours.faults.empty()) << ours.faults.front();
    EXPECT_TRUE(theirs.faults.empty()) << theirs.faults.front();
    ASSERT_EQ(theirs.screens.size(), ours.screens.size());
    ASSERT_GT(ours.screens.size(), 100u);
    for (std::size_t i = 0; i < ours.screens.size(); ++i) {
        ASSERT_TRUE(theirs.screens[i].looksLike(ours.screens[i]))
            << "after render " << i + 1 << ", with the machine's entry:\n"
            << theirs.screens[i].dump() << "with the tests' own:\n"
            << ours.screens[i].dump();
    }
    // And that is the game's picture: the panel as the game left it.
    EXPECT_TRUE(ours.screens.back().contains(layout::kPausedText)) << ours.screens.back().dump();
    EXPECT_TRUE(ours.screens.back().contains("Current score is 1")) << ours.screens.back().dump();
}

// What the machine's entries say, as the renderer needs it.
struct EntryCase {
    const char* type;
    bool placesCursor;
    int colours;
    bool columnAddress;
    bool bold;
    int cursorVisible;  // 1 or 0; -1 where the database's versions differ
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
    if (c.cursorVisible >= 0) {
        EXPECT_EQ(!caps.cursorVisible.empty(), c.cursorVisible == 1);
    }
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
                      // ncurses 6.2 (Debian 11) gives vt220 no cnorm, later ones do.
                      EntryCase{"vt220", true, 0, false, true, -1, true},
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
