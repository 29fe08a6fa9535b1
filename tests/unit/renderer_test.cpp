// The renderer: what it sends for a screen buffer, checked mostly by what the bytes do to
// a model terminal, and exactly where the bytes themselves matter.
#include "posix/renderer.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "terminal_model.h"

using platform::Renderer;
using platform::ScreenBuffer;
using terminalmodel::expectedBackground;
using terminalmodel::expectedForeground;
using terminalmodel::TerminalModel;

namespace {

const std::string kLeft = "\xA1\xF6";
const std::string kRight = "\xA1\xF7";
const std::string kDown = "\xA1\xF5";
const std::string kUp = "\xA1\xF4";

// A buffer, a renderer for a window of the same size and a model terminal that is fed
// every byte rendered.
struct Rig {
    explicit Rig(std::string charset = "UTF-8", int width = 80, int height = 25,
                 bool newlineReturns = false)
        : screen(width, height),
          renderer(Renderer::Options{std::move(charset), newlineReturns, true}),
          term(width, height) {
        renderer.setWindow(width, height);
        term.setNewlineReturns(newlineReturns);
        setWidthOf([](const std::string&) { return 1; });
    }

    // The cells the terminal gives a character.
    void setWidthOf(std::function<int(const std::string&)> f) {
        widthOf = f;
        term.setWidthOf(f);
    }

    void at(int x, int y, const std::string& text, std::uint16_t attr) {
        screen.setAttribute(attr);
        screen.setCursor(x, y);
        screen.write(text.data(), text.size());
    }

    std::string render() {
        std::string out = renderer.render(screen);
        term.feed(out);
        return out;
    }

    ScreenBuffer screen;
    Renderer renderer;
    TerminalModel term;
    std::function<int(const std::string&)> widthOf;
};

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
    rig.at(8, 3, "+-------------+", 7);
    for (int y = 4; y < 19; ++y) {
        rig.at(8, y, "|             |", 7);
    }
    rig.at(8, 19, "+-------------+", 7);
    rig.at(27, 4, "Keys:", 7);
    rig.at(27, 5, "4", 10);
    rig.at(28, 5, " or ", 15);
    rig.at(32, 5, kLeft, 15);
    rig.at(34, 5, " left", 15);
    rig.at(27, 14, "Speed: ", 15);
    rig.at(34, 14, "3", 11);
    rig.at(27, 16, "Score: ", 15);
    rig.at(34, 16, "0", 11);
    rig.screen.setAttribute(15);
    rig.screen.setCursor(0, 23);
}

// What a two-byte character is in UTF-8, by iconv; empty when it is no character.
std::string utf8Of(const std::string& big5) {
    iconv_t cd = iconv_open("UTF-8", "CP950");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        cd = iconv_open("UTF-8", "BIG5");
    }
    char in[2] = {big5[0], big5[1]};
    char out[16];
    char* ip = in;
    char* op = out;
    std::size_t il = 2, ol = sizeof out;
    std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    return r == std::size_t(-1) ? std::string() : std::string(out, std::size_t(op - out));
}

