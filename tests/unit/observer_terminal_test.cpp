// The terminal in memory that the tests and the benchmarks read the game's output with:
// what its strict mode records, the settings a terminal differs in, and a pane captured by
// tmux read back. (That a capture and the same bytes sent raw make the same screen is
// checked against tmux itself, with the end-to-end harness.)
#include <gtest/gtest.h>

#include <string>

#include "terminal.h"

using term::Colour;
using term::Position;
using term::Screen;
using term::Terminal;

namespace {

struct FaultCase {
    const char* name;
    std::string bytes;
    const char* strict;  // what strict mode records first; nullptr: nothing
    bool lenientToo;     // whether lenient mode records it too
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

std::string firstFault(const Terminal& t) {
    return t.faults().empty() ? std::string() : t.faults().front();
}

class StrictTerminal : public ::testing::TestWithParam<FaultCase> {};

// Strict mode records what no renderer that places every cell should send, and what
// nobody should; lenient mode only the latter. Either way the screen is what a terminal
// would show.
TEST_P(StrictTerminal, RecordsWhatARendererShouldNotSendAndStillShowsIt) {
    const FaultCase& c = GetParam();
    Terminal strict(80, 25, Terminal::Mode::Strict);
    Terminal lenient(80, 25);
    strict.feed(c.bytes);
    lenient.feed(c.bytes);
    if (c.strict == nullptr) {
        EXPECT_EQ(firstFault(strict), "");
    } else {
        ASSERT_FALSE(strict.faults().empty());
        EXPECT_NE(strict.faults().front().find(c.strict), std::string::npos)
            << strict.faults().front();
    }
    if (c.lenientToo) {
        ASSERT_FALSE(lenient.faults().empty());
        EXPECT_EQ(lenient.faults().front(), strict.faults().front());
    } else {
        EXPECT_EQ(firstFault(lenient), "");
    }
    EXPECT_TRUE(strict.screen() == lenient.screen())
        << strict.screen().dump() << lenient.screen().dump();
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, StrictTerminal,
    ::testing::Values(
        // What the renderer sends: the ANSI cursor moves, clears and erases, repeats, the
        // 16 colours (also by their 256-colour indexes), bold.
        FaultCase{"ARenderersBytes",
                  "\x1b[5;10H\x1b[92mx\x1b[0;1my\x1b[m\r\n\bz\x1b[3A\x1b[B\x1b[C\x1b[D\x1b[7G"
                  "\x1b[3d\x1bM\x1b"
                  "D\x1b[J\x1b[0J\x1b[10m\x1b[22m\x1b[39;49m\x1b[31;103m\xe2\x86\x90\x1b(B\x0f"
                  "\x1b[?25l\x1b[?25h\x1b[?12l\x1b[34h\x1b[?0c\x1b[2J\x1b[H"
                  "\x1b[K\x1b[0K\x1b[4X-\x1b[3b\x1b[38;5;10m\x1b[48;5;4mx\x1b"
                  "7\x1b[Hy\x1b"
                  "8z",
                  nullptr, false},
        // Raw control bytes: a tab relies on the terminal's tab stops.
        FaultCase{"ATab", "a\tb", "raw control byte 9", false},
        FaultCase{"ABell", "\x07", "raw control byte 7", false},
        FaultCase{"AFormFeed", "\x0c", "raw control byte 12", false},
        // Bytes that are no UTF-8.
        FaultCase{"AStrayByte", "a\xff", "byte 255 that is not UTF-8", true},
        FaultCase{"ACharacterCutShort", "\xc3(", "byte 195 that is not UTF-8", true},
        // A write that ends inside something.
        FaultCase{"AWriteEndingInACharacter", "x\xe2\x86", "ends inside", false},
        FaultCase{"AWriteEndingInASequence", "\x1b[5;1", "ends inside", false},
        FaultCase{"AWriteEndingAfterEscape", "\x1b", "ends inside", false},
        // What nobody understands here.
        FaultCase{"AStatusReport", "\x1b[5n", "control sequence 5n", true},
        FaultCase{"ARestoreOfACursorNeverSaved",
                  "x\x1b"
                  "8",
                  "never saved", false},
        FaultCase{"InsertMode", "\x1b[4h", "mode 4h", true},
        FaultCase{"AnUnknownColourCode", "\x1b[66m", "SGR 66", true},
        FaultCase{"AnEscapeInsideASequence", "\x1b[5\x1b[H", "unfinished control sequence", true},
        // Understood, but beyond a renderer's plain sequences.
        FaultCase{"AnEraseOfTheLineBeforeTheCursor", "\x1b[1K", "control sequence 1K", false},
        FaultCase{"AnEraseOfTheWholeLine", "\x1b[2K", "control sequence 2K", false},
        FaultCase{"InsertedLines", "\x1b[2L", "control sequence 2L", false},
        FaultCase{"DeletedCharacters", "\x1b[2P", "control sequence 2P", false},
        FaultCase{"A256ColourBeyondTheSixteen", "\x1b[38;5;200mx", "SGR 38", false},
        FaultCase{"ADirectColour", "\x1b[48:2::1:2:3mx", "SGR 48", false},
        FaultCase{"Italics", "\x1b[3mx", "SGR 3", false},
        FaultCase{"TheAlternateScreen", "\x1b[?1049h", "mode ?1049h", false},
        FaultCase{"TheLineDrawingSet", "\x1b(0q", "ESC (0", false},
        FaultCase{"AWindowTitle", "\x1b]0;title\x07x", "string", false},
        FaultCase{"TheKeypadMode", "\x1b=", "keypad", false},
        // What the terminal does of itself: wrapping and scrolling.
        FaultCase{"AWrapAtTheLastColumn", std::string(81, 'w'), "wrapped at the end of row 1",
                  false},
        FaultCase{"AWideCharacterAtTheLastColumn", "\x1b[1;80H\xe4\xb8\xad",
                  "wrapped at the end of row 1", false},
        FaultCase{"AScrollAtTheLastRow", "\x1b[25;1Hx\n", "scrolled", false},
        FaultCase{"AScrollDownAtTheTop", "\x1b[1;1H\x1bM", "scrolled down", false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// ESC 7 saves the cursor's place and the rendition in force; ESC 8 puts both back, as
// often as asked.
TEST(Terminal, ASavedCursorComesBackWithItsRendition) {
    Terminal t(80, 25, Terminal::Mode::Strict);
    t.feed(
        "\x1b[24;1H\x1b[92m\x1b"
        "7\x1b[5;10H\x1b[m\x1b[1mab\x1b"
        "8c");
    EXPECT_EQ(firstFault(t), "");
    EXPECT_EQ(t.screen().at(1, 24).ch, "c");
    EXPECT_EQ(t.screen().at(1, 24).fg, Colour::palette(10));
    EXPECT_FALSE(t.screen().at(1, 24).bold);
    EXPECT_EQ(t.screen().cursor, (Position{2, 24}));
    t.feed(
        "\x1b[1;1Hd\x1b"
        "8");
    EXPECT_EQ(t.screen().cursor, (Position{1, 24}));
}

// As mosh's terminal, REP, CNL and CPL are faults in either mode and do nothing, as
// mosh does with them; what mosh has works as on the full terminal.
TEST(Terminal, AsMoshItLacksRepeatAndTheMovesToAnotherLine) {
    for (Terminal::Mode mode : {Terminal::Mode::Lenient, Terminal::Mode::Strict}) {
        for (const char* bytes : {"A\x1b[4bz", "\x1b[2;3HA\x1b[Ez", "\x1b[2;3HA\x1b[Fz"}) {
            Terminal full(20, 5, mode);
            Terminal mosh(20, 5, mode);
            mosh.setProfile(Terminal::Profile::Mosh);
            full.feed(bytes);
            mosh.feed(bytes);
            ASSERT_FALSE(mosh.faults().empty()) << bytes;
            EXPECT_NE(mosh.faults().front().find("mosh lacks"), std::string::npos)
                << mosh.faults().front();
            // The z lands right after the A: the sequence moved nothing.
            EXPECT_EQ(
                mosh.screen().textAt(mosh.screen().cursor.column - 2, mosh.screen().cursor.row, 2),
                "Az")
                << bytes;
            EXPECT_FALSE(mosh.screen() == full.screen()) << bytes;
        }
    }
    Terminal mosh(80, 25, Terminal::Mode::Strict);
    mosh.setProfile(Terminal::Profile::Mosh);
    mosh.feed(
        "\x1b[5;10H\x1b[92mx\x1b[3A\x1b[B\x1b[C\x1b[D\x1b[7G\x1b[3d\x1bM\x1b[4X\x1b[K"
        "\x1b[;16H\x1b[24H\x1b"
        "7\x1b[H\x1b"
        "8\x1b(B\x1b[m\x0f\x1b[?12l\x1b[?25h");
    EXPECT_EQ(firstFault(mosh), "");
    EXPECT_EQ(mosh.screen().cursor, (Position{1, 24}));
}

TEST(StrictTerminal, AScrollCanBeAllowedAndIsCounted) {
    Terminal t(80, 25, Terminal::Mode::Strict);
    t.allowScrolling(true);
    t.feed("\x1b[25;1Hx\n");
    EXPECT_EQ(firstFault(t), "");
    EXPECT_EQ(t.scrolledRows(), 1);
    EXPECT_EQ(t.screen().at(1, 24).ch, "x");
    EXPECT_EQ(t.screen().cursor, (Position{2, 25}));
    // Scrolling down never is.
    t.feed("\x1b[H\x1bM");
    EXPECT_EQ(firstFault(t), "scrolled down");
}

// --- what terminals differ in ----------------------------------------------------------

// CAN and SUB end whatever sequence or string the bytes before them began, as a VT does: the
// bytes after them are read from their start, however the bytes before were cut off.
TEST(Terminal, CanAndSubEndAnySequenceOrString) {
    const std::string cutOff[] = {"\x1b",     "\x1b[",      "\x1b[5;1",  "\x1b[?25",
                                  "\x1b(",    "\x1b]0;tit", "\x1bP>|ab", "\x1b]0;t\x1b",
                                  "\x1b_app", "\x1b^pm",    "\x1bXsos"};
    for (const std::string& bytes : cutOff) {
        for (const char* end : {"\x18", "\x1a"}) {
            Terminal t(20, 3);
            t.feed(bytes + end + "Prompt");
            EXPECT_EQ(t.screen().rowText(1), "Prompt") << testing::PrintToString(bytes + end);
        }
        // Without one, the bytes after them are taken into what was cut off.
        Terminal t(20, 3);
        t.feed(bytes + "Prompt");
        EXPECT_NE(t.screen().rowText(1), "Prompt") << testing::PrintToString(bytes);
    }
}

TEST(Terminal, ALineFeedReturnsOnlyWhereOutputProcessingMakesItDoSo) {
    Terminal plain(20, 5);
    plain.feed("ab\ncd");
    EXPECT_EQ(plain.screen().rowText(2), "  cd");
    Terminal returning(20, 5);
    returning.setNewlineReturns(true);
    returning.feed("ab\ncd");
    EXPECT_EQ(returning.screen().rowText(2), "cd");
}

TEST(Terminal, AtTheLastColumnItWaitsOrWrapsAtOnce) {
    Terminal waits(10, 3, Terminal::Mode::Strict);
    waits.feed("\x1b[1;10Hx");
    EXPECT_EQ(waits.screen().cursor, (Position{10, 1}));
    waits.feed("\x1b[2;1Hy");
    EXPECT_EQ(firstFault(waits), "");

    Terminal atOnce(10, 3, Terminal::Mode::Strict);
    atOnce.setWrapsAtOnce(true);
    atOnce.feed("\x1b[1;10Hx");
    EXPECT_EQ(atOnce.screen().cursor, (Position{1, 2}));
    atOnce.feed("y");
    EXPECT_EQ(atOnce.screen().textAt(1, 2, 1), "y");
    EXPECT_EQ(firstFault(atOnce), "");
}

TEST(Terminal, TheWidthOfACharacterIsTheChoosersAndHalvesAreNeverLeft) {
    // As wcwidth counts: an arrow one cell, an ideograph two, a combining mark none.
    EXPECT_EQ(term::cellsOf("\xe2\x86\x90"), 1);
    EXPECT_EQ(term::cellsOf("\xe4\xb8\xad"), 2);
    EXPECT_EQ(term::cellsOf("\xcc\x81"), 0);

    Terminal t(10, 2);
    t.setWidthOf([](const std::string& c) { return c.size() > 1 ? 2 : 1; });
    t.feed("\xe2\x86\x90x");
    const Screen& s = t.screen();
    EXPECT_TRUE(s.at(1, 1).wide);
    EXPECT_TRUE(s.at(2, 1).continuation);
    EXPECT_EQ(s.at(2, 1).ch, "");
    EXPECT_EQ(s.at(3, 1).ch, "x");
    // Writing over either half of a wide character blanks the other.
    t.feed("\x1b[1;2Hy\x1b[2;1H\xe2\x86\x90\x1b[2;1Hz");
    EXPECT_EQ(s.textAt(1, 1, 3), " yx");
    EXPECT_FALSE(s.at(1, 1).wide);
    EXPECT_EQ(s.textAt(1, 2, 2), "z ");
    EXPECT_FALSE(s.at(2, 2).continuation);
}

// --- a pane captured by tmux -----------------------------------------------------------

TEST(ACapturedPane, KeepsItsColoursAndAttributesFromLineToLine) {
    // As capture-pane -e writes it: the colour state runs on from one line to the next.
    const Screen s = Screen::fromCapture(
        "\033[92mG\033[39m \033[41mr\033[49m\033[38;5;200mI\033[48;5;17mJ\033[1m\033[31mB\n"
        "C\033[0m\033[39m\033[49md\033[38:2::255:128:0mT\033[0m\033[7;103mv\n",
        10, 3);
    EXPECT_EQ(s.at(1, 1).ch, "G");
    EXPECT_EQ(s.at(1, 1).fg, Colour::palette(10));
    EXPECT_TRUE(s.at(2, 1).plain());
    EXPECT_EQ(s.at(3, 1).bg, Colour::palette(1));
    EXPECT_TRUE(s.at(3, 1).fg.isDefault());
    EXPECT_EQ(s.at(4, 1).fg, Colour::indexed(200));
    EXPECT_NE(s.at(4, 1).fg, Colour::palette(200 % 16));
    EXPECT_TRUE(s.at(4, 1).bg.isDefault());
    EXPECT_EQ(s.at(5, 1).bg, Colour::indexed(17));
    EXPECT_EQ(s.at(6, 1).fg, Colour::palette(1));
    EXPECT_TRUE(s.at(6, 1).bold);
    // Row 2 starts in the style row 1 ended with.
    EXPECT_EQ(s.at(1, 2).ch, "C");
    EXPECT_TRUE(s.at(1, 2).bold);
    EXPECT_EQ(s.at(1, 2).bg, Colour::indexed(17));
    EXPECT_TRUE(s.at(2, 2).plain());
    EXPECT_EQ(s.at(3, 2).fg, Colour::rgb(0xff8000));
    EXPECT_TRUE(s.at(4, 2).reverse);
    EXPECT_EQ(s.at(4, 2).bg, Colour::palette(11));
    // Cells the capture does not reach are blank.
    EXPECT_TRUE(s.at(10, 2).plain());
    EXPECT_EQ(s.at(10, 2).ch, " ");
    EXPECT_EQ(s.rowText(3), "");
}

TEST(ACapturedPane, HasWideCharactersInTwoCellsAndTextFoundByColumn) {
    const Screen s = Screen::fromCapture(
        "a\xe4\xb8\xad"
        "b\xe2\x86\x90 x\n e\xcc\x81!\n",
        8, 2);
    EXPECT_EQ(s.at(1, 1).ch, "a");
    EXPECT_EQ(s.at(2, 1).ch, "\xe4\xb8\xad");
    EXPECT_TRUE(s.at(2, 1).wide);
    EXPECT_TRUE(s.at(3, 1).continuation);
    EXPECT_EQ(s.at(3, 1).ch, "");
    EXPECT_EQ(s.at(4, 1).ch, "b");
    EXPECT_EQ(s.at(5, 1).ch, "\xe2\x86\x90");  // an arrow is one cell
    EXPECT_EQ(s.at(7, 1).ch, "x");
    EXPECT_EQ(s.rowText(1),
              "a\xe4\xb8\xad"
              "b\xe2\x86\x90 x");
    EXPECT_EQ(s.textAt(2, 1, 3),
              "\xe4\xb8\xad"
              "b");
    EXPECT_EQ(s.find("b"), (Position{4, 1}));
    EXPECT_EQ(s.find("x"), (Position{7, 1}));
    // A combining mark stays with its letter.
    EXPECT_EQ(s.at(2, 2).ch, "e\xcc\x81");
    EXPECT_EQ(s.at(3, 2).ch, "!");
    EXPECT_FALSE(s.find("zz"));
    EXPECT_THROW(s.at(9, 1), std::out_of_range);
    EXPECT_THROW(s.at(1, 0), std::out_of_range);
}

TEST(ACapturedPane, LosesNoRowToAScrollAndDropsRowsPastItsHeight) {
    const Screen s = Screen::fromCapture("one\ntwo\nthree\n", 10, 2);
    EXPECT_EQ(s.rowText(1), "one");
    EXPECT_EQ(s.rowText(2), "two");
}

}  // namespace
