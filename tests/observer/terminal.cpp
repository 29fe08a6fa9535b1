// The terminal in memory: colours, cells and screens, the width of a character, and the
// interpreter that turns bytes into a screen.
#include "terminal.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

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

namespace {

// The length of the UTF-8 character a lead byte starts: 1 for ASCII, 0 for a byte that
// starts none (a continuation byte, or one never used).
std::size_t lengthFromLead(unsigned char lead) {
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

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lengthFromLead(lead);
        bool whole = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = isContinuation(static_cast<unsigned char>(utf8[i + k]));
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

// --- the interpreter ---------------------------------------------------------------------

namespace {

// The numbers of a control sequence's parameters, separated by ';' (or ':' within one);
// an empty field reads as 0.
std::vector<std::vector<int>> parameters(const std::string& text) {
    std::vector<std::vector<int>> params(1, std::vector<int>(1, 0));
    for (char c : text) {
        if (c == ';') {
            params.push_back(std::vector<int>(1, 0));
        } else if (c == ':') {
            params.back().push_back(0);
        } else if (c >= '0' && c <= '9') {
            int& v = params.back().back();
            if (v < 100000) {
                v = v * 10 + (c - '0');
            }
        }
    }
    return params;
}

std::string byteName(unsigned char c) {
    return std::to_string(static_cast<int>(c));
}

// An extended colour (38, 48, 58) from either form: "38;5;n" / "38;2;r;g;b" spread over
// the following parameters, or "38:5:n" / "38:2::r:g:b" as sub-parameters. Advances i
// past what it used.
std::optional<Colour> extendedColour(const std::vector<std::vector<int>>& params, std::size_t& i) {
    const std::vector<int>& p = params[i];
    std::vector<int> fields;
    if (p.size() > 1) {
        fields.assign(p.begin() + 1, p.end());
        if (fields.size() >= 5 && fields[0] == 2) {
            // 38:2:colourspace:r:g:b has the colour space id first.
            fields.erase(fields.begin() + 1);
        }
    } else {
        std::size_t k = i + 1;
        if (k < params.size()) {
            const int mode = params[k][0];
            const std::size_t need = mode == 5 ? 2 : mode == 2 ? 4 : 1;
            for (std::size_t n = 0; n < need && k < params.size(); ++n, ++k) {
                fields.push_back(params[k][0]);
            }
            i = k - 1;
        }
    }
    if (fields.size() >= 2 && fields[0] == 5) {
        return Colour::indexed(fields[1] & 0xFF);
    }
    if (fields.size() >= 4 && fields[0] == 2) {
        return Colour::rgb(static_cast<std::uint32_t>(
            ((fields[1] & 0xFF) << 16) | ((fields[2] & 0xFF) << 8) | (fields[3] & 0xFF)));
    }
    return std::nullopt;
}

// Sets or clears one of the attributes beyond bold; false for a code that is none.
bool setAttribute(Cell& pen, const std::vector<int>& param) {
    static const struct {
        int code;
        bool Cell::*attribute;
        bool on;
    } kAttributes[] = {
        {2, &Cell::dim, true},           {3, &Cell::italic, true},
        {5, &Cell::blink, true},         {6, &Cell::blink, true},
        {7, &Cell::reverse, true},       {8, &Cell::hidden, true},
        {9, &Cell::strikethrough, true}, {21, &Cell::underline, true},
        {23, &Cell::italic, false},      {24, &Cell::underline, false},
        {25, &Cell::blink, false},       {27, &Cell::reverse, false},
        {28, &Cell::hidden, false},      {29, &Cell::strikethrough, false},
    };
    if (param[0] == 4) {
        // 4:0 is no underline; 4 and its other styles are one.
        pen.underline = param.size() < 2 || param[1] != 0;
        return true;
    }
    for (const auto& a : kAttributes) {
        if (a.code == param[0]) {
            pen.*a.attribute = a.on;
            return true;
        }
    }
    return false;
}

}  // namespace

Terminal::Terminal(int width, int height, Mode mode)
    : m_screen(std::max(width, 1), std::max(height, 1)), m_strict(mode == Mode::Strict) {}

void Terminal::feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        switch (m_state) {
            case State::Ground:
                ground(c);
                break;
            case State::Utf8:
                if (isContinuation(c)) {
                    m_utf8 += static_cast<char>(c);
                    if (m_utf8.size() == m_utf8Length) {
                        m_state = State::Ground;
                        print(m_utf8);
                    }
                    break;
                }
                // A character cut short: a stand-in for it, and c read afresh.
                fault("byte " + byteName(static_cast<unsigned char>(m_utf8[0])) +
                      " that is not UTF-8");
                m_state = State::Ground;
                print("?");
                ground(c);
                break;
            case State::Escape:
                escape(c);
                break;
            case State::Intermediate:
                // ESC ( B puts ASCII in G0; anything else changes how bytes show.
                if (m_sequence != "(" || c != 'B') {
                    beyondPlain("ESC " + m_sequence + static_cast<char>(c));
                }
                m_state = State::Ground;
                break;
            case State::Csi:
                if (c >= 0x20 && c <= 0x3F) {
                    if (m_sequence.size() < 64) {
                        m_sequence += static_cast<char>(c);
                    }
                } else if (c >= 0x40 && c <= 0x7E) {
                    m_state = State::Ground;
                    controlSequence(static_cast<char>(c));
                } else if (c == 0x1B) {
                    fault("unfinished control sequence ESC [" + m_sequence);
                    m_state = State::Escape;
                } else if (c < 0x20) {
                    // A terminal acts on a control byte in the middle of a sequence.
                    control(c);
                } else {
                    fault("byte " + byteName(c) + " in a control sequence");
                    m_state = State::Ground;
                }
                break;
            case State::String:
                if (c == 0x07) {
                    m_state = State::Ground;
                } else if (c == 0x1B) {
                    m_state = State::StringEscape;
                }
                break;
            case State::StringEscape:
                // ST (ESC \) ends the string; any other escape ends it too and counts.
                m_state = State::Ground;
                if (c != '\\') {
                    escape(c);
                }
                break;
        }
    }
    if (m_strict && m_state != State::Ground) {
        fault("a write that ends inside a sequence or a character");
    }
    m_screen.cursor = Position{m_x + 1, m_y + 1};
}

