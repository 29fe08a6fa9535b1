// The renderer: what it sends for a screen buffer, checked mostly by what the bytes do to
// the terminal in memory, and exactly where the bytes themselves matter: on the ANSI fallback,
// on terminals as the machine's terminfo entries describe them, and on one that speaks no
// ANSI at all (vt52). Its parts have tests of their own (cursor_motion_test.cpp and the
// others); these check the whole.
#include "posix/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "Gamebrd.h"
#include "blockfall_console.h"
#include "console_colours.h"
#include "game_fixtures.h"
#include "game_layout.h"
#include "made_up_terminals.h"
#include "posix/hand_back.h"
#include "renderer_rig.h"
#include "terminal.h"
#include "test_console.h"

using platform::Renderer;
using platform::ScreenBuffer;
using platform::TerminalCapabilities;
using renderrig::cursorX;
using renderrig::cursorY;
using renderrig::expectTerminalShows;
using renderrig::expectTerminalShowsBuffer;
using renderrig::kDown;
using renderrig::kLeft;
using renderrig::kRight;
using renderrig::kUp;
using renderrig::modelFor;
using renderrig::Rig;
using renderrig::showingTheNextRender;
using renderrig::shownAt;
using renderrig::shownText;
using renderrig::strictTerminal;
using term::Colour;
using term::Style;
using term::Terminal;

