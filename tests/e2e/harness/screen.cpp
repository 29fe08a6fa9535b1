// A terminal's picture read from tmux's capture-pane output: cells, colours and attributes.
#include "screen.h"

#include <locale.h>
#include <wchar.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace e2e {

// --- colours and cells -------------------------------------------------------------------

std::string describe(const Colour& colour) {
    // Used by the Rgb case alone: "rgb #" and at most eight hex digits fit with room to spare.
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
    // Reached only if kind holds a value outside the enumeration, since each enumerator returns
    // above.
    return "?";
}

std::ostream& operator<<(std::ostream& out, const Colour& colour) {
    return out << describe(colour);
}

// Leaves out ch, wide and continuation, so both halves of a wide character compare as one style,
// and describeStyles() can join different characters into one run.
bool Cell::sameStyle(const Cell& o) const {
    return fg == o.fg && bg == o.bg && bold == o.bold && dim == o.dim && italic == o.italic &&
           underline == o.underline && blink == o.blink && reverse == o.reverse &&
           hidden == o.hidden && strikethrough == o.strikethrough;
}

namespace {

// The wording shared by the Cell output operator and describeStyles(). Both colours are written
// even when default, while an attribute appears only when it is on.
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

// Keeps bold as the one attribute: two cells that differ only in underline or reverse give equal
// Styles. Use sameStyle() where those matter.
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

// --- character widths --------------------------------------------------------------------

namespace {

// Decodes one UTF-8 character at text[i]. Returns its length in bytes (at least 1) and the
// code point, or -1 for a byte that starts no valid character.
std::size_t decodeUtf8(const std::string& text, std::size_t i, long& codePoint) {
    // char may be signed, and then a byte such as 0xE2 would be negative; the cast makes the range
    // test on the lead byte and the masks work on 0 to 255.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    long cp = 0;
    // The high bits of the lead byte give the length, and its remaining bits start the code point.
    // For E2 95 90 the lead gives length 3 and cp 2; the next bytes add 0x15 and 0x10, six bits
    // each, which makes 0x2550.
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        codePoint = -1;
        return 1;
    }
    // A character cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) {
        codePoint = -1;
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // Following bytes must look like 10xxxxxx. On failure only the lead byte is consumed, so
        // E2 followed by "A" gives one bad byte and then a normal "A".
        if ((byte(i + k) & 0xC0) != 0x80) {
            codePoint = -1;
            return 1;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    codePoint = cp;
    return length;
}

// Cells a character takes, as tmux counts them: tmux asks wcwidth in a UTF-8 locale, so
// this does the same, in a locale used by this thread for the moment only (the process's
// own locale is left alone).
int cellWidth(long codePoint) {
    // ASCII needs no locale. Control characters also count as one cell here.
    if (codePoint < 0x80) {
        return 1;
    }
    // Made once, on the first character outside ASCII, and kept for the life of the process. If
    // neither locale exists it stays null and the tables below decide.
    static locale_t utf8 = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0)) {
            l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        }
        return l;
    }();
    if (utf8 != static_cast<locale_t>(0)) {
        // uselocale changes the calling thread only and returns what was in force, which must be
        // put back before returning or the caller's thread would stay in the UTF-8 locale.
        locale_t previous = uselocale(utf8);
        const int w = wcwidth(static_cast<wchar_t>(codePoint));
        uselocale(previous);
        // wcwidth gives -1 for a character it regards as unprintable; that becomes 1, so the
        // column still moves on.
        return w < 0 ? 1 : w;
    }
    // No UTF-8 locale: the East Asian wide ranges and the common combining marks.
    const long cp = codePoint;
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

// --- SGR ---------------------------------------------------------------------------------

// One parameter of an SGR sequence with its colon-separated sub-parameters; an empty
// field reads as 0.
using Param = std::vector<int>;

// Starts with one parameter holding 0, so an empty body, as in ESC[m, reads as code 0 and resets
// the pen. "4:3;1" gives {4, 3} and {1}. Every parameter has at least one element, which lets
// callers read [0] unchecked.
std::vector<Param> splitParams(const std::string& body) {
    std::vector<Param> params(1, Param(1, 0));
    for (char c : body) {
        if (c == ';') {
            params.push_back(Param(1, 0));
        } else if (c == ':') {
            params.back().push_back(0);
        } else if (c >= '0' && c <= '9') {
            int& v = params.back().back();
            // Stops taking digits once the value has six of them, so a long run of digits cannot
            // overflow the int.
            if (v < 100000) {
                v = v * 10 + (c - '0');
            }
        }
    }
    return params;
}