// Every cell of the model terminal shows what the buffer holds, in its colours, and the
// cursor stands where the buffer has it. A two-byte character shows in the attribute of
// its first byte.
void expectTerminalShowsBuffer(const Rig& rig, bool asciiOnly) {
    const ScreenBuffer& s = rig.screen;
    auto isLead = [](unsigned char c) { return c >= 0x81 && c <= 0xFE; };
    auto isTrail = [](unsigned char c) {
        return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE);
    };
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const platform::Cell& c = s.at(x, y);
            std::string glyph(1, c.ch >= 0x20 && c.ch < 0x7f ? static_cast<char>(c.ch) : '?');
            bool pair = x + 1 < s.width() && isLead(c.ch) && isTrail(s.at(x + 1, y).ch);
            std::string second;
            if (pair) {
                std::string bytes{static_cast<char>(c.ch), static_cast<char>(s.at(x + 1, y).ch)};
                std::string utf8 = utf8Of(bytes);
                std::string ascii = bytes == kLeft    ? "<-"
                                    : bytes == kRight ? "->"
                                    : bytes == kDown  ? "v "
                                    : bytes == kUp    ? "^ "
                                                      : "??";
                if (asciiOnly || utf8.empty()) {
                    glyph = ascii.substr(0, 1);
                    second = ascii.substr(1, 1);
                } else {
                    glyph = utf8;
                    second = rig.widthOf(utf8) == 2 ? "" : " ";
                }
            }
            for (int k = 0; k < (pair ? 2 : 1); ++k) {
                const terminalmodel::ModelCell& m = rig.term.at(x + k, y);
                ASSERT_EQ(m.glyph, k == 0 ? glyph : second) << "cell " << x + k << "," << y;
                ASSERT_EQ(m.fg, expectedForeground(c.attr)) << "cell " << x + k << "," << y;
                ASSERT_EQ(m.bg, expectedBackground(c.attr)) << "cell " << x + k << "," << y;
            }
            if (pair) {
                ++x;
            }
        }
    }
    EXPECT_EQ(rig.term.cursorX(), s.cursorX());
    EXPECT_EQ(rig.term.cursorY(), s.cursorY());
    EXPECT_TRUE(rig.term.faults().empty()) << rig.term.faults().front();
}

}  // namespace

TEST(Renderer, FirstRenderShowsTheWholePicture) {
    Rig rig;
    drawGameScreen(rig);
    std::string out = rig.render();
    expectTerminalShowsBuffer(rig, false);
    EXPECT_EQ(rig.term.text(27, 5, 12), "4 or ←  left");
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
    EXPECT_NE(out.find("\x1b[92;40mabcdef"), std::string::npos) << out;
    // Only the colour that differs is sent when the attribute changes.
    rig.at(11, 5, "12", 11);
    rig.at(13, 5, "ok", 15);
    out = rig.render();
    EXPECT_EQ(countSgr(out), 2) << out;
    EXPECT_NE(out.find("\x1b[96m12\x1b[97mok"), std::string::npos) << out;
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

TEST(Renderer, AttributesShowInTheMatchingAnsiColours) {
    struct Case {
        std::uint16_t attr;
        int fg, bg;
    } cases[] = {
        {7, 39, 49},     {10, 92, 40},   {11, 96, 40},    {15, 97, 40},     {0, 30, 40},
        {1, 34, 40},     {4, 31, 40},    {6, 33, 40},     {0x1e, 93, 44},   {0x4f, 97, 41},
        {0xc0, 30, 101}, {0x70, 30, 47}, {0x87, 37, 100}, {0x0107, 39, 49},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.render();
        rig.at(3, 3, "Q", c.attr);
        rig.at(0, 0, "-", 7);
        rig.render();
        EXPECT_EQ(rig.term.at(3, 3).fg, c.fg) << "attribute " << c.attr;
        EXPECT_EQ(rig.term.at(3, 3).bg, c.bg) << "attribute " << c.attr;
        EXPECT_EQ(rig.term.at(0, 0).fg, 39) << "attribute " << c.attr;
        EXPECT_EQ(rig.term.at(0, 0).bg, 49) << "attribute " << c.attr;
    }
}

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
    EXPECT_EQ(rig.term.text(28, 10, 9), c.shown);
    // The character after the arrows lands in its own cell: the cursor was placed
    // explicitly after each arrow.
    EXPECT_EQ(rig.term.at(36, 10).glyph, "|");
    EXPECT_EQ(rig.term.cursorX(), 37);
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
    EXPECT_EQ(rig.term.text(10, 2, 2), "→ ");
    // The first byte is overwritten: the second one is left without a partner.
    rig.at(10, 2, "x", 15);
    rig.render();
    EXPECT_EQ(rig.term.text(10, 2, 2), "x?");
    // A first byte at the window's last column has no second cell.
    rig.at(79, 3, "\xA1", 15);
    rig.at(0, 4, "\xF6", 15);
    rig.render();
    EXPECT_EQ(rig.term.at(79, 3).glyph, "?");
    // A pair that is not a character the terminal can show.
    Rig ascii("ANSI_X3.4-1968");
    ascii.render();
    ascii.at(4, 4, "\xA4\xA4", 15);
    ascii.render();
    EXPECT_EQ(ascii.term.text(4, 4, 2), "??");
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
        EXPECT_EQ(rig.term.at(b % 64, b / 64).glyph, "?") << b;
    }
}

