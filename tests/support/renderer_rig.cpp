// The renderer's tests' world.
#include "renderer_rig.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include "blockfall_console.h"
#include "console_colours.h"

namespace renderrig {

using term::Style;
using term::Terminal;

// Sets up a screen buffer, the renderer and a terminal model side by side, so a test can draw,
// render and compare. A drawing goes into the buffer, the renderer turns it into bytes, the model
// is fed those bytes, and the check works out for itself what each cell should look like and
// compares it with the model. The model must be configured like the renderer (margins, newlines,
// character widths), or the two disagree for reasons unrelated to rendering. A second fixture
// wires the renderer's inner pieces together directly, without a model.
const std::string kLeft = "\xA1\xF6";
const std::string kRight = "\xA1\xF7";
const std::string kDown = "\xA1\xF5";
const std::string kUp = "\xA1\xF4";

Terminal strictTerminal(int width, int height) {
    Terminal term(width, height, Terminal::Mode::Strict);
    term.feed("\x1b[?25l");
    return term;
}

Terminal modelFor(const platform::TerminalCapabilities& caps, int width, int height) {
    Terminal term = strictTerminal(width, height);
    // Wrapping at once means the cursor leaves the line as soon as the last column is written,
    // instead of waiting for the next character.
    term.setWrapsAtOnce(caps.autoMargins && !caps.wrapWaits);
    return term;
}

// Buffer coordinates count from 0 and the model's from 1, so cell (0,0) is looked up at (1,1). The
// helpers below convert the same way.
const term::Cell& shownAt(const Terminal& term, int x, int y) {
    return term.screen().at(x + 1, y + 1);
}

std::string shownText(const Terminal& term, int x, int y, int length) {
    return term.screen().textAt(x + 1, y + 1, length);
}

int cursorX(const Terminal& term) {
    return term.screen().cursor.column - 1;
}

int cursorY(const Terminal& term) {
    return term.screen().cursor.row - 1;
}

Rig::Rig(std::string charset, int width, int height, bool newlineReturns,
         platform::TerminalCapabilities caps)
    : screen(width, height),
      colours(caps.colours),
      lastCellShown(!caps.autoMargins || caps.wrapWaits),
      renderer(platform::Renderer::Options{std::move(charset), newlineReturns, true, caps,
                                           blockfall::consoleProfile()}),
      term(modelFor(caps, width, height)) {
    renderer.setWindow(width, height);
    term.setNewlineReturns(newlineReturns);
    setWidthOf([](const std::string&) { return 1; });
}

// The model and the check must share one width function, since the check derives from it what
// stands in the second cell of a pair.
void Rig::setWidthOf(std::function<int(const std::string&)> f) {
    widthOf = f;
    term.setWidthOf(f);
}

void Rig::at(int x, int y, const std::string& text, std::uint16_t attr) {
    screen.setAttribute(attr);
    screen.setCursor(x, y);
    screen.write(text.data(), text.size());
}

std::string Rig::render() {
    // The model keeps its state between calls, so each render is applied on top of the earlier
    // ones.
    std::string out = renderer.render(screen);
    term.feed(out);
    return out;
}

namespace {

// What a two-byte character is in UTF-8, by iconv; empty when it is no character.
std::string utf8Of(const std::string& big5) {
    // CP950 is tried first, with BIG5 for an iconv that doesn't know that name.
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

}  // namespace

void expectTerminalShows(const platform::ScreenBuffer& s, const Terminal& term, int colours,
                         bool asciiOnly, const std::function<int(const std::string&)>& widthOf,
                         bool lastCellShown) {
    auto isLead = [](unsigned char c) { return c >= 0x81 && c <= 0xFE; };
    auto isTrail = [](unsigned char c) {
        return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE);
    };
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const platform::Cell& c = s.at(x, y);
            std::string glyph(1, c.ch >= 0x20 && c.ch < 0x7f ? static_cast<char>(c.ch) : '?');
            // A lead byte in the last column has no partner, so it is expected as a single "?",
            // like other bytes outside printable ASCII.
            bool pair = x + 1 < s.width() && isLead(c.ch) && isTrail(s.at(x + 1, y).ch);
            std::string second;
            if (pair) {
                std::string bytes{static_cast<char>(c.ch), static_cast<char>(s.at(x + 1, y).ch)};
                std::string utf8 = utf8Of(bytes);
                // Two ASCII characters fill both cells of the pair: with asciiOnly, kLeft is
                // expected as "<" at x and "-" at x + 1.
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
                    // A glyph two columns wide leaves its second cell empty in the model; a narrow
                    // one is followed by a space, so later columns stay aligned.
                    second = widthOf(utf8) == 2 ? "" : " ";
                }
            }
            // The first byte's attribute gives the look for both cells of a pair.
            const Style look = term::lookOf(c.attr, colours);
            // At width 80 this stops at x = 79 for a single cell and at x = 78 for a pair, whose
            // second half would be the corner.
            if (!lastCellShown && y == s.height() - 1 && x + (pair ? 1 : 0) == s.width() - 1) {
                break;
            }
            for (int k = 0; k < (pair ? 2 : 1); ++k) {
                const term::Cell& m = shownAt(term, x + k, y);
                const std::string& want = k == 0 ? glyph : second;
                // A failed ASSERT returns from this function, so the first wrong cell is reported
                // and the cursor and faults go unchecked.
                ASSERT_EQ(m.ch, want) << "cell " << x + k << "," << y;
                const Style shown = term::shownStyle(m);
                if (want == " ") {
                    // Of a blank only the background shows.
                    ASSERT_EQ(shown.bg, look.bg) << "cell " << x + k << "," << y;
                } else {
                    ASSERT_EQ(shown, look) << "cell " << x + k << "," << y;
                }
            }
            if (pair) {
                // Skips the second byte, which may itself lie in the lead range and would
                // otherwise start a false pair.
                ++x;
            }
        }
    }
    EXPECT_EQ(cursorX(term), s.cursorX());
    EXPECT_EQ(cursorY(term), s.cursorY());
    EXPECT_TRUE(term.faults().empty()) << term.faults().front();
}