void Terminal::ground(unsigned char c) {
    if (c == 0x1B) {
        m_state = State::Escape;
        m_sequence.clear();
    } else if (c < 0x20 || c == 0x7F) {
        control(c);
    } else if (c < 0x80) {
        print(std::string(1, static_cast<char>(c)));
    } else if (const std::size_t length = lengthFromLead(c); length > 1) {
        m_utf8.assign(1, static_cast<char>(c));
        m_utf8Length = length;
        m_state = State::Utf8;
    } else {
        fault("byte " + byteName(c) + " that is not UTF-8");
        print("?");
    }
}

void Terminal::control(unsigned char c) {
    switch (c) {
        case '\r':
            m_x = 0;
            m_pendingWrap = false;
            break;
        case '\n':
            if (m_newlineReturns) {
                m_x = 0;
            }
            lineFeed();
            break;
        case '\b':
            if (m_pendingWrap) {
                m_pendingWrap = false;
            } else if (m_x > 0) {
                --m_x;
            }
            break;
        case 0x0F:
            // Shift in: the G0 character set, which is ASCII.
            break;
        case '\t':
            // To the next tab stop: where they stand is the terminal's.
            beyondPlain("raw control byte 9");
            m_x = std::min(m_screen.m_width - 1, (m_x / 8 + 1) * 8);
            m_pendingWrap = false;
            break;
        case 0x0B:
        case 0x0C:
            beyondPlain("raw control byte " + byteName(c));
            lineFeed();
            break;
        default:
            // The bell and the other controls show nothing.
            beyondPlain("raw control byte " + byteName(c));
            break;
    }
}

