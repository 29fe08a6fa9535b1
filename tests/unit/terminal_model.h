// A small model of a terminal, for checking what the renderer's bytes do: the cursor
// controls, colours and erases the renderer may send, printable ASCII and UTF-8 characters
// of a chosen width, and the wait at the last column before wrapping. Anything else it is
// sent (an unknown sequence, a raw control byte, a byte that is not UTF-8) is recorded as
// a fault, and so is a wrap or a scroll.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace terminalmodel {

struct ModelCell {
    std::string glyph = " ";  // empty: the right half of a two-cell character
    int fg = 39;              // SGR colour codes; 39 and 49 are the terminal's defaults
    int bg = 49;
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

    void feed(const std::string& bytes);

    const ModelCell& at(int x, int y) const { return m_cells[std::size_t(y * m_width + x)]; }
    // The glyphs of a row from x, length cells (two-cell characters counted by their left half).
    std::string text(int x, int y, int length) const;
    int cursorX() const { return m_x; }
    int cursorY() const { return m_y; }
    const std::vector<std::string>& faults() const { return m_faults; }

private:
    void put(const std::string& glyph);
    void control(char final, const std::string& params);
    void lineFeed();
    void blankHalfOf(int x);

    int m_width;
    int m_height;
    std::vector<ModelCell> m_cells;
    int m_x = 0;
    int m_y = 0;
    bool m_pendingWrap = false;
    int m_fg = 39;
    int m_bg = 49;
    bool m_newlineReturns = false;
    std::function<int(const std::string&)> m_widthOf;
    std::vector<std::string> m_faults;
};

// The SGR colour codes a console attribute is expected to show in; the starting
// attribute 7 shows in the terminal's defaults (39, 49).
int expectedForeground(unsigned attr);
int expectedBackground(unsigned attr);

}  // namespace terminalmodel
