// What a terminal shows: colours, cells, screens, and the width of a character.
#include "screen.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "terminal.h"

namespace term {

// --- colours, cells, screens -------------------------------------------------------------

std::string describe(const Colour& colour) {
    char buf[32];
    switch (colour.kind) {
        case Colour::Kind::Default:
            return "default";
        case Colour::Kind::Palette:
            return "palette " + std::to_string(colour.value);
        case Colour::Kind::Indexed:
            return "indexed " + std::to_string(colour.value);
        case Colour::Kind::Rgb:
            std::snprintf(buf, sizeof buf, "rgb #%06x", static_cast<unsigned>(colour.value));
            return buf;
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const Colour& colour) {
    return out << describe(colour);
}

bool Cell::sameStyle(const Cell& o) const {
    return fg == o.fg && bg == o.bg && bold == o.bold && dim == o.dim && italic == o.italic &&
           underline == o.underline && blink == o.blink && reverse == o.reverse &&
           hidden == o.hidden && strikethrough == o.strikethrough;
}

bool Cell::looksLike(const Cell& o) const {
    if (ch == " " && o.ch == " ") {
        // Of a blank only what fills or crosses the cell shows.
        return bg == o.bg && reverse == o.reverse && underline == o.underline &&
               strikethrough == o.strikethrough;
    }
    return *this == o;
}

namespace {

std::string styleText(const Cell& cell) {
    std::string s = "fg=" + describe(cell.fg) + " bg=" + describe(cell.bg);
    const std::pair<bool, const char*> flags[] = {
        {cell.bold, "bold"},     {cell.dim, "dim"},
        {cell.italic, "italic"}, {cell.underline, "underline"},
        {cell.blink, "blink"},   {cell.reverse, "reverse"},
        {cell.hidden, "hidden"}, {cell.strikethrough, "strikethrough"}};
    for (const auto& [on, name] : flags) {
        if (on) {
            s += ' ';
            s += name;
        }
    }
    return s;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
    out << '\'' << cell.ch << "' " << styleText(cell);
    if (cell.wide) {
        out << " wide";
    }
    if (cell.continuation) {
        out << " continuation";
    }
    return out;
}

Style styleOf(const Cell& cell) {
    return Style{cell.fg, cell.bg, cell.bold};
}

std::ostream& operator<<(std::ostream& out, const Style& style) {
    return out << "fg=" << describe(style.fg) << " bg=" << describe(style.bg)
               << (style.bold ? " bold" : "");
}

std::ostream& operator<<(std::ostream& out, const Position& position) {
    return out << "(column " << position.column << ", row " << position.row << ")";
}

Screen::Screen(int width, int height)
    : m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_cells(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height)) {}

Screen Screen::fromCapture(const std::string& captured, int width, int height) {
    Terminal terminal(width, height);
    terminal.setNewlineReturns(true);
    // One line of the capture a row, each ended by a line break; the last one's would
    // scroll the screen.
    std::size_t start = 0;
    for (int row = 1; row <= height && start < captured.size(); ++row) {
        std::size_t end = captured.find('\n', start);
        if (end == std::string::npos) {
            end = captured.size();
        }
        if (row > 1) {
            terminal.feed("\n");
        }
        terminal.feed(captured.data() + start, end - start);
        start = end + 1;
    }
    return terminal.screen();
}

const Cell& Screen::at(int column, int row) const {
    if (column < 1 || column > m_width || row < 1 || row > m_height) {
        throw std::out_of_range("cell (" + std::to_string(column) + ", " + std::to_string(row) +
                                ") is outside the " + std::to_string(m_width) + "x" +
                                std::to_string(m_height) + " screen");
    }
    return m_cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(m_width) +
                   static_cast<std::size_t>(column - 1)];
}

Cell& Screen::at(int column, int row) {
    return const_cast<Cell&>(static_cast<const Screen&>(*this).at(column, row));
}

std::string Screen::textAt(int column, int row, int cells) const {
    std::string s;
    for (int c = column; c < column + cells && c <= m_width; ++c) {
        s += at(c, row).ch;
    }
    return s;
}

std::string Screen::rowText(int row) const {
    std::string s = textAt(1, row, m_width);
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string Screen::text() const {
    std::string s;
    for (int row = 1; row <= m_height; ++row) {
        s += rowText(row);
        s += '\n';
    }
    return s;
}

std::optional<Position> Screen::find(const std::string& text) const {
    if (text.empty()) {
        return std::nullopt;
    }
    for (int row = 1; row <= m_height; ++row) {
        // The row's text with, for each byte, the column of the cell it belongs to.
        std::string line;
        std::vector<int> columnOf;
        for (int column = 1; column <= m_width; ++column) {
            const std::string& ch = at(column, row).ch;
            line += ch;
            columnOf.insert(columnOf.end(), ch.size(), column);
        }
        const std::size_t pos = line.find(text);
        if (pos != std::string::npos) {
            return Position{columnOf[pos], row};
        }
    }
    return std::nullopt;
}

bool Screen::looksLike(const Screen& other) const {
    if (m_width != other.m_width || m_height != other.m_height || cursor != other.cursor) {
        return false;
    }
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        if (!m_cells[i].looksLike(other.m_cells[i])) {
            return false;
        }
    }
    return true;
}

std::string Screen::dump() const {
    std::ostringstream out;
    out << "screen " << m_width << "x" << m_height << ", cursor at " << cursor
        << (cursorVisible ? "" : " (hidden)") << "\n";
    std::string tens = "     ";
    std::string units = "     ";
    for (int column = 1; column <= m_width; ++column) {
        tens += column % 10 == 0 ? static_cast<char>('0' + (column / 10) % 10) : ' ';
        units += static_cast<char>('0' + column % 10);
    }
    out << tens << "\n" << units << "\n";
    for (int row = 1; row <= m_height; ++row) {
        char number[16];
        std::snprintf(number, sizeof number, "%3d |", row);
        out << number << textAt(1, row, m_width) << "|\n";
    }
    return out.str();
}

std::string Screen::describeStyles(int row) const {
    std::ostringstream out;
    int column = 1;
    while (column <= m_width) {
        const Cell& first = at(column, row);
        int end = column;
        while (end + 1 <= m_width && at(end + 1, row).sameStyle(first)) {
            ++end;
        }
        out << "cols " << column << "-" << end << " \"" << textAt(column, row, end - column + 1)
            << "\" " << styleText(first) << "\n";
        column = end + 1;
    }
    return out.str();
}

// --- characters --------------------------------------------------------------------------

std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = utf8Length(lead);
        bool whole = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = isUtf8Continuation(static_cast<unsigned char>(utf8[i + k]));
        }
        if (!whole) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        }
        out += cp;
        i += length;
    }
    return out;
}

int cellsOf(const std::string& character) {
    const std::u32string cps = codePoints(character);
    if (cps.empty() || cps[0] < 0x80) {
        return 1;
    }
    const char32_t cp = cps[0];
    static locale_t utf8 = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0)) {
            l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        }
        return l;
    }();
    if (utf8 != static_cast<locale_t>(0)) {
        // In this thread, for the moment of the question only.
        locale_t previous = uselocale(utf8);
        const int w = wcwidth(static_cast<wchar_t>(cp));
        uselocale(previous);
        return w < 0 ? 1 : w;
    }
    // No UTF-8 locale: the East Asian wide ranges and the common combining marks.
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F)) {
        return 0;
    }
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
        (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
        (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
        (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD)) {
        return 2;
    }
    return 1;
}

}  // namespace term