void Terminal::escape(unsigned char c) {
    m_state = State::Ground;
    switch (c) {
        case '[':
            m_state = State::Csi;
            m_sequence.clear();
            break;
        case '(':
        case ')':
        case '*':
        case '+':
        case '#':
            // A character set designation, a line's size, or the screen filled for
            // alignment: one more byte to come.
            m_state = State::Intermediate;
            m_sequence.assign(1, static_cast<char>(c));
            break;
        case ']':
        case 'P':
        case '_':
        case '^':
        case 'X':
            // A string to BEL or ST: a window title, a hyperlink and the like.
            beyondPlain(std::string("a string sequence ESC ") + static_cast<char>(c));
            m_state = State::String;
            break;
        case 'M':
            reverseIndex();
            break;
        case 'D':
            lineFeed();
            break;
        case '=':
        case '>':
            // The keypad's mode: nothing on the screen.
            beyondPlain(std::string("keypad mode ESC ") + static_cast<char>(c));
            break;
        default:
            fault("ESC " + (c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c))
                                                  : "byte " + byteName(c)));
            break;
    }
}

Cell Terminal::blank() const {
    // Erasing takes the background in force, and nothing else.
    Cell cell;
    cell.bg = m_pen.bg;
    return cell;
}

void Terminal::blankHalvesAt(int x, int y) {
    // Writing over half of a wide character blanks its other half.
    Cell& cell = m_screen.cell(x, y);
    if (cell.continuation && x > 0) {
        Cell& left = m_screen.cell(x - 1, y);
        left.ch = " ";
        left.wide = false;
    }
    if (x + 1 < m_screen.m_width && m_screen.cell(x + 1, y).continuation) {
        Cell& right = m_screen.cell(x + 1, y);
        right.ch = " ";
        right.continuation = false;
    }
}

void Terminal::print(const std::string& character) {
    const int width = m_screen.m_width;
    // The screen has at least one column and one row.
    const int cells = std::min(m_widthOf ? m_widthOf(character) : cellsOf(character), width);
    if (cells == 0) {
        // A combining mark belongs to the character before it.
        int x = m_pendingWrap ? m_x : m_x - 1;
        if (x >= 0) {
            if (m_screen.cell(x, m_y).continuation && x > 0) {
                --x;
            }
            m_screen.cell(x, m_y).ch += character;
        }
        return;
    }
    if (m_pendingWrap || m_x + cells > width) {
        if (m_strict) {
            fault("wrapped at the end of row " + std::to_string(m_y + 1));
        }
        m_x = 0;
        lineFeed();
    }
    for (int k = 0; k < cells; ++k) {
        blankHalvesAt(m_x + k, m_y);
    }
    Cell& first = m_screen.cell(m_x, m_y);
    first = m_pen;
    first.ch = character;
    if (cells == 2) {
        first.wide = true;
        Cell& second = m_screen.cell(m_x + 1, m_y);
        second = m_pen;
        second.ch.clear();
        second.continuation = true;
    }
    m_lastCharacter = character;
    m_x += cells;
    if (m_x >= width) {
        if (m_wrapsAtOnce) {
            m_x = 0;
            lineFeed();
        } else {
            m_x = width - 1;
            m_pendingWrap = true;
        }
    }
}

void Terminal::lineFeed() {
    m_pendingWrap = false;
    if (m_y + 1 < m_screen.m_height) {
        ++m_y;
        return;
    }
    if (m_strict && !m_scrollAllowed) {
        fault("scrolled");
    }
    scroll(0, 1);
    ++m_scrolled;
}

