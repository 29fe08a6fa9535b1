// A small model of a terminal: enough of one to rebuild, from the bytes the game sends,
// the picture a terminal shows after each render. It knows the sequences a screen
// renderer uses (cursor moves CUP, CUU, CUD, CUF, CUB, CHA, VPA, carriage return, line
// feed, backspace, colours by SGR, erasing by ED, EL and ECH) and printable UTF-8, one cell
// per character, and the few more a terminal library uses (REP, ICH, DCH, IL, DL), so that
// its output can be checked the same way. Anything else is taken in, counted and ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A colour: 0 to 15 in ANSI order (8 to 15 the bright ones), or kDefaultColour.
constexpr std::int8_t kDefaultColour = -1;

// A character in UTF-8.
std::string utf8(char32_t c);

struct ModelCell {
    char32_t glyph = U' ';  // one character
    std::int8_t fg = kDefaultColour;
    std::int8_t bg = kDefaultColour;
    bool bold = false;

    bool operator==(const ModelCell& other) const {
        return glyph == other.glyph && fg == other.fg && bg == other.bg && bold == other.bold;
    }
    bool operator!=(const ModelCell& other) const { return !(*this == other); }
    // Whether the two look the same on the screen.
    bool looksLike(const ModelCell& other) const;
};

// What the terminal shows at one moment.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<ModelCell> cells;
    int cursorX = 0;  // 0-based
    int cursorY = 0;

    const ModelCell& at(int x, int y) const {
        return cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
    }
    // The glyphs of row y, 0-based, in UTF-8.
    std::string row(int y) const;
    bool sameCells(const Picture& other) const { return cells == other.cells; }
    // The same to the eye: every cell looks the same, and the cursor is in the same place.
    bool looksLike(const Picture& other) const;
};

class TerminalModel {
public:
    TerminalModel(int width, int height);

    void feed(const std::string& bytes);
    void feed(const char* data, std::size_t size);

    const Picture& picture() const { return m_picture; }

    // Sequences the model took in but does not act on, for a check that nothing the
    // renderer sends was lost.
    int unknownSequences() const { return m_unknown; }

private:
    enum class State { Ground, Escape, EscapeIntermediate, Csi, Utf8 };

    void print(char32_t glyph);
    void controlSequence(char final);
    void selectGraphicRendition();
    void lineFeed();
    void eraseCells(int fromX, int fromY, int toX, int toY);  // inclusive, row after row
    ModelCell blank() const;
    int param(std::size_t i, int fallback) const;
    void clampCursor();

    Picture m_picture;
    State m_state = State::Ground;
    std::string m_params;
    bool m_private = false;
    char32_t m_utf8 = 0;
    char32_t m_lastGlyph = U' ';
    int m_utf8Left = 0;
    bool m_wrapPending = false;
    std::int8_t m_fg = kDefaultColour;
    std::int8_t m_bg = kDefaultColour;
    bool m_bold = false;
    std::vector<int> m_args;
    int m_unknown = 0;
};

}  // namespace bench