// An extended colour (38, 48, 58) from either form: "38;5;n" / "38;2;r;g;b" spread over
// the following parameters, or "38:5:n" / "38:2::r:g:b" as sub-parameters. Advances i
// past what it used.
std::optional<Colour> extendedColour(const std::vector<Param>& params, std::size_t& i) {
    const Param& p = params[i];
    std::vector<int> fields;
    // Sub-parameters mean the colon form: the whole colour sits in this one parameter and i stays
    // put.
    if (p.size() > 1) {
        fields.assign(p.begin() + 1, p.end());
        // "38:2::255:128:0" gives fields 2, 0, 255, 128, 0; dropping the second leaves the layout
        // of the semicolon form. With only four fields there is no id, and nothing is dropped.
        if (fields.size() >= 5 && fields[0] == 2) {
            // 38:2:colourspace:r:g:b has the colour space id first.
            fields.erase(fields.begin() + 1);
        }
    } else {
        std::size_t k = i + 1;
        if (k < params.size()) {
            const int mode = params[k][0];
            // The count includes the mode itself: mode and index for 5, mode and three components
            // for 2. An unknown mode uses up just its own parameter.
            const std::size_t need = mode == 5 ? 2 : mode == 2 ? 4 : 1;
            for (std::size_t n = 0; n < need && k < params.size(); ++n, ++k) {
                fields.push_back(params[k][0]);
            }
            // Leaves i on the last parameter used, because the loop in applySgr() adds one more.
            // In "38;5;196;1" i goes from 0 to 2, and the loop then reads the 1 as bold.
            i = k - 1;
        }
    }
    // Too few fields for the mode fall through to nullopt, and the caller then keeps the colour it
    // had. Values are cut to their low eight bits.
    if (fields.size() >= 2 && fields[0] == 5) {
        return Colour::indexed(fields[1] & 0xFF);
    }
    if (fields.size() >= 4 && fields[0] == 2) {
        return Colour::rgb(static_cast<std::uint32_t>(
            ((fields[1] & 0xFF) << 16) | ((fields[2] & 0xFF) << 8) | (fields[3] & 0xFF)));
    }
    return std::nullopt;
}

// Codes act on the pen from left to right, so "0;1;32" resets, then sets bold, then green. Codes
// without a branch here change nothing.
void applySgr(const std::string& body, Cell& pen) {
    const std::vector<Param> params = splitParams(body);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int code = params[i][0];
        if (code == 0) {
            pen = Cell();
        } else if (code == 1) {
            pen.bold = true;
        } else if (code == 2) {
            pen.dim = true;
        } else if (code == 3) {
            pen.italic = true;
        } else if (code == 4) {
            // A plain 4 turns underlining on; with a sub-parameter, 4:0 turns it off and any other
            // style, such as 4:3, counts as underlined.
            pen.underline = params[i].size() < 2 || params[i][1] != 0;
        } else if (code == 5 || code == 6) {
            pen.blink = true;
        } else if (code == 7) {
            pen.reverse = true;
        } else if (code == 8) {
            pen.hidden = true;
        } else if (code == 9) {
            pen.strikethrough = true;
        } else if (code == 21) {
            pen.underline = true;
        } else if (code == 22) {
            // SGR has one code to end both intensities, so bold and dim go together.
            pen.bold = pen.dim = false;
        } else if (code == 23) {
            pen.italic = false;
        } else if (code == 24) {
            pen.underline = false;
        } else if (code == 25) {
            pen.blink = false;
        } else if (code == 27) {
            pen.reverse = false;
        } else if (code == 28) {
            pen.hidden = false;
        } else if (code == 29) {
            pen.strikethrough = false;
        } else if (code >= 30 && code <= 37) {
            pen.fg = Colour::palette(code - 30);
        } else if (code == 38) {
            if (auto c = extendedColour(params, i)) {
                pen.fg = *c;
            }
        } else if (code == 39) {
            pen.fg = Colour::defaultColour();
        } else if (code >= 40 && code <= 47) {
            pen.bg = Colour::palette(code - 40);
        } else if (code == 48) {
            if (auto c = extendedColour(params, i)) {
                pen.bg = *c;
            }
        } else if (code == 49) {
            pen.bg = Colour::defaultColour();
        } else if (code == 58) {
            // The call is still needed to step over the colour's parameters: in "58;5;1" the 5 and
            // 1 would otherwise be read as blink and bold.
            extendedColour(params, i);  // underline colour: not kept
        } else if (code >= 90 && code <= 97) {
            // The bright colours follow the eight basic ones: 92 becomes 92 - 90 + 8 = palette 10.
            pen.fg = Colour::palette(code - 90 + 8);
        } else if (code >= 100 && code <= 107) {
            pen.bg = Colour::palette(code - 100 + 8);
        }
    }
}