namespace {

// The ANSI fallback with fewer colours: 8 (bright ones in bold), or none.
TerminalCapabilities ansiWithColours(int colours) {
    TerminalCapabilities caps = platform::ansiCapabilities();
    caps.colours = colours;
    if (colours == 0) {
        caps.foreground = {};
        caps.background = {};
    }
    return caps;
}

// The machine's terminfo entry for a terminal type; none where the program was built
// without a terminfo library or the machine has no such entry.
std::optional<TerminalCapabilities> entry(const std::string& type) {
    if (!platform::terminfoAvailable()) {
        return std::nullopt;
    }
    TerminalCapabilities caps = platform::terminalCapabilities(type.c_str());
    if (!caps.described) {
        return std::nullopt;
    }
    return caps;
}

// A terminal by name: "ansi-fallback" for the ANSI subset, one of the bench's types from
// the tests' own entries, else the machine's entry.
std::optional<TerminalCapabilities> capabilitiesNamed(const std::string& name) {
    const std::vector<const char*> ours = madeup::ansiFallbackAndBenchTypes();
    if (std::find(ours.begin(), ours.end(), name) != ours.end()) {
        return madeup::capabilitiesOf(name);
    }
    return entry(name);
}

// A test name from a terminal's name.
std::string testName(const char* terminal) {
    std::string name;
    for (const char* p = terminal; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

int countSgr(const std::string& out) {
    int n = 0;
    for (std::size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
        std::size_t end = out.find_first_not_of("0123456789;", i + 2);
        if (end != std::string::npos && out[end] == 'm') {
            ++n;
        }
    }
    return n;
}

// The picture the game is built on: a frame in the starting attribute, panel text in the
// game's three colours, and the cursor parked at column 1, row 24.
void drawGameScreen(Rig& rig) {
    rig.at(8, 3, "+-------------+", layout::kFrameColour);
    for (int y = 4; y < 19; ++y) {
        rig.at(8, y, "|             |", layout::kFrameColour);
    }
    rig.at(8, 19, "+-------------+", layout::kFrameColour);
    rig.at(27, 4, "Keys:", layout::kFrameColour);
    rig.at(27, 5, "4", layout::kKeyColour);
    rig.at(28, 5, " or ", layout::kTextColour);
    rig.at(32, 5, kLeft, layout::kTextColour);
    rig.at(34, 5, " left", layout::kTextColour);
    rig.at(27, 14, "Speed: ", layout::kTextColour);
    rig.at(34, 14, "3", layout::kNumberColour);
    rig.at(27, 16, "Score: ", layout::kTextColour);
    rig.at(34, 16, "0", layout::kNumberColour);
    rig.screen.setAttribute(layout::kTextColour);
    rig.screen.setCursor(0, 23);
}

}  // namespace

TEST(Renderer, FirstRenderShowsTheWholePicture) {
    Rig rig;
    drawGameScreen(rig);
    std::string out = rig.render();
    expectTerminalShowsBuffer(rig, false);
    EXPECT_EQ(shownText(rig.term, 27, 5, 12), "4 or ←  left");
}

TEST(Renderer, AnUnchangedBufferRendersToNothing) {
    Rig rig;
    drawGameScreen(rig);
    ASSERT_FALSE(rig.render().empty());
    EXPECT_EQ(rig.render(), "");
    // Writing what is already there, and putting the cursor where it already is, changes
    // the buffer's version but nothing the terminal shows.
    rig.at(27, 4, "Keys:", 7);
    rig.screen.setAttribute(15);
    rig.screen.setCursor(0, 23);
    EXPECT_EQ(rig.render(), "");
}

TEST(Renderer, OneChangedCellIsACursorMoveAndThatCharacter) {
    Rig rig;
    rig.render();
    // The cursor ends up right after the cell, so nothing follows the character.
    rig.at(9, 4, "x", 7);
    EXPECT_EQ(rig.render(), "\x1b[5;10Hx");
    // With the cursor parked elsewhere it is put back there afterwards.
    rig.at(21, 12, "y", 7);
    rig.screen.setCursor(0, 23);
    EXPECT_EQ(rig.render(), "\x1b[13;22Hy\x1b[24H");
    // A cell just right of the cursor costs one byte of motion or none.
    rig.screen.setCursor(5, 23);
    rig.render();
    rig.at(6, 23, "z", 7);
    EXPECT_EQ(rig.render(), " z");
    expectTerminalShowsBuffer(rig, false);
}

TEST(Renderer, AColourChangeIsSentOncePerRun) {
    Rig rig;
    rig.render();
    rig.at(5, 5, "abcdef", 10);
    std::string out = rig.render();
    EXPECT_EQ(countSgr(out), 1) << out;
    EXPECT_NE(out.find("\x1b[92mabcdef"), std::string::npos) << out;
    // One sequence for each change of attribute, with only what differs: a colour, or
    // bold in the default colours (turned on after a reset).
    rig.at(11, 5, "12", 11);
    rig.at(13, 5, "ok", 15);
    out = rig.render();
    EXPECT_EQ(countSgr(out), 2) << out;
    EXPECT_NE(out.find("\x1b[96m12\x1b[0;1mok"), std::string::npos) << out;
    // Back to the starting attribute: the terminal's defaults.
    rig.at(15, 5, "zz", 7);
    out = rig.render();
    EXPECT_NE(out.find("\x1b[mzz"), std::string::npos) << out;
    // Nothing changed: no colour is sent again.
    rig.at(5, 5, "abcdef", 10);
    rig.screen.setCursor(17, 5);
    EXPECT_EQ(rig.render(), "");
    expectTerminalShowsBuffer(rig, false);
}

struct ColourCase {
    std::uint16_t attr;
    Style sixteen, eight, none;
};

const Colour kDefault = Colour::defaultColour();
Colour ansi(int number) {
    return Colour::palette(number);
}

// How each attribute shows with 16 colours, with 8 and with none (ANSI numbers: 1 red,
// 2 green, 4 blue, 8 and up the bright ones). Black backgrounds are the terminal's
// default, grey the default foreground, white the default in bold; there is never white
// text (ANSI 7 or 15) at all.
const ColourCase kColourCases[] = {
    {7, {kDefault, kDefault, false}, {kDefault, kDefault, false}, {kDefault, kDefault, false}},
    {10, {ansi(10), kDefault, false}, {ansi(2), kDefault, true}, {kDefault, kDefault, true}},
    {11, {ansi(14), kDefault, false}, {ansi(6), kDefault, true}, {kDefault, kDefault, true}},
    {15, {kDefault, kDefault, true}, {kDefault, kDefault, true}, {kDefault, kDefault, true}},
    {0, {ansi(0), kDefault, false}, {ansi(0), kDefault, false}, {kDefault, kDefault, false}},
    {1, {ansi(4), kDefault, false}, {ansi(4), kDefault, false}, {kDefault, kDefault, false}},
    {4, {ansi(1), kDefault, false}, {ansi(1), kDefault, false}, {kDefault, kDefault, false}},
    {6, {ansi(3), kDefault, false}, {ansi(3), kDefault, false}, {kDefault, kDefault, false}},
    {8, {ansi(8), kDefault, false}, {ansi(0), kDefault, true}, {kDefault, kDefault, true}},
    {0x1e, {ansi(11), ansi(4), false}, {ansi(3), ansi(4), true}, {kDefault, kDefault, true}},
    {0x4f, {kDefault, ansi(1), true}, {kDefault, ansi(1), true}, {kDefault, kDefault, true}},
    {0xc0, {ansi(0), ansi(9), false}, {ansi(0), ansi(1), false}, {kDefault, kDefault, false}},
    {0x70, {ansi(0), ansi(7), false}, {ansi(0), ansi(7), false}, {kDefault, kDefault, false}},
    {0x87, {kDefault, ansi(8), false}, {kDefault, ansi(0), false}, {kDefault, kDefault, false}},
    {0x0107, {kDefault, kDefault, false}, {kDefault, kDefault, false}, {kDefault, kDefault, false}},
};

class RendererColours : public ::testing::TestWithParam<int> {};

TEST_P(RendererColours, AttributesShowInTheTerminalsOwnColours) {
    const int colours = GetParam();
    for (const ColourCase& c : kColourCases) {
        const Style& want = colours == 16 ? c.sixteen : colours == 8 ? c.eight : c.none;
        Rig rig = Rig::on(ansiWithColours(colours));
        rig.render();
        // Each case after a cell in another attribute, so that the change is from there.
        rig.at(2, 3, "P", 0x1e);
        rig.at(3, 3, "Q", c.attr);
        rig.at(0, 0, "-", 7);
        rig.render();
        const term::Cell& got = shownAt(rig.term, 3, 3);
        EXPECT_EQ(got.fg, want.fg) << "attribute " << c.attr;
        EXPECT_EQ(got.bg, want.bg) << "attribute " << c.attr;
        EXPECT_EQ(got.bold, want.bold) << "attribute " << c.attr;
        EXPECT_TRUE(shownAt(rig.term, 0, 0).plain()) << "attribute " << c.attr;
        EXPECT_TRUE(rig.term.faults().empty()) << rig.term.faults().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RendererColours, ::testing::Values(16, 8, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Colours";
                         });

struct ArrowCase {
    const char* name;
    const char* charset;
    const char* shown;  // what the eight cells of the four arrows show
    int arrowWidth;
};

class RendererArrows : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(RendererArrows, TheBig5ArrowsCoverTwoCellsEach) {
    const ArrowCase& c = GetParam();
    Rig rig(c.charset);
    rig.setWidthOf([&c](const std::string& g) { return g.size() > 1 ? c.arrowWidth : 1; });
    rig.render();
    rig.at(28, 10, kLeft + kRight + kDown + kUp + "|", 10);
    std::string out = rig.render();
    EXPECT_EQ(shownText(rig.term, 28, 10, 9), c.shown);
    // The character after the arrows lands in its own cell: the cursor was placed
    // explicitly after each arrow.
    EXPECT_EQ(shownAt(rig.term, 36, 10).ch, "|");
    EXPECT_EQ(cursorX(rig.term), 37);
    EXPECT_TRUE(rig.term.faults().empty()) << rig.term.faults().front();
    bool ascii = std::string(c.charset) != "UTF-8";
    if (ascii) {
        EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](char b) { return b & 0x80; })) << out;
    } else {
        for (const char* arrow : {"\xE2\x86\x90", "\xE2\x86\x92", "\xE2\x86\x93", "\xE2\x86\x91"}) {
            EXPECT_NE(out.find(arrow), std::string::npos) << out;
        }
    }
    expectTerminalShowsBuffer(rig, ascii);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, RendererArrows,
    ::testing::Values(ArrowCase{"Utf8", "UTF-8", "← → ↓ ↑ |", 1},
                      // A terminal that gives these characters two cells shows the same.
                      ArrowCase{"Utf8Wide", "UTF-8", "←→↓↑|", 2},
                      ArrowCase{"CLocale", "ANSI_X3.4-1968", "<-->v ^ |", 1},
                      ArrowCase{"Unnamed", "", "<-->v ^ |", 1},
                      // Latin-1 has no arrows: the ASCII stand-ins.
                      ArrowCase{"Latin1", "ISO-8859-1", "<-->v ^ |", 1}),
    [](const ::testing::TestParamInfo<ArrowCase>& info) { return info.param.name; });

TEST(Renderer, ABig5TerminalGetsTheBytesThemselves) {
    Rig rig("BIG5");
    rig.render();
    rig.at(28, 10, kLeft, 10);
    std::string out = rig.renderer.render(rig.screen);
    EXPECT_NE(out.find(kLeft), std::string::npos);
}

TEST(Renderer, TwoByteCharactersAreRedrawnWholeAndUnpairedBytesShowAsQuestionMarks) {
    Rig rig;
    rig.render();
    rig.at(10, 2, kLeft, 15);
    rig.render();
    // Only the second byte changes: the whole character is drawn again.
    rig.at(11, 2, "\xF7", 15);
    std::string out = rig.render();
    EXPECT_NE(out.find("→"), std::string::npos) << out;
    EXPECT_EQ(shownText(rig.term, 10, 2, 2), "→ ");
    // The first byte is overwritten: the second one is left without a partner.
    rig.at(10, 2, "x", 15);
    rig.render();
    EXPECT_EQ(shownText(rig.term, 10, 2, 2), "x?");
    // A first byte at the window's last column has no second cell.
    rig.at(79, 3, "\xA1", 15);
    rig.at(0, 4, "\xF6", 15);
    rig.render();
    EXPECT_EQ(shownAt(rig.term, 79, 3).ch, "?");
    // A pair that is not a character the terminal can show.
    Rig ascii("ANSI_X3.4-1968");
    ascii.render();
    ascii.at(4, 4, "\xA4\xA4", 15);
    ascii.render();
    EXPECT_EQ(shownText(ascii.term, 4, 4, 2), "??");
    expectTerminalShowsBuffer(rig, false);
}

