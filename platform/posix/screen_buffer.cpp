// The console's screen buffer: cells, cursor and attribute, written with the console's rules.
#include "posix/screen_buffer.h"

#include <algorithm>

namespace platform {

ScreenBuffer::ScreenBuffer(int width, int height)
    : m_width(std::max(width, 1)),
      m_height(std::max(height, 1)),
      m_windowWidth(m_width),
      m_windowHeight(m_height),
      m_cells(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height),
              Cell{' ', kStartingAttribute}),
      m_rowVersions(static_cast<std::size_t>(m_height), 0),
      m_rowReach(static_cast<std::size_t>(m_height), 0) {}

void ScreenBuffer::setWindow(int width, int height) {
    m_windowWidth = std::clamp(width, 1, m_width);
    m_windowHeight = std::clamp(height, 1, m_height);
    ++m_version;
}

bool ScreenBuffer::setCursor(int x, int y) {
    if (!contains(x, y)) {
        return false;
    }
    m_cursorX = x;
    m_cursorY = y;
    ++m_version;
    return true;
}

std::uint32_t ScreenBuffer::fillCharacter(unsigned char ch, std::uint32_t count, int x, int y) {
    if (!contains(x, y)) {
        return 0;
    }
    std::size_t start = index(x, y);
    std::size_t n = std::min<std::size_t>(count, m_cells.size() - start);
    ++m_version;
    fill(start, n, ch == ' ', [ch](Cell& cell) {
        const bool changed = cell.ch != ch;
        cell.ch = ch;
        return changed;
    });
    return static_cast<std::uint32_t>(n);
}

std::uint32_t ScreenBuffer::fillAttribute(std::uint16_t attr, std::uint32_t count, int x, int y) {
    if (!contains(x, y)) {
        return 0;
    }
    std::size_t start = index(x, y);
    std::size_t n = std::min<std::size_t>(count, m_cells.size() - start);
    ++m_version;
    fill(start, n, attr == kStartingAttribute, [attr](Cell& cell) {
        const bool changed = cell.attr != attr;
        cell.attr = attr;
        return changed;
    });
    return static_cast<std::uint32_t>(n);
}

void ScreenBuffer::nextRow() {
    m_cursorX = 0;
    if (m_cursorY + 1 < m_height) {
        ++m_cursorY;
        return;
    }
    // Scroll the whole buffer up one row; the new bottom row is blank in the
    // attribute in force.
    std::move(m_cells.begin() + m_width, m_cells.end(), m_cells.begin());
    std::fill(m_cells.end() - m_width, m_cells.end(), Cell{' ', m_attribute});
    // Every row has changed; how far each was written moves up with it.
    std::move(m_rowReach.begin() + 1, m_rowReach.end(), m_rowReach.begin());
    m_rowReach.back() = m_attribute == kStartingAttribute ? 0 : m_width;
    std::fill(m_rowVersions.begin(), m_rowVersions.end(), m_version);
}

void ScreenBuffer::put(unsigned char ch) {
    Cell& cell = m_cells[index(m_cursorX, m_cursorY)];
    const Cell written{ch, m_attribute};
    if (cell != written) {
        cell = written;
        touch(m_cursorY, m_cursorX + 1);
    }
    if (++m_cursorX == m_width) {
        nextRow();
    }
}

void ScreenBuffer::write(const char* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    ++m_version;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char ch = static_cast<unsigned char>(data[i]);
        switch (ch) {
            case '\n':
                nextRow();
                break;
            case '\r':
                m_cursorX = 0;
                break;
            case '\b':
                if (m_cursorX > 0) {
                    --m_cursorX;
                }
                break;
            case '\t':
                do {
                    put(' ');
                } while (m_cursorX % 8 != 0);
                break;
            case '\a':
                break;
            default:
                put(ch);
                break;
        }
    }
}

void ScreenBuffer::resize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == m_width && height == m_height) {
        return;
    }
    std::vector<Cell> cells(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                            Cell{' ', kStartingAttribute});
    for (int y = 0; y < std::min(height, m_height); ++y) {
        for (int x = 0; x < std::min(width, m_width); ++x) {
            cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)] = at(x, y);
        }
    }
    m_cells.swap(cells);
    m_width = width;
    m_height = height;
    // Every row is new to a reader; how far each was written is what it kept.
    m_rowReach.resize(static_cast<std::size_t>(m_height), 0);
    for (int& reach : m_rowReach) {
        reach = std::min(reach, m_width);
    }
    m_windowWidth = std::min(m_windowWidth, m_width);
    m_windowHeight = std::min(m_windowHeight, m_height);
    m_cursorX = std::min(m_cursorX, m_width - 1);
    m_cursorY = std::min(m_cursorY, m_height - 1);
    ++m_version;
    m_rowVersions.assign(static_cast<std::size_t>(m_height), m_version);
}

}  // namespace platform