// Skips the escape sequence at text[i] (text[i] is ESC). Returns the index after it; an
// SGR sequence is applied to the pen on the way.
std::size_t escapeSequence(const std::string& text, std::size_t i, Cell& pen) {
    std::size_t k = i + 1;
    if (k >= text.size()) {
        return k;
    }
    if (text[k] == '[') {
        std::size_t end = k + 1;
        // A control sequence runs up to its final byte, 0x40 to 0x7E. Only the final byte m
        // touches the pen; others are skipped whole.
        while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) {
            ++end;
        }
        if (end < text.size() && text[end] == 'm') {
            applySgr(text.substr(k + 1, end - k - 1), pen);
        }
        // For a sequence without a final byte this is one past the end of the text, so callers
        // must test with < and not for equality.
        return end + 1;
    }
    if (text[k] == ']' || text[k] == 'P' || text[k] == '_') {
        // A string ending at BEL or ST (ESC \), such as a hyperlink.
        for (std::size_t end = k + 1; end < text.size(); ++end) {
            if (text[end] == '\a') {
                return end + 1;
            }
            if (text[end] == '\033' && end + 1 < text.size() && text[end + 1] == '\\') {
                return end + 2;
            }
        }
        // An unterminated string swallows the rest of the capture.
        return text.size();
    }
    return k + 1;
}

}  // namespace

// --- screen ------------------------------------------------------------------------------

Screen::Screen(int width, int height)
    : m_width(width < 0 ? 0 : width),
      m_height(height < 0 ? 0 : height),
      m_cells(static_cast<std::size_t>(m_width) * m_height) {}

// Walks the capture once, with the pen holding the current style. The pen's own ch stays a space
// and its wide and continuation flags stay false, so "cell = pen" yields a clean styled blank to
// which the character is then added.
Screen Screen::parse(const std::string& captured, int width, int height) {
    Screen screen(width, height);
    screen.m_raw = captured;
    Cell pen;
    int row = 1;
    int column = 1;
    std::size_t i = 0;
    // Stopping at the last row keeps at() from being asked for a row outside the screen, where it
    // would throw.
    while (i < captured.size() && row <= height) {
        const char c = captured[i];
        if (c == '\n') {
            // Only the position changes at a line end; the pen is kept for the next row.
            ++row;
            column = 1;
            ++i;
            continue;
        }
        if (c == '\033') {
            i = escapeSequence(captured, i, pen);
            continue;
        }
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '\t') {
            // Tab stops are at columns 9, 17, 25 and so on: from column 1 or 8 the next is 9, from
            // column 9 it is 17. The cells in between become blanks in the pen's style, cut off at
            // the right edge.
            const int next = ((column - 1) / 8 + 1) * 8 + 1;
            while (column < next && column <= width) {
                Cell& cell = screen.at(column, row);
                cell = pen;
                ++column;
            }
            ++i;
            continue;
        }
        long codePoint = 0;
        const std::size_t length = decodeUtf8(captured, i, codePoint);
        // A byte that cannot be decoded is shown as a one-cell "?", so the columns after it are
        // still counted.
        const std::string ch = codePoint < 0 ? std::string("?") : captured.substr(i, length);
        i += length;
        const int w = codePoint < 0 ? 1 : cellWidth(codePoint);
        if (w == 0) {
            // A combining mark belongs to the character before it.
            if (column > 1) {
                int base = column - 1;
                // After a wide character the cell to the left is its empty continuation; the mark
                // has to go one further left, to the cell that holds the text.
                if (screen.at(base, row).continuation && base > 1) {
                    --base;
                }
                screen.at(base, row).ch += ch;
            }
            continue;
        }
        // Tested after i has moved on, so text beyond the right edge is consumed up to the next
        // line end instead of wrapping.
        if (column > width) {
            continue;
        }
        Cell& cell = screen.at(column, row);
        cell = pen;
        cell.ch = ch;
        if (w == 2 && column + 1 <= width) {
            cell.wide = true;
            // The second half takes the pen's style but an empty character, so joining the cells
            // of a row gives the wide character once.
            Cell& second = screen.at(column + 1, row);
            second = pen;
            second.ch.clear();
            second.continuation = true;
        }
        column += w;
    }
    return screen;
}

