// The console's screen buffer: the one model of the screen. Cells of (byte, attribute),
// a cursor, the attribute in force and the buffer's size, with the semantics of a
// Windows console screen buffer. Positions are 0-based cells.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct Cell {
    unsigned char ch = ' ';
    std::uint16_t attr = 0;

    bool operator==(const Cell& other) const { return ch == other.ch && attr == other.attr; }
    bool operator!=(const Cell& other) const { return !(*this == other); }
};

class ScreenBuffer {
public:
    // The attribute a console starts with (light grey on black). A terminal shows it
    // in its own default colours.
    static constexpr std::uint16_t kStartingAttribute = 7;

    ScreenBuffer(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int cursorX() const { return m_cursorX; }
    int cursorY() const { return m_cursorY; }
    std::uint16_t attribute() const { return m_attribute; }
    const Cell& at(int x, int y) const { return m_cells[index(x, y)]; }
    // Row y's cells, from its first.
    const Cell* row(int y) const { return &m_cells[index(0, y)]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    // The part of the buffer a window shows, from the top-left cell.
    int windowWidth() const { return m_windowWidth; }
    int windowHeight() const { return m_windowHeight; }
    void setWindow(int width, int height);

    // Refused (false, nothing changes) outside the buffer.
    bool setCursor(int x, int y);
    void setAttribute(std::uint16_t attr) { m_attribute = attr; }

    // Fill count cells from (x, y), row after row, stopping at the end of the buffer.
    // Return the number of cells filled; a start outside the buffer fills none.
    std::uint32_t fillCharacter(unsigned char ch, std::uint32_t count, int x, int y);
    std::uint32_t fillAttribute(std::uint16_t attr, std::uint32_t count, int x, int y);

    // Console output: each byte lands at the cursor in the attribute in force and moves
    // the cursor one cell on, to the next row after the last column; past the last row
    // the buffer scrolls up. Line feed starts the next row, carriage return goes to the
    // row's first cell, backspace one cell back, tab to the next multiple of eight, and
    // the bell writes nothing.
    void write(const char* data, std::size_t size);

    // Changes the size, keeping what the cells that stay hold; new cells are blank in
    // the starting attribute. The cursor is kept inside.
    void resize(int width, int height);

    // A count of the calls that may have changed the cells or the cursor: every write
    // (of one byte or more), fill, cursor placement, window or size change adds one, whether
    // or not anything changed (the attribute in force is not counted: it shows nowhere
    // until something is written in it). A reader that keeps the number it saw can tell
    // cheaply whether anything may have happened since.
    std::uint64_t version() const { return m_version; }
    // The version at which row y's cells last changed (by a fill, a write, a scroll or a
    // new size; cells written again as they were change nothing): row y has changed since
    // version v if rowVersion(y) > v.
    std::uint64_t rowVersion(int y) const { return m_rowVersions[static_cast<std::size_t>(y)]; }
    // How far row y has ever been written (filled, written, scrolled) since the buffer got
    // its size: its cells from this column on are blank in the starting attribute, as they
    // have been all along.
    int rowReach(int y) const { return m_rowReach[static_cast<std::size_t>(y)]; }

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
               static_cast<std::size_t>(x);
    }
    void put(unsigned char ch);
    void nextRow();
    // Row y written at the current version, up to column `reach` (not included).
    void touch(int y, int reach) {
        m_rowVersions[static_cast<std::size_t>(y)] = m_version;
        int& r = m_rowReach[static_cast<std::size_t>(y)];
        r = std::max(r, reach);
    }
    // count cells from cell index start, each changed by set (which answers whether it
    // changed the cell), the rows changed stamped; asStarted: the fill puts in what the
    // cells had from the start (a blank, the starting attribute), and reaches no further.
    template <typename Set>
    void fill(std::size_t start, std::size_t count, bool asStarted, Set set) {
        const std::size_t width = static_cast<std::size_t>(m_width);
        for (std::size_t i = start; i < start + count;) {
            const int y = static_cast<int>(i / width);
            const std::size_t rowEnd = std::min(start + count, (i / width + 1) * width);
            bool changed = false;
            for (; i < rowEnd; ++i) {
                changed = set(m_cells[i]) || changed;
            }
            if (changed) {
                touch(y, asStarted
                             ? 0
                             : static_cast<int>(rowEnd - static_cast<std::size_t>(y) * width));
            }
        }
    }

    int m_width;
    int m_height;
    int m_windowWidth;
    int m_windowHeight;
    int m_cursorX = 0;
    int m_cursorY = 0;
    std::uint16_t m_attribute = kStartingAttribute;
    std::vector<Cell> m_cells;
    std::uint64_t m_version = 0;
    std::vector<std::uint64_t> m_rowVersions;
    std::vector<int> m_rowReach;
};

}  // namespace platform