void Terminal::reverseIndex() {
    m_pendingWrap = false;
    if (m_y > 0) {
        --m_y;
        return;
    }
    if (m_strict) {
        fault("scrolled down");
    }
    scroll(0, -1);
}

void Terminal::scroll(int top, int count) {
    auto& cells = m_screen.m_cells;
    const std::ptrdiff_t w = m_screen.m_width;
    const int rows = m_screen.m_height - top;
    const int n = std::min(std::abs(count), rows);
    auto from = cells.begin() + top * w;
    if (count > 0) {
        std::rotate(from, from + n * w, cells.end());
        std::fill(cells.end() - n * w, cells.end(), blank());
    } else {
        std::rotate(from, cells.end() - n * w, cells.end());
        std::fill(from, from + n * w, blank());
    }
}

void Terminal::erase(int fromX, int fromY, int toX, int toY) {
    const int w = m_screen.m_width;
    if (fromY * w + fromX > toY * w + toX) {
        return;
    }
    // What is left of a wide character cut by the erase is blank too.
    blankHalvesAt(fromX, fromY);
    blankHalvesAt(toX, toY);
    for (int i = fromY * w + fromX; i <= toY * w + toX; ++i) {
        m_screen.m_cells[static_cast<std::size_t>(i)] = blank();
    }
}

void Terminal::controlSequence(char final) {
    const std::string& params = m_sequence;
    const std::string name = "control sequence " + params + final;
    const bool isPrivate = !params.empty() && params[0] >= 0x3C && params[0] <= 0x3F;
    if (params.find_first_of(" !\"#$%&'()*+,-./") != std::string::npos) {
        fault(name);
        return;
    }
    if (final == 'h' || final == 'l') {
        if (params == "?25") {
            m_screen.cursorVisible = final == 'h';
        } else if (params == "?12" || params == "34") {
            // How the cursor looks: blinking, very visible.
        } else if (isPrivate) {
            beyondPlain("mode " + params + final);
        } else {
            fault("mode " + params + final);
        }
        return;
    }
    if (final == 'c' && params == "?0") {
        // The Linux console's cursor shape, back to its default.
        return;
    }
    if (isPrivate) {
        // Modes and reports of a terminal's own: nothing on the screen.
        beyondPlain(name);
        return;
    }
    if (final == 'm') {
        selectGraphicRendition(params);
        return;
    }
    const std::vector<std::vector<int>> numbers = parameters(params);
    const auto arg = [&numbers](std::size_t k, int fallback) {
        return k < numbers.size() && numbers[k][0] > 0 ? numbers[k][0] : fallback;
    };
    const int mode = numbers[0][0];
    const int width = m_screen.m_width;
    const int height = m_screen.m_height;
    const auto moveTo = [&](int x, int y) {
        m_x = std::clamp(x, 0, width - 1);
        m_y = std::clamp(y, 0, height - 1);
        m_pendingWrap = false;
    };
    switch (final) {
        case 'f':
            beyondPlain(name);
            [[fallthrough]];
        case 'H':
            moveTo(arg(1, 1) - 1, arg(0, 1) - 1);
            break;
        case 'A':
            moveTo(m_x, m_y - arg(0, 1));
            break;
        case 'B':
            moveTo(m_x, m_y + arg(0, 1));
            break;
        case 'C':
            moveTo(m_x + arg(0, 1), m_y);
            break;
        case 'D':
            moveTo(m_x - arg(0, 1), m_y);
            break;
        case 'E':
            beyondPlain(name);
            moveTo(0, m_y + arg(0, 1));
            break;
        case 'F':
            beyondPlain(name);
            moveTo(0, m_y - arg(0, 1));
            break;
        case '`':
            beyondPlain(name);
            [[fallthrough]];
        case 'G':
            moveTo(arg(0, 1) - 1, m_y);
            break;
        case 'd':
            moveTo(m_x, arg(0, 1) - 1);
            break;
        case 'J':
            if (mode == 0) {
                erase(m_x, m_y, width - 1, height - 1);
            } else if (mode == 1) {
                beyondPlain(name);
                erase(0, 0, m_x, m_y);
            } else if (mode == 2) {
                erase(0, 0, width - 1, height - 1);
            } else if (mode == 3) {
                // The lines scrolled off, which this terminal does not keep.
                beyondPlain(name);
            } else {
                fault(name);
            }
            m_pendingWrap = false;
            break;
        case 'K':
            beyondPlain(name);
            if (mode == 0) {
                erase(m_x, m_y, width - 1, m_y);
            } else if (mode == 1) {
                erase(0, m_y, m_x, m_y);
            } else if (mode == 2) {
                erase(0, m_y, width - 1, m_y);
            } else {
                fault(name);
            }
            m_pendingWrap = false;
            break;
        case 'X':
            beyondPlain(name);
            erase(m_x, m_y, std::min(width - 1, m_x + arg(0, 1) - 1), m_y);
            break;
        case 'b': {
            // The character printed last, again.
            beyondPlain(name);
            const std::string character = m_lastCharacter;
            for (int n = std::min(arg(0, 1), width * height); n > 0; --n) {
                print(character);
            }
            break;
        }
        case '@':
        case 'P': {
            // Characters inserted or deleted at the cursor; the rest of the row shifts.
            beyondPlain(name);
            const int n = std::min(arg(0, 1), width - m_x);
            blankHalvesAt(m_x, m_y);
            auto row = m_screen.m_cells.begin() + static_cast<std::ptrdiff_t>(m_y) * width;
            auto at = row + m_x;
            auto end = row + width;
            if (final == 'P') {
                std::rotate(at, at + n, end);
                std::fill(end - n, end, blank());
            } else {
                std::rotate(at, end - n, end);
                std::fill(at, at + n, blank());
            }
            m_pendingWrap = false;
            break;
        }
        case 'L':
        case 'M':
            // Lines inserted or deleted at the cursor's row; the rows below shift.
            beyondPlain(name);
            scroll(m_y, final == 'M' ? arg(0, 1) : -arg(0, 1));
            m_x = 0;
            m_pendingWrap = false;
            break;
        default:
            fault(name);
            break;
    }
}