const Cell& Screen::at(int column, int row) const {
    if (column < 1 || column > m_width || row < 1 || row > m_height) {
        throw std::out_of_range("cell (" + std::to_string(column) + ", " + std::to_string(row) +
                                ") is outside the " + std::to_string(m_width) + "x" +
                                std::to_string(m_height) + " screen");
    }
    // Cells are stored row by row: on an 80-column screen, (10, 4) is index 3 * 80 + 9 = 249.
    return m_cells[static_cast<std::size_t>(row - 1) * m_width + (column - 1)];
}

Cell& Screen::at(int column, int row) {
    // Shares the range check of the const overload; casting const away is allowed because this
    // object is not const here.
    return const_cast<Cell&>(static_cast<const Screen&>(*this).at(column, row));
}

std::string Screen::textAt(int column, int row, int cells) const {
    std::string s;
    // Stops quietly at the right edge, so asking for too many cells gives a shorter text; a start
    // column below 1 throws from at().
    for (int c = column; c < column + cells && c <= m_width; ++c) {
        s += at(c, row).ch;
    }
    return s;
}

std::string Screen::rowText(int row) const {
    std::string s = textAt(1, row, m_width);
    // Only spaces at the end are dropped, whatever their style, so a coloured blank at the end of
    // a row is lost here too. A row of nothing but spaces gives an empty string.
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
            // Adds one entry per byte, and none for a continuation cell. With a three-byte wide
            // character in column 1 and "A" in column 3 the map is 1, 1, 1, 3, so a match at byte
            // 3 is reported as column 3.
            columnOf.insert(columnOf.end(), ch.size(), column);
        }
        // Each row is searched on its own, so text running from one row into the next is not
        // found.
        const std::size_t pos = line.find(text);
        if (pos != std::string::npos) {
            return Position{columnOf[pos], row};
        }
    }
    return std::nullopt;
}

std::string Screen::dump() const {
    std::ostringstream out;
    out << "screen " << m_width << "x" << m_height << ", cursor at " << cursor
        << (cursorVisible ? "" : " (hidden)") << "\n";
    // Five spaces match the width of the "%3d |" prefix below, which puts each ruler digit over
    // its column.
    std::string tens = "     ";
    std::string units = "     ";
    for (int column = 1; column <= m_width; ++column) {
        // The tens digit appears at every tenth column only: 1 at column 10, 2 at column 20, and 0
        // again at column 100.
        tens += column % 10 == 0 ? static_cast<char>('0' + (column / 10) % 10) : ' ';
        units += static_cast<char>('0' + column % 10);
    }
    out << tens << "\n" << units << "\n";
    for (int row = 1; row <= m_height; ++row) {
        char number[16];
        std::snprintf(number, sizeof number, "%3d |", row);
        // Uses textAt() and not rowText(), so trailing blanks stay and the right bar marks the
        // screen's edge.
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
        // Extends the run while the next cell has the style of the first. The end is inclusive, so
        // cols 1-5 take 5 - 1 + 1 = 5 cells of text, and the next run starts at 6.
        while (end + 1 <= m_width && at(end + 1, row).sameStyle(first)) {
            ++end;
        }
        out << "cols " << column << "-" << end << " \"" << textAt(column, row, end - column + 1)
            << "\" " << styleText(first) << "\n";
        column = end + 1;
    }
    return out.str();
}

}  // namespace e2e