TEST(Renderer, ControlBytesInCellsAreNeverSentRaw) {
    Rig rig("UTF-8", 64, 24);
    rig.render();
    for (int b = 0; b < 256; ++b) {
        rig.screen.fillCharacter(static_cast<unsigned char>(b), 1, b % 64, b / 64);
    }
    std::string out = rig.render();
    for (char raw : out) {
        unsigned char u = static_cast<unsigned char>(raw);
        if (u < 0x20 || u == 0x7f) {
            EXPECT_TRUE(u == 0x1b || u == '\r' || u == '\b') << "byte " << int(u);
        }
    }
    expectTerminalShowsBuffer(rig, false);
    for (int b : {0, 7, 8, 9, 10, 13, 27, 127}) {
        EXPECT_EQ(shownAt(rig.term, b % 64, b / 64).ch, "?") << b;
    }
}

TEST(Renderer, AResizeRepaintsEverything) {
    Rig rig;
    drawGameScreen(rig);
    rig.render();
    rig.renderer.setWindow(80, 25);
    // The terminal may have lost or moved anything: the picture is sent again in full.
    rig.term = showingTheNextRender(rig, 80, 25);
    expectTerminalShowsBuffer(rig, false);
    // invalidate() does the same.
    rig.renderer.invalidate();
    rig.term = showingTheNextRender(rig, 80, 25);
    expectTerminalShowsBuffer(rig, false);
}

TEST(Renderer, ASmallWindowShowsTheSizeNeededAndThePictureComesBack) {
    Rig rig;
    drawGameScreen(rig);
    rig.render();
    rig.renderer.setWindow(50, 20);
    Terminal small = showingTheNextRender(rig, 50, 20);
    EXPECT_TRUE(small.faults().empty()) << small.faults().front();
    std::string shown;
    for (int y = 0; y < 20; ++y) {
        const std::string row = small.screen().rowText(y + 1);
        if (!row.empty()) {
            shown += (shown.empty() ? "" : " ") + row;
        }
    }
    EXPECT_EQ(shown, "blockfall needs a window of at least 63 x 24 (now 50 x 20)");
    // The game goes on drawing; the note stays, and nothing is sent for the drawing.
    rig.at(12, 8, "aaaa", 15);
    rig.screen.setCursor(0, 23);
    EXPECT_EQ(rig.renderer.render(rig.screen), "");
    // Large enough again: the whole picture, with what was drawn meanwhile.
    rig.renderer.setWindow(80, 25);
    rig.term = showingTheNextRender(rig, 80, 25);
    expectTerminalShowsBuffer(rig, false);
}

// A program that asks nothing of its console: any window shows the buffer, however small,
// and a two-byte character the terminal can't show is "??".
TEST(Renderer, AProgramThatAsksForNothingIsShownInAnyWindow) {
    ScreenBuffer screen(20, 5);
    Renderer renderer(
        Renderer::Options{"ANSI_X3.4-1968", false, true, platform::ansiCapabilities(), {}});
    renderer.setWindow(20, 5);
    const std::string text = "tiny " + kLeft;
    screen.write(text.data(), text.size());
    Terminal term = strictTerminal(20, 5);
    term.feed(renderer.render(screen));
    EXPECT_TRUE(term.faults().empty()) << term.faults().front();
    EXPECT_EQ(shownText(term, 0, 0, 8), "tiny ?? ");
}

// However small the window, the note says the size needed while there is room for it,
// in ever shorter words; only a window narrower than the size itself cuts it.
TEST(Renderer, TheSizeNoteShortensToFitATinyWindow) {
    const struct {
        int width, height;
        std::vector<std::string> rows;
    } cases[] = {
        {200, 5, {"blockfall needs a window of at least 63 x 24 (now 200 x 5)"}},
        {62, 24, {"blockfall needs a window of at least 63 x 24 (now 62 x 24)"}},
        {63, 23, {"blockfall needs a window of at least 63 x 24 (now 63 x 23)"}},
        {20, 5, {"blockfall needs a", "window of at least", "63 x 24 (now 20 x 5)"}},
        {20, 2, {"blockfall needs", "63 x 24 (now 20 x 2)"}},
        {14, 3, {"blockfall", "needs 63 x 24", "(now 14 x 3)"}},
        {14, 2, {"63 x 24 needed", "(now 14 x 2)"}},
        {10, 3, {"63 x 24", "needed", ""}},
        {12, 1, {"63 x 24"}},
        {7, 1, {"63 x 24"}},
        {1, 1, {"6"}},
    };
    for (const auto& c : cases) {
        Rig rig("UTF-8", 80, 25);
        drawGameScreen(rig);
        rig.renderer.setWindow(c.width, c.height);
        Terminal tiny = showingTheNextRender(rig, c.width, c.height);
        EXPECT_TRUE(tiny.faults().empty())
            << c.width << "x" << c.height << ": " << tiny.faults().front();
        for (std::size_t y = 0; y < c.rows.size(); ++y) {
            EXPECT_EQ(tiny.screen().rowText(static_cast<int>(y) + 1), c.rows[y])
                << c.width << "x" << c.height << " row " << y;
        }
    }
}

class RendererRandom : public ::testing::TestWithParam<std::tuple<const char*, int, bool>> {};

// Any sequence of changes leaves the terminal showing exactly the buffer.
void renderRandomChanges(Rig& rig, bool asciiOnly, int arrowWidth) {
    // Characters of the arrows' kind take arrowWidth cells, ideographs two.
    rig.setWidthOf([arrowWidth](const std::string& g) {
        return g.size() < 2 ? 1 : g.rfind("\xE2", 0) == 0 ? arrowWidth : 2;
    });
    std::mt19937 rng(12345);
    const std::vector<std::string> pieces = {"a",    "bb",   " ",      "    ",      kLeft,
                                             kRight, kDown,  kUp,      "\xA4\xA4",  "\xA1",
                                             "\xF6", "\x01", "x\x7fy", "+-------+", "|"};
    const std::uint16_t attrs[] = {7, 10, 11, 15, 0x1e, 0};
    for (int round = 0; round < 300; ++round) {
        int writes = 1 + int(rng() % 8);
        for (int w = 0; w < writes; ++w) {
            const std::string& text = pieces[rng() % pieces.size()];
            int x = int(rng() % 64);
            int y = int(rng() % 23);
            rig.at(x, y, text, attrs[rng() % 6]);
        }
        rig.screen.setCursor(int(rng() % 64), int(rng() % 24));
        rig.render();
        ASSERT_NO_FATAL_FAILURE(expectTerminalShowsBuffer(rig, asciiOnly)) << "round " << round;
    }
}

