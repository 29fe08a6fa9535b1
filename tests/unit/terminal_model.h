// A small model of a terminal, for checking what the renderer's bytes do: the cursor
// controls, colours, bold and erases the renderer may send (in the forms the terminfo
// entries of ANSI terminals spell them: CSI sequences, reverse index and index, the
// ASCII character set's designation and shift-in, the cursor's visibility), printable
// ASCII and UTF-8 characters of a chosen width, and the wait at the last column before
// wrapping. Anything else it is sent (an unknown sequence, a raw control byte, a byte
// that is not UTF-8) is recorded as a fault, and so is a wrap, and a scroll unless scrolls
// are allowed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace terminalmodel {

struct ModelCell {
    std::string glyph = " ";  // empty: the right half of a two-cell character
    int fg = 39;              // SGR colour codes; 39 and 49 are the terminal's defaults
    int bg = 49;
    bool bold = false;
};

class TerminalModel {
public:
    TerminalModel(int width, int height);

    // The cells a character takes (1 unless set otherwise, e.g. 2 for East Asian wide).
    void setWidthOf(std::function<int(const std::string& glyph)> widthOf) {
        m_widthOf = std::move(widthOf);
    }
    // Output processing that turns a line feed into carriage return and line feed.
    void setNewlineReturns(bool on) { m_newlineReturns = on; }
    // A line feed on the last row scrolls the picture up without counting as a fault.
    void allowScrolling(bool on) { m_scrollAllowed = on; }
    // A terminal that moves on to the next row as soon as the last column is written
    // (terminfo's am without xenl), instead of waiting for the next character.
    void setWrapsAtOnce(bool on) { m_wrapsAtOnce = on; }

    void feed(const std::string& bytes);

    const ModelCell& at(int x, int y) const { return m_cells[std::size_t(y * m_width + x)]; }
    // The glyphs of a row from x, length cells (two-cell characters counted by their left half).
    std::string text(int x, int y, int length) const;
    int cursorX() const { return m_x; }
    int cursorY() const { return m_y; }
    bool cursorVisible() const { return m_cursorVisible; }
    // The colours and bold that text written now would get.
    ModelCell pen() const { return ModelCell{" ", m_fg, m_bg, m_bold}; }
    int scrolledRows() const { return m_scrolled; }
    const std::vector<std::string>& faults() const { return m_faults; }

private:
    void put(const std::string& glyph);
    void control(char final, const std::string& params);
    void escape(char final);
    void lineFeed();
    void scrollUp();
    void blankHalfOf(int x);

    int m_width;
    int m_height;
    std::vector<ModelCell> m_cells;
    int m_x = 0;
    int m_y = 0;
    bool m_pendingWrap = false;
    int m_fg = 39;
    int m_bg = 49;
    bool m_bold = false;
    bool m_cursorVisible = false;
    bool m_newlineReturns = false;
    bool m_scrollAllowed = false;
    bool m_wrapsAtOnce = false;
    int m_scrolled = 0;
    std::function<int(const std::string&)> m_widthOf;
    std::vector<std::string> m_faults;
};

// How a console attribute is expected to look on a terminal with 16, 8 or no colours:
// black backgrounds in the terminal's default (49), grey in its default foreground (39),
// white in the default foreground in bold; the other colours their SGR codes, the bright
// ones in bold where the terminal has no bright colours of its own.
ModelCell expectedLook(unsigned attr, int colours = 16);

}  // namespace terminalmodel