void expectTerminalShowsBuffer(const Rig& rig, bool asciiOnly) {
    expectTerminalShows(rig.screen, rig.term, rig.colours, asciiOnly, rig.widthOf,
                        rig.lastCellShown);
}

// The new model has seen none of the earlier renders, so it shows just what this one draws by
// itself. The rig's own model is not fed these bytes.
Terminal showingTheNextRender(Rig& rig, int width, int height) {
    Terminal term = strictTerminal(width, height);
    term.feed(rig.renderer.render(rig.screen));
    return term;
}

Parts::Parts(platform::TerminalCapabilities terminal, int width, int height, bool newlineReturns,
             const std::string& charset)
    : caps(std::move(terminal)),
      renditions(caps),
      pens(caps),
      motion(caps, newlineReturns, true, renditions),
      diff(renditions),
      codePage(charset),
      writer(caps, renditions, pens, motion, diff, codePage),
      order(writer, renditions, pens, motion) {
    picture.width = width;
    picture.height = height;
    picture.cells.assign(std::size_t(width) * std::size_t(height),
                         platform::Shown{platform::Cell{' ', 7}, platform::CellKind::Single, true});
}

// Composes each row from the buffer and keeps those that differ from the picture, top to bottom.
// The picture is not updated, so asking again with the same screen compares against the same
// state.
std::vector<platform::RowWork> Parts::changedRows(const platform::ScreenBuffer& screen) const {
    std::vector<platform::RowWork> rows;
    for (int y = 0; y < picture.height; ++y) {
        platform::RowWork row;
        row.y = y;
        row.end = picture.width;
        platform::RowDiff::compose(screen, picture.width, row);
        if (diff.markChanges(row, picture.row(y))) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace renderrig