TEST_P(RendererRandom, TheTerminalAlwaysShowsTheBuffer) {
    auto [charset, arrowWidth, newlineReturns] = GetParam();
    Rig rig(charset, 64, 24, newlineReturns);
    renderRandomChanges(rig, std::string(charset) != "UTF-8", arrowWidth);
}

INSTANTIATE_TEST_SUITE_P(Terminals, RendererRandom,
                         ::testing::Values(std::make_tuple("UTF-8", 1, false),
                                           std::make_tuple("UTF-8", 2, false),
                                           std::make_tuple("UTF-8", 1, true),
                                           std::make_tuple("ANSI_X3.4-1968", 1, true)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)[0] == 'U' ? "Utf8"
                                                                                  : "Ascii") +
                                    "Width" + std::to_string(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) ? "Newline" : "");
                         });

TEST(Renderer, LeavingResetsTheColoursAndShowsTheCursor) {
    Rig rig;
    rig.at(1, 1, "x", 10);
    rig.render();
    std::string out = rig.renderer.leave(Renderer::Cursor::AsTheProgramLeftIt);
    EXPECT_EQ(out, "\x1b[m\x1b[?25h");
    rig.term.feed(out);
    EXPECT_TRUE(rig.term.screen().cursorVisible);
    EXPECT_TRUE(rig.term.pen().plain());
    // Afterwards the renderer knows the default colours are in force.
    rig.at(2, 1, "y", 10);
    EXPECT_NE(rig.renderer.render(rig.screen).find("\x1b[92my"), std::string::npos);
}

// --- handing the terminal back below the picture -----------------------------------------

struct BelowCase {
    const char* name;
    std::vector<std::pair<int, std::string>> rows;  // (row, text at column 5)
    std::uint16_t attr;
    int cursorRow;  // where the hand-back leaves the cursor (column 0)
    int scrolled;   // rows the terminal scrolls to make room
};

void PrintTo(const BelowCase& c, std::ostream* out) {
    *out << c.name;
}

class RendererBelowThePicture : public ::testing::TestWithParam<BelowCase> {};

// Wherever the game has left its cursor, the hand-back puts the terminal's cursor at the
// first column of the row after the lowest one with anything on it, in the default
// colours with the cursor shown; the bytes need nothing of where the cursor was.
TEST_P(RendererBelowThePicture, TheCursorGoesToTheFirstColumnBelowThePicture) {
    const BelowCase& c = GetParam();
    Rig rig("UTF-8", 80, 25);
    for (const auto& [row, text] : c.rows) {
        rig.at(4, row, text, c.attr);
    }
    // The game's cursor after a panel redraw: at the end of the score line.
    rig.screen.setCursor(49, 17);
    rig.render();
    ASSERT_EQ(cursorY(rig.term), 17);

    const std::string sequence = rig.renderer.leaveSequence(Renderer::Cursor::BelowThePicture);
    // Fed to a terminal whose cursor is anywhere else, with colours in force.
    Terminal elsewhere = rig.term;
    elsewhere.allowScrolling(true);
    elsewhere.feed("\x1b[3;70H\x1b[92m");
    elsewhere.feed(sequence);
    EXPECT_EQ(cursorX(elsewhere), 0);
    EXPECT_EQ(cursorY(elsewhere), c.cursorRow);
    EXPECT_EQ(elsewhere.scrolledRows(), c.scrolled);

    // leave() sends the same bytes, and takes note of where they leave the cursor.
    rig.term.allowScrolling(true);
    const std::string out = rig.renderer.leave(Renderer::Cursor::BelowThePicture);
    EXPECT_EQ(out, sequence);
    rig.term.feed(out);
    EXPECT_EQ(cursorX(rig.term), 0);
    EXPECT_EQ(cursorY(rig.term), c.cursorRow);
    EXPECT_TRUE(rig.term.screen().cursorVisible);
    EXPECT_TRUE(rig.term.pen().plain());
    EXPECT_TRUE(rig.term.faults().empty()) << rig.term.faults().front();
    // The game's own cursor is the game's.
    EXPECT_EQ(rig.screen.cursorY(), 17);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RendererBelowThePicture,
    ::testing::Values(
        // The well's frame is the lowest thing: the row after it.
        BelowCase{"BelowTheFrame", {{3, "+---+"}, {10, "|   |"}, {19, "+---+"}}, 7, 20, 0},
        // "Game over!!!" on row 23 (0-based 22): the row after it, where q leaves it too.
        BelowCase{"BelowTheClosingMessage", {{19, "+---+"}, {22, "Game over!!!"}}, 15, 23, 0},
        // Something on the last row: the picture moves up one row to make room.
        BelowCase{"AfterTheLastRow", {{3, "+---+"}, {24, "message"}}, 15, 24, 1},
        // Blanks in the default background show nothing.
        BelowCase{"BlanksShowNothing", {{5, "x"}, {12, "      "}}, 15, 6, 0},
        // A blank in a background of its own shows.
        BelowCase{"AColouredBlankShows", {{5, "x"}, {12, "  "}}, 0x1f, 13, 0},
        // A picture with nothing on it: the top row.
        BelowCase{"NothingShown", {}, 7, 0, 0}),
    [](const ::testing::TestParamInfo<BelowCase>& info) { return std::string(info.param.name); });

TEST(Renderer, BeforeAnyRenderTheHandBackMovesNothing) {
    Rig rig;
    // The terminal still shows what was there before the game: nothing is known of it.
    EXPECT_EQ(rig.renderer.leaveSequence(Renderer::Cursor::BelowThePicture), "\x1b[m\x1b[?25h");
}

// --- a terminal that took the bytes only in part ----------------------------------------