void Terminal::selectGraphicRendition(const std::string& text) {
    const std::vector<std::vector<int>> params = parameters(text);
    Cell& pen = m_pen;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int code = params[i][0];
        const std::string name = "SGR " + std::to_string(code);
        if (params[i].size() > 1) {
            beyondPlain(name + " with sub-parameters");
        }
        if (code == 0) {
            pen = Cell();
        } else if (code == 1) {
            pen.bold = true;
        } else if (code == 22) {
            pen.bold = pen.dim = false;
        } else if (code == 10) {
            // The primary font: the only one there is.
        } else if (code >= 30 && code <= 37) {
            pen.fg = Colour::palette(code - 30);
        } else if (code == 39) {
            pen.fg = Colour::defaultColour();
        } else if (code >= 40 && code <= 47) {
            pen.bg = Colour::palette(code - 40);
        } else if (code == 49) {
            pen.bg = Colour::defaultColour();
        } else if (code >= 90 && code <= 97) {
            pen.fg = Colour::palette(code - 90 + 8);
        } else if (code >= 100 && code <= 107) {
            pen.bg = Colour::palette(code - 100 + 8);
        } else if (code == 38 || code == 48 || code == 58) {
            beyondPlain(name);
            const std::optional<Colour> colour = extendedColour(params, i);
            if (!colour) {
                fault(name + " without a colour");
            } else if (code == 38) {
                pen.fg = *colour;
            } else if (code == 48) {
                pen.bg = *colour;
            }  // 58, the underline's colour, is not kept
        } else if (setAttribute(pen, params[i])) {
            beyondPlain(name);
        } else {
            fault(name);
        }
    }
}

}  // namespace term