TEST(Renderer, AResizeRepaintsEverything) {
    Rig rig;
    drawGameScreen(rig);
    rig.render();
    rig.renderer.setWindow(80, 25);
    // The terminal may have lost or moved anything: the picture is sent again in full.
    TerminalModel fresh(80, 25);
    fresh.feed(rig.renderer.render(rig.screen));
    rig.term = fresh;
    expectTerminalShowsBuffer(rig, false);
    // invalidate() does the same.
    rig.renderer.invalidate();
    TerminalModel again(80, 25);
    again.feed(rig.renderer.render(rig.screen));
    rig.term = again;
    expectTerminalShowsBuffer(rig, false);
}

TEST(Renderer, ASmallWindowShowsTheSizeNeededAndThePictureComesBack) {
    Rig rig;
    drawGameScreen(rig);
    rig.render();
    rig.renderer.setWindow(50, 20);
    TerminalModel small(50, 20);
    small.feed(rig.renderer.render(rig.screen));
    EXPECT_TRUE(small.faults().empty()) << small.faults().front();
    std::string shown;
    for (int y = 0; y < 20; ++y) {
        std::string row = small.text(0, y, 50);
        row.erase(row.find_last_not_of(' ') + 1);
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
    TerminalModel large(80, 25);
    large.feed(rig.renderer.render(rig.screen));
    rig.term = large;
    expectTerminalShowsBuffer(rig, false);
}

TEST(Renderer, TheSizeNoteIsCutToATinyWindow) {
    for (auto [w, h] : {std::pair{10, 3}, {1, 1}, {62, 24}, {63, 23}, {200, 5}}) {
        Rig rig("UTF-8", 80, 25);
        rig.renderer.setWindow(w, h);
        TerminalModel tiny(w, h);
        tiny.feed(rig.renderer.render(rig.screen));
        EXPECT_TRUE(tiny.faults().empty()) << w << "x" << h << ": " << tiny.faults().front();
        EXPECT_EQ(tiny.text(0, 0, std::min(w, 9)),
                  std::string("blockfall").substr(0, std::min(w, 9)))
            << w << "x" << h;
    }
}

TEST(Renderer, APieceMovingOneRowTakesAtMostFortyBytes) {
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
                Rig rig("UTF-8", 80, 25, newlineReturns);
                drawGameScreen(rig);
                int row = 6;
                auto draw = [&](int r, const char* ch) {
                    for (auto [dx, dy] : pieces[p]) {
                        rig.at(column + dx, r + dy, ch, 15);
                    }
                    rig.screen.setCursor(0, 23);
                };
                draw(row, "a");
                rig.render();
                for (int step = 0; step < 3; ++step, ++row) {
                    draw(row, " ");
                    draw(row + 1, "a");
                    std::string out = rig.render();
                    EXPECT_LE(out.size(), 40u) << "piece " << p << " column " << column;
                }
                expectTerminalShowsBuffer(rig, false);
            }
        }
    }
}

class RendererRandom : public ::testing::TestWithParam<std::tuple<const char*, int, bool>> {};

// Any sequence of changes leaves the terminal showing exactly the buffer.
TEST_P(RendererRandom, TheTerminalAlwaysShowsTheBuffer) {
    auto [charset, arrowWidth, newlineReturns] = GetParam();
    Rig rig(charset, 64, 24, newlineReturns);
    // Characters of the arrows' kind take arrowWidth cells, ideographs two.
    rig.setWidthOf([arrowWidth = arrowWidth](const std::string& g) {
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
        ASSERT_NO_FATAL_FAILURE(expectTerminalShowsBuffer(rig, std::string(charset) != "UTF-8"))
            << "round " << round;
    }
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
    std::string out = rig.renderer.leave();
    EXPECT_EQ(out, "\x1b[0m\x1b[?25h");
    rig.term.feed(out);
    // Afterwards the renderer knows the default colours are in force.
    rig.at(2, 1, "y", 10);
    EXPECT_NE(rig.renderer.render(rig.screen).find("\x1b[92;40m"), std::string::npos);
}