struct CutCase {
    const char* name;
    Renderer::Cursor cursor;
    bool closingText;  // "Game over!!!" written last, as the game's own end has it
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class RendererAfterACut : public ::testing::TestWithParam<CutCase> {};

// The bytes sent to a terminal were cut off at some byte, any at all, inside a sequence or a
// character as likely as not, and the rest thrown away. CAN, then what the renderer sends
// once it has lost track (the whole picture, from the terminal's default colours) and the
// hand-back, leave the terminal exactly as the whole bytes and the hand-back would have: the
// shell's next words come out in the default colours, at the first column below the picture.
TEST_P(RendererAfterACut, CanThenTheWholePictureAndTheHandBackMakeTheTerminalWhole) {
    const CutCase& c = GetParam();
    Rig rig("UTF-8", 80, 25);
    drawGameScreen(rig);
    std::string sent = rig.renderer.render(rig.screen);
    // A piece moves and the panel changes; then the game's end, as it writes it.
    rig.at(14, 6, "a", layout::kTextColour);
    rig.at(34, 14, "9", layout::kNumberColour);
    if (c.closingText) {
        rig.at(0, 22, "Game over!!!\n", layout::kTextColour);
    }
    sent += rig.renderer.render(rig.screen);

    Terminal whole(80, 25);
    whole.feed(sent);
    whole.feed(rig.renderer.leave(c.cursor));
    const std::string shell = "rc=0 $ ";
    whole.feed(shell);

    rig.renderer.lostTrack();
    std::string again = rig.renderer.render(rig.screen);
    again += rig.renderer.leave(c.cursor);
    for (std::size_t cut = 0; cut < sent.size(); ++cut) {
        Terminal t(80, 25);
        // Bold and a colour in force, as the cut may leave them.
        t.feed("\x1b[1;92m");
        t.feed(sent.substr(0, cut));
        t.feed(std::string(1, platform::handback::kCancel));
        t.feed(again);
        t.feed(shell);
        ASSERT_TRUE(t.screen().looksLike(whole.screen()) &&
                    t.screen().cursorVisible == whole.screen().cursorVisible)
            << "cut after byte " << cut << "\n"
            << t.screen().dump() << whole.screen().dump();
        ASSERT_TRUE(t.pen().plain()) << "cut after byte " << cut;
    }
    EXPECT_TRUE(whole.screen().cursorVisible);
    EXPECT_EQ(whole.screen().rowText(c.closingText ? 24 : 21), "rc=0 $");
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, RendererAfterACut,
    ::testing::Values(CutCase{"TheGamesEnd", Renderer::Cursor::AsTheProgramLeftIt, true},
                      CutCase{"ASignal", Renderer::Cursor::BelowThePicture, false}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// --- the game's picture on every kind of terminal ------------------------------------

// The game on the test console, with each pass's picture rendered for a terminal and fed
// to a model of it, as the real console does at the end of every pass. After every render
// the model is looked over for an explicit background and for white text.
class RenderingConsole : public testconsole::TestConsole {
public:
    explicit RenderingConsole(TerminalCapabilities caps,
                              Terminal::Profile profile = Terminal::Profile::Full)
        : TestConsole(80, 25),
          colours(caps.colours),
          renderer(Renderer::Options{"UTF-8", false, true, caps, blockfall::consoleProfile()}),
          term(modelFor(caps, 80, 25)) {
        renderer.setWindow(80, 25);
        term.setProfile(profile);
    }

    void sleep(DWORD milliseconds) override {
        TestConsole::sleep(milliseconds);
        term.feed(renderer.render(screen()));
        ++renders;
        for (int y = 0; y < 25 && themeFault.empty(); ++y) {
            for (int x = 0; x < 80 && themeFault.empty(); ++x) {
                const term::Cell& cell = shownAt(term, x, y);
                if (!cell.bg.isDefault()) {
                    themeFault = "background " + term::describe(cell.bg);
                } else if (cell.fg == Colour::palette(7) || cell.fg == Colour::palette(15)) {
                    themeFault = "white text";
                }
                if (!themeFault.empty()) {
                    themeFault += " at " + std::to_string(x) + "," + std::to_string(y) +
                                  " after render " + std::to_string(renders);
                }
            }
        }
    }

    int colours;
    Renderer renderer;
    Terminal term;
    int renders = 0;
    std::string themeFault;
};

// A terminal type, and the terminal the model stands for: the one of that name, or mosh's
// terminal, which calls itself xterm.
struct TypeAndTerminal {
    const char* type;
    Terminal::Profile profile = Terminal::Profile::Full;
};

void PrintTo(const TypeAndTerminal& c, std::ostream* out) {
    *out << c.type << (c.profile == Terminal::Profile::Mosh ? " in mosh" : "");
}

std::string testName(const TypeAndTerminal& c) {
    return testName(c.type) + (c.profile == Terminal::Profile::Mosh ? "_inMosh" : "");
}

constexpr Terminal::Profile kMosh = Terminal::Profile::Mosh;

class TheGameOnATerminal : public ::testing::TestWithParam<TypeAndTerminal> {};

// A game played on the keys, with a row removed, pieces fixed, the speed changed, the
// preview shown and the game paused: at no moment does any cell have a background of its
// own (the black strips a piece or the panel would leave on a themed terminal), nor is
// any text white.
TEST_P(TheGameOnATerminal, NoCellEverHasABackgroundOrWhiteText) {
    std::optional<TerminalCapabilities> caps = capabilitiesNamed(GetParam().type);
    if (!caps) {
        GTEST_SKIP() << "no terminfo entry for " << GetParam().type;
    }
    RenderingConsole console(*caps, GetParam().profile);
    const int score = gamefixtures::playEveryKindOfDrawing(console);

    // The game did all that.
    EXPECT_EQ(score, 1);
    EXPECT_EQ(console.text(layout::kPanelColumn, layout::panelRow(layout::kSpeedLine), 19),
              "Current speed is 5 ");
    EXPECT_EQ(console.text(layout::kPanelColumn, layout::panelRow(layout::kPreviewLine), 26),
              "Press v to disable preview");
    EXPECT_EQ(console.text(layout::kPanelColumn, layout::panelRow(layout::kStateLine), 19),
              "Press p to continue");
    EXPECT_NE(console.text(layout::kWellColumn, layout::kWellLastRow, layout::kWellWidth),
              std::string(layout::kWellWidth, ' '));
    EXPECT_GT(console.renders, 100);

    EXPECT_EQ(console.themeFault, "");
    // And the terminal shows exactly the buffer, in the colours it has.
    console.term.feed(console.renderer.render(console.screen()));
    expectTerminalShows(console.screen(), console.term, console.colours, false,
                        [](const std::string&) { return 1; });
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TheGameOnATerminal,
    ::testing::Values(TypeAndTerminal{"ansi-fallback"}, TypeAndTerminal{"xterm-256color"},
                      TypeAndTerminal{"xterm-256color", kMosh}, TypeAndTerminal{"xterm"},
                      TypeAndTerminal{"xterm", kMosh}, TypeAndTerminal{"screen-256color"},
                      TypeAndTerminal{"tmux-256color"}, TypeAndTerminal{"linux"},
                      TypeAndTerminal{"vt100"}, TypeAndTerminal{"vt220"},
                      TypeAndTerminal{"rxvt-unicode-256color"}, TypeAndTerminal{"screen"},
                      TypeAndTerminal{"ansi"}, TypeAndTerminal{"xterm-mono"}),
    [](const ::testing::TestParamInfo<TypeAndTerminal>& info) { return testName(info.param); });

// --- terminals as their terminfo entries describe them -------------------------------

// The control sequences in the bytes, as "final" or "params final" for SGR, to check for
// what a terminal lacks.
std::vector<std::string> controlSequences(const std::string& out) {
    std::vector<std::string> found;
    for (std::size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
        std::size_t end = out.find_first_not_of("0123456789;?", i + 2);
        if (end != std::string::npos) {
            found.push_back(out.substr(i + 2, end - i - 1));
        }
    }
    return found;
}

// Whether an SGR parameter list sets a colour, or a bright one.
bool setsColour(const std::string& sgr, bool brightOnly) {
    std::string params = sgr.substr(0, sgr.size() - 1);
    std::size_t at = 0;
    while (at <= params.size()) {
        std::size_t end = params.find(';', at);
        int v = std::atoi(params.substr(at, end - at).c_str());
        bool bright = v >= 90 && v <= 107;
        bool plain = (v >= 30 && v <= 38) || (v >= 40 && v <= 48);
        if (bright || (!brightOnly && plain)) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return false;
}

struct OnATerminal {
    const char* terminal;
    // Bytes a sideways move of a piece may take: more on a terminal whose moves are
    // longer (the ansi entry's move left by one is ESC [ D, not a backspace).
    std::size_t sideways;
    Terminal::Profile profile = Terminal::Profile::Full;
};

void PrintTo(const OnATerminal& c, std::ostream* out) {
    PrintTo(TypeAndTerminal{c.terminal, c.profile}, out);
}

class RendererOnATerminal : public ::testing::TestWithParam<OnATerminal> {};

// On each terminal whose sequences are ANSI ones, the model shows what the buffer holds
// after any changes, and the bytes use only what the terminal has: no column or row
// address it lacks, no colour on a terminal without, no bright colour on one with 8, no
// padding.
TEST_P(RendererOnATerminal, ShowsTheBufferWithOnlyWhatTheTerminalHas) {
    std::optional<TerminalCapabilities> caps = capabilitiesNamed(GetParam().terminal);
    if (!caps) {
        GTEST_SKIP() << "no terminfo entry for " << GetParam().terminal;
    }
    Rig rig = Rig::on(*caps, 64, 24);
    rig.term.setProfile(GetParam().profile);
    std::string all;
    drawGameScreen(rig);
    all += rig.render();
    ASSERT_NO_FATAL_FAILURE(expectTerminalShowsBuffer(rig, false));
    ASSERT_NO_FATAL_FAILURE(renderRandomChanges(rig, false, 1));
    for (int step = 0; step < 50; ++step) {
        rig.at(step % 60, step % 23, "xy", step % 2 ? 10 : 15);
        rig.screen.setCursor(0, 23);
        all += rig.render();
    }
    all += rig.renderer.leave(Renderer::Cursor::BelowThePicture);
    for (const std::string& sequence : controlSequences(all)) {
        const char final = sequence.back();
        if (!caps->columnAddress) {
            EXPECT_NE(final, 'G') << sequence;
        }
        if (!caps->rowAddress) {
            EXPECT_NE(final, 'd') << sequence;
        }
        if (!caps->erase) {
            EXPECT_NE(final, 'X') << sequence;
        }
        // No terminal is sent REP, whatever its entry says: mosh has none, and calls
        // itself xterm.
        EXPECT_NE(final, 'b') << sequence;
        if (caps->clearToEndOfLine.empty()) {
            EXPECT_NE(final, 'K') << sequence;
        }
        if (final == 'm') {
            if (caps->colours == 0) {
                EXPECT_FALSE(setsColour(sequence, false)) << sequence;
            } else if (caps->colours < 16) {
                EXPECT_FALSE(setsColour(sequence, true)) << sequence;
            }
        }
    }
    EXPECT_EQ(all.find("$<"), std::string::npos);
}

// A piece falling a row costs at most 40 bytes on every terminal, and so does sliding a
// column, but for the longer moves of some.
TEST_P(RendererOnATerminal, APieceMovingOneCellTakesAtMostFortyBytes) {
    std::optional<TerminalCapabilities> caps = capabilitiesNamed(GetParam().terminal);
    if (!caps) {
        GTEST_SKIP() << "no terminfo entry for " << GetParam().terminal;
    }
    const std::size_t sideways = GetParam().sideways;
    // The cells of the falling pieces, as (column, row) offsets.
    const std::vector<std::vector<std::pair<int, int>>> pieces = {
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}},  // straight, lying
        {{0, 0}, {0, 1}, {0, 2}, {0, 3}},  // straight, standing
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}},  // square
        {{0, 0}, {1, 0}, {2, 0}, {1, 1}},  // T
        {{1, 0}, {2, 0}, {0, 1}, {1, 1}},  // S
        {{0, 0}, {1, 0}, {1, 1}, {2, 1}},  // Z
        {{0, 0}, {0, 1}, {0, 2}, {1, 2}},  // L
        {{1, 0}, {1, 1}, {1, 2}, {0, 2}},  // J
    };
    for (bool newlineReturns : {false, true}) {
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            for (int column : {9, 14, 18}) {
                Rig rig("UTF-8", 80, 25, newlineReturns, *caps);
                rig.term.setProfile(GetParam().profile);
                drawGameScreen(rig);
                // The picture, and then the piece coming in, each in a render of its own as
                // in the game: the colours a picture leaves in force are not the steps'.
                rig.render();
                int row = 6;
                int x = column;
                auto draw = [&](int r, int c, const char* ch) {
                    for (auto [dx, dy] : pieces[p]) {
                        rig.at(c + dx, r + dy, ch, 15);
                    }
                    rig.screen.setCursor(0, 23);
                };
                draw(row, x, "a");
                rig.render();
                for (int step = 0; step < 3; ++step, ++row) {
                    draw(row, x, " ");
                    draw(row + 1, x, "a");
                    std::string out = rig.render();
                    EXPECT_LE(out.size(), 40u) << "down: piece " << p << " column " << column;
                }
                for (int step = 0; step < 2; ++step, --x) {
                    draw(row, x, " ");
                    draw(row, x - 1, "a");
                    std::string out = rig.render();
                    EXPECT_LE(out.size(), sideways) << "left: piece " << p << " column " << column;
                }
                draw(row, x, " ");
                draw(row, x + 1, "a");
                EXPECT_LE(rig.render().size(), sideways)
                    << "right: piece " << p << " column " << column;
                expectTerminalShowsBuffer(rig, false);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, RendererOnATerminal,
    ::testing::Values(OnATerminal{"ansi-fallback", 40}, OnATerminal{"ansi", 44},
                      OnATerminal{"linux", 40}, OnATerminal{"screen", 40},
                      OnATerminal{"screen-256color", 40}, OnATerminal{"tmux", 40},
                      OnATerminal{"tmux-256color", 40}, OnATerminal{"vt100", 40},
                      OnATerminal{"vt220", 40}, OnATerminal{"xterm", 40},
                      OnATerminal{"xterm", 40, kMosh}, OnATerminal{"xterm-256color", 40},
                      OnATerminal{"xterm-256color", 40, kMosh}, OnATerminal{"xterm-mono", 40},
                      OnATerminal{"rxvt-unicode-256color", 40}),
    [](const ::testing::TestParamInfo<OnATerminal>& info) {
        return testName(TypeAndTerminal{info.param.terminal, info.param.profile});
    });

// The vt100 has no column address: where the ANSI subset would use one, its own
// sequences do, and its padding is left out.
TEST(Renderer, AVt100GetsNoColumnAddressAndNoPadding) {
    std::optional<TerminalCapabilities> caps = entry("vt100");
    if (!caps) {
        GTEST_SKIP() << "no terminfo entry for vt100";
    }
    // On the ANSI fallback: far back along the row by a column address.
    Rig ansi;
    ansi.at(30, 10, "abcdefghij", 7);
    ansi.render();
    ansi.at(5, 10, "x", 7);
    EXPECT_EQ(ansi.render(), "\x1b[6Gx");

    Rig vt100 = Rig::on(*caps);
    vt100.at(30, 10, "abcdefghij", 7);
    EXPECT_EQ(vt100.render().find("$<"), std::string::npos);
    // The vt100 moves back by a count instead.
    vt100.at(5, 10, "x", 7);
    EXPECT_EQ(vt100.render(), "\x1b[35Dx");
    // Its cursor address, without the padding its entry asks for.
    vt100.at(9, 3, "y", 7);
    EXPECT_EQ(vt100.render(), "\x1b[4;10Hy");
    // A line feed is its move down, where output processing leaves it alone.
    vt100.at(10, 4, "z", 7);
    EXPECT_EQ(vt100.render(), "\nz");
    expectTerminalShowsBuffer(vt100, false);
}

// xterm's reset also selects the ASCII character set, and the vt100's shifts it in. A
// repaint sends the whole reset, as whatever ran before may have changed the character
// sets; after it nothing does, and a reset is SGR 0 alone, merged with the colour set
// after it.
TEST(Renderer, TheWholeResetGoesOutWithARepaintAndSgrZeroAloneAfter) {
    const struct {
        const char* type;
        const char* whole;
    } cases[] = {
        {"xterm-256color", "\x1b(B\x1b[m"}, {"vt220", "\x1b[m\x1b(B"}, {"linux", "\x1b[m\x0f"}};
    for (const auto& c : cases) {
        std::optional<TerminalCapabilities> caps = madeup::capabilitiesOf(c.type);
        if (!caps) {
            GTEST_SKIP() << "built without a terminfo library";
        }
        Rig rig = Rig::on(*caps);
        EXPECT_EQ(rig.render().rfind(c.whole, 0), 0u) << c.type;
        rig.at(5, 5, "ab", 15);
        rig.at(7, 5, "4", 2);
        std::string out = rig.render();
        // Bold comes off only with a reset.
        const char* merged = caps->colours > 0 ? "ab\x1b[0;32m4" : "ab\x1b[m4";
        EXPECT_NE(out.find(merged), std::string::npos) << c.type << ": " << out;
        EXPECT_EQ(out.find("\x1b(B"), std::string::npos) << c.type << ": " << out;
        EXPECT_EQ(out.find('\x0f'), std::string::npos) << c.type << ": " << out;
        rig.renderer.invalidate();
        EXPECT_EQ(rig.render().rfind(c.whole, 0), 0u) << c.type;
        expectTerminalShowsBuffer(rig, false);
    }
}

// Where a cursor address is ANSI's, its parameters that are 1 are left out.
TEST(Renderer, CursorAddressesLeaveOutTheDefaults) {
    std::optional<TerminalCapabilities> caps = madeup::capabilitiesOf("xterm-256color");
    if (!caps) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    Rig rig = Rig::on(*caps);
    rig.render();
    const struct {
        int x, y;
        const char* address;
    } cases[] = {
        {15, 0, "\x1b[;16H"}, {0, 23, "\x1b[24H"}, {0, 0, "\x1b[H"}, {40, 12, "\x1b[13;41H"}};
    char mark = 'a';
    for (const auto& c : cases) {
        // From far off, where no move along a row or a column is shorter.
        rig.at(62, 2, std::string(1, mark++), 7);
        rig.render();
        rig.at(c.x, c.y, "x", 7);
        EXPECT_EQ(rig.render(), std::string(c.address) + "x") << c.address;
    }
    expectTerminalShowsBuffer(rig, false);
}

// The program's cursor, where it keeps it from render to render, is saved once and got
// back to by a restore, which also puts back the colours saved with it; a place it stands
// at only for a render or two does not take that over. A repaint, a resize and a hand-back
// save it again before any restore, and a terminal without sc and rc moves there instead.
TEST(Renderer, TheProgramsCursorIsSavedOnceAndRestored) {
    std::optional<TerminalCapabilities> caps = madeup::capabilitiesOf("xterm-256color");
    if (!caps) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    const std::string save =
        "\x1b"
        "7";
    const std::string restore =
        "\x1b"
        "8";
    Rig rig = Rig::on(*caps);
    drawGameScreen(rig);
    std::string out = rig.render();
    EXPECT_EQ(out.substr(out.size() - 7), "\x1b[24H" + save);
    auto step = [&rig](int x, int y, std::uint16_t attr) {
        rig.at(x, y, "a", attr);
        rig.screen.setCursor(0, 23);
        return rig.render();
    };
    for (int y = 5; y < 9; ++y) {
        out = step(12, y, y % 2 ? 10 : 15);
        EXPECT_EQ(out.substr(out.size() - 2), restore) << out;
        EXPECT_EQ(out.find(save), std::string::npos) << out;
        expectTerminalShowsBuffer(rig, false);
    }
    // The cursor left after the panel for a render: moved there, and back by a restore.
    rig.at(30, 10, "Press p", 15);
    out = rig.render();
    EXPECT_EQ(out.find(save), std::string::npos) << out;
    out = step(13, 8, 10);
    EXPECT_EQ(out.substr(out.size() - 2), restore) << out;
    expectTerminalShowsBuffer(rig, false);
    // A cursor that stays elsewhere is saved there in the end.
    for (int k = 0; k < 4; ++k) {
        rig.at(14, 9 + k, "b", 15);
        rig.screen.setCursor(50, 20);
        out = rig.render();
    }
    EXPECT_EQ(out.substr(out.size() - 2), save) << out;
    out = step(15, 14, 15);
    rig.screen.setCursor(50, 20);
    out = rig.render();
    EXPECT_EQ(out.substr(out.size() - 2), restore) << out;
    expectTerminalShowsBuffer(rig, false);
    // Nothing restored before it is saved again.
    for (auto start : {std::function<void()>([&rig] { rig.renderer.invalidate(); }),
                       std::function<void()>([&rig] { rig.renderer.setWindow(80, 25); }),
                       std::function<void()>([&rig] {
                           rig.term.feed(rig.renderer.leave(Renderer::Cursor::BelowThePicture));
                       })}) {
        start();
        out = step(16, 15, 15);
        const std::size_t saved = out.find(save);
        EXPECT_LT(saved, out.find(restore)) << out;
        EXPECT_NE(saved, std::string::npos) << out;
        expectTerminalShowsBuffer(rig, false);
    }
    // Without sc and rc: a move.
    Rig plain =
        Rig::on(madeup::benchTerminal("xterm-256color").without({"sc", "rc"}).capabilities());
    drawGameScreen(plain);
    plain.render();
    plain.at(12, 5, "a", 15);
    plain.screen.setCursor(0, 23);
    out = plain.render();
    EXPECT_EQ(out.substr(out.size() - 5), "\x1b[24H") << out;
    expectTerminalShowsBuffer(plain, false);
}

// The vt52 speaks no ANSI: its own cursor address (ESC Y and the row and the column, each
// plus 32), its own moves by one, its own clear; no colour, no bold, nothing to reset.
TEST(Renderer, AVt52GetsItsOwnSequencesExactly) {
    std::optional<TerminalCapabilities> caps = entry("vt52");
    if (!caps) {
        GTEST_SKIP() << "no terminfo entry for vt52";
    }
    ScreenBuffer screen(80, 24);
    Renderer renderer(Renderer::Options{"UTF-8", false, true, *caps, {}});
    renderer.setWindow(80, 24);
    auto at = [&](int x, int y, const std::string& text, std::uint16_t attr) {
        screen.setAttribute(attr);
        screen.setCursor(x, y);
        screen.write(text.data(), text.size());
    };
    at(9, 4, "ab", 15);
    at(30, 5, "4", 10);
    screen.setCursor(0, 23);
    // Clear, then row 4 column 9 as '$' ')', one row down and to column 30 as '%' '>'
    // (shorter than moving there), and the cursor to row 23 column 0.
    EXPECT_EQ(renderer.render(screen), "\x1bH\x1bJ\x1bY$)ab\x1bY%>4\x1bY7 ");
    // One row up and back: its own moves by one.
    at(0, 22, "z", 15);
    screen.setCursor(1, 23);
    EXPECT_EQ(renderer.render(screen),
              "\x1b"
              "Az\x1b"
              "B");
    // Handing back: below the picture (row 23 shows nothing, row 22 does), nothing to
    // reset and no cursor to show.
    EXPECT_EQ(renderer.leave(Renderer::Cursor::BelowThePicture), "\x1bY7 ");
}

// --- what the bytes come to -----------------------------------------------------------

// On the game's own picture, the terminal's cheapest ways: a line feed is the move down a
// row (the game runs without NL-to-CRNL), runs are erased where the entry can and that is
// shorter, and a blank the terminal shows already is left alone, whatever
// colours it was written in.
TEST(Renderer, TakesTheEntrysCheapestWaysOnTheGamesPicture) {
    std::optional<TerminalCapabilities> caps = madeup::capabilitiesOf("xterm-256color");
    if (!caps) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    Rig rig = Rig::on(*caps);
    rig.render();
    // The frame's rows of dashes, written out: the entry's repeat is not for every
    // terminal that calls itself xterm.
    rig.at(8, 3, "+-------------+", 7);
    std::string out = rig.render();
    EXPECT_NE(out.find("+-------------+"), std::string::npos) << out;
    // Blanks in bright white where the terminal shows blanks already: nothing to send.
    rig.at(8, 6, "     ", 15);
    rig.screen.setCursor(23, 3);
    EXPECT_EQ(rig.render(), "");
    // A piece one row down in its column: a line feed and a backspace.
    rig.at(12, 8, "a", 15);
    rig.render();
    rig.at(12, 8, " ", 15);
    rig.at(12, 9, "a", 15);
    rig.screen.setCursor(13, 9);
    EXPECT_EQ(rig.render(), "\b \n\ba");
    // The end of a row made blank: erased.
    rig.at(30, 12, "Press g to start the game", 15);
    rig.render();
    rig.at(30, 12, "Press g" + std::string(18, ' '), 15);
    rig.screen.setCursor(0, 23);
    out = rig.render();
    EXPECT_NE(out.find("\x1b[K"), std::string::npos) << out;
    // Blanks in the middle of a row, with more to write far beyond them: a count erased.
    rig.at(0, 14, std::string(60, 'x'), 7);
    rig.render();
    rig.at(0, 14, std::string(59, ' '), 7);
    out = rig.render();
    EXPECT_NE(out.find("\x1b[59X"), std::string::npos) << out;
    expectTerminalShowsBuffer(rig, false);
}

// A terminal whose entry erases and repeats nothing gets the same picture written out.
TEST(Renderer, WritesOutWhatTheEntryCannotRepeatOrErase) {
    std::optional<TerminalCapabilities> caps = madeup::capabilitiesOf("vt100");
    if (!caps) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    Rig rig = Rig::on(*caps);
    rig.render();
    rig.at(8, 3, "+-------------+", 7);
    rig.at(0, 14, std::string(60, 'x'), 7);
    std::string out = rig.render();
    EXPECT_NE(out.find("+-------------+"), std::string::npos) << out;
    rig.at(0, 14, std::string(59, ' '), 7);
    out = rig.render();
    EXPECT_NE(out.find(std::string(59, ' ')), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[59X"), std::string::npos) << out;
    expectTerminalShowsBuffer(rig, false);
}

// Many rows in two colours, each row changing colour twice: they go out one colour at a
// time, with a colour change or two in all rather than two a row; and a column of cells
// goes down the column.
TEST(Renderer, ManyRowsInTwoColoursGoOutOneColourAtATimeAndColumnsDownTheColumn) {
    std::optional<TerminalCapabilities> caps = madeup::capabilitiesOf("xterm-256color");
    if (!caps) {
        GTEST_SKIP() << "built without a terminfo library";
    }
    Rig rig = Rig::on(*caps);
    rig.render();
    for (int y = 4; y < 19; ++y) {
        rig.at(8, y, "|", 7);
        rig.at(12, y, "b", 15);
        rig.at(22, y, "|", 7);
    }
    rig.screen.setCursor(0, 23);
    const std::string out = rig.render();
    EXPECT_LE(countSgr(out), 2) << out;
    EXPECT_NE(out.find("|\n\b|\n\b|"), std::string::npos) << out;
    expectTerminalShowsBuffer(rig, false);
}

// Only the rows changed since the last render are compared: a row written again as it was
// sends nothing, a changed one its change; another buffer, or the terminal painted afresh,
// has every row compared again.
TEST(Renderer, ComparesOnlyTheRowsChangedSinceTheLastRender) {
    Rig rig;
    rig.at(5, 5, "abc", 7);
    rig.render();
    // Row 5 written again with what it holds, row 9 with something new: only row 9's
    // change goes out, and the cursor stays.
    rig.at(5, 5, "abc", 7);
    rig.at(2, 9, "z", 7);
    rig.screen.setCursor(8, 5);
    const std::string out = rig.render();
    EXPECT_EQ(out, "\x1b[10;3Hz\x1b[6;9H");
    // Another buffer shown in between: back on this one, whose rows have not changed since,
    // every row is compared again.
    ScreenBuffer other(80, 25);
    Terminal term = strictTerminal(80, 25);
    term.feed(rig.renderer.render(other));
    term.feed(rig.renderer.render(rig.screen));
    EXPECT_EQ(shownText(term, 5, 5, 3), "abc");
    EXPECT_EQ(shownText(term, 2, 9, 1), "z");
    // The terminal painted afresh: the same.
    rig.renderer.invalidate();
    const Terminal fresh = showingTheNextRender(rig, 80, 25);
    EXPECT_EQ(shownText(fresh, 5, 5, 3), "abc");
    EXPECT_EQ(shownText(fresh, 2, 9, 1), "z");
}
