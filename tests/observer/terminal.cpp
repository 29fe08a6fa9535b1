// The terminal in memory: the interpreter that turns bytes into a screen.
#include "terminal.h"

#include <algorithm>
#include <optional>

namespace term {

// --- the interpreter ---------------------------------------------------------------------

namespace {

const unsigned char kCancel = 0x18;
const unsigned char kSubstitute = 0x1a;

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
        if ((c == kCancel || c == kSubstitute) && m_state != State::Ground &&
            m_state != State::Utf8) {
            // CAN and SUB end any sequence or string, whatever state it has reached.
            m_state = State::Ground;
            continue;
        }
        switch (m_state) {
            case State::Ground:
                ground(c);
                break;
            case State::Utf8:
                if (isUtf8Continuation(c)) {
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
    } else if (const std::size_t length = utf8Length(c); length > 1) {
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
        case '7':
            saveCursor();
            break;
        case '8':
            restoreCursor();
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

void Terminal::saveCursor() {
    m_saved = Saved{m_x, m_y, m_pen};
}

void Terminal::restoreCursor() {
    // Without a save, terminals go home in the default rendition.
    if (!m_saved) {
        if (m_strict) {
            fault("a restore of a cursor never saved");
        }
        m_saved = Saved();
    }
    moveTo(m_saved->x, m_saved->y);
    m_pen = m_saved->pen;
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

struct Terminal::Arguments {
    const std::string& text;  // the parameter bytes
    std::vector<std::vector<int>> numbers;
    std::string name;  // "control sequence 5;10H"

    // Parameter k, or the fallback where it is missing or 0.
    int at(std::size_t k, int fallback) const {
        return k < numbers.size() && numbers[k][0] > 0 ? numbers[k][0] : fallback;
    }
    int mode() const { return numbers[0][0]; }
};

const Terminal::ControlSequence Terminal::kControlSequences[] = {
    {'H', true, &Terminal::cursorPosition},
    {'f', false, &Terminal::cursorPosition},
    {'A', true, &Terminal::cursorUp},
    {'B', true, &Terminal::cursorDown},
    {'C', true, &Terminal::cursorForward},
    {'D', true, &Terminal::cursorBack},
    {'E', false, &Terminal::nextLine},
    {'F', false, &Terminal::previousLine},
    {'G', true, &Terminal::column},
    {'`', false, &Terminal::column},
    {'d', true, &Terminal::row},
    {'J', true, &Terminal::eraseInDisplay},
    {'K', true, &Terminal::eraseInLine},
    {'X', true, &Terminal::eraseCharacters},
    {'b', true, &Terminal::repeat},
    {'@', false, &Terminal::insertOrDeleteCharacters},
    {'P', false, &Terminal::insertOrDeleteCharacters},
    {'L', false, &Terminal::insertOrDeleteLines},
    {'M', false, &Terminal::insertOrDeleteLines},
    {'m', true, &Terminal::selectGraphicRendition},
};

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
    if (m_profile == Profile::Mosh && std::string("bEF").find(final) != std::string::npos) {
        // mosh's terminal has no REP, CNL or CPL, and ignores them.
        fault(name + ", which mosh lacks");
        return;
    }
    for (const ControlSequence& sequence : kControlSequences) {
        if (sequence.final == final) {
            if (!sequence.plain) {
                beyondPlain(name);
            }
            (this->*sequence.act)(Arguments{params, parameters(params), name});
            return;
        }
    }
    fault(name);
}

void Terminal::moveTo(int x, int y) {
    m_x = std::clamp(x, 0, m_screen.m_width - 1);
    m_y = std::clamp(y, 0, m_screen.m_height - 1);
    m_pendingWrap = false;
}

void Terminal::cursorPosition(const Arguments& a) {
    moveTo(a.at(1, 1) - 1, a.at(0, 1) - 1);
}

void Terminal::cursorUp(const Arguments& a) {
    moveTo(m_x, m_y - a.at(0, 1));
}

void Terminal::cursorDown(const Arguments& a) {
    moveTo(m_x, m_y + a.at(0, 1));
}

void Terminal::cursorForward(const Arguments& a) {
    moveTo(m_x + a.at(0, 1), m_y);
}

void Terminal::cursorBack(const Arguments& a) {
    moveTo(m_x - a.at(0, 1), m_y);
}

void Terminal::nextLine(const Arguments& a) {
    moveTo(0, m_y + a.at(0, 1));
}

void Terminal::previousLine(const Arguments& a) {
    moveTo(0, m_y - a.at(0, 1));
}

void Terminal::column(const Arguments& a) {
    moveTo(a.at(0, 1) - 1, m_y);
}

void Terminal::row(const Arguments& a) {
    moveTo(m_x, a.at(0, 1) - 1);
}

void Terminal::eraseInDisplay(const Arguments& a) {
    const int width = m_screen.m_width;
    const int height = m_screen.m_height;
    switch (a.mode()) {
        case 0:
            erase(m_x, m_y, width - 1, height - 1);
            break;
        case 1:
            beyondPlain(a.name);
            erase(0, 0, m_x, m_y);
            break;
        case 2:
            erase(0, 0, width - 1, height - 1);
            break;
        case 3:
            // The lines scrolled off, which this terminal does not keep.
            beyondPlain(a.name);
            break;
        default:
            fault(a.name);
            break;
    }
    m_pendingWrap = false;
}

void Terminal::eraseInLine(const Arguments& a) {
    const int width = m_screen.m_width;
    switch (a.mode()) {
        case 0:
            erase(m_x, m_y, width - 1, m_y);
            break;
        case 1:
            beyondPlain(a.name);
            erase(0, m_y, m_x, m_y);
            break;
        case 2:
            beyondPlain(a.name);
            erase(0, m_y, width - 1, m_y);
            break;
        default:
            fault(a.name);
            break;
    }
    m_pendingWrap = false;
}

void Terminal::eraseCharacters(const Arguments& a) {
    erase(m_x, m_y, std::min(m_screen.m_width - 1, m_x + a.at(0, 1) - 1), m_y);
    m_pendingWrap = false;
}

void Terminal::repeat(const Arguments& a) {
    // The character printed last, again.
    const std::string character = m_lastCharacter;
    for (int n = std::min(a.at(0, 1), m_screen.m_width * m_screen.m_height); n > 0; --n) {
        print(character);
    }
}

void Terminal::insertOrDeleteCharacters(const Arguments& a) {
    // Characters inserted or deleted at the cursor; the rest of the row shifts.
    const int width = m_screen.m_width;
    const int n = std::min(a.at(0, 1), width - m_x);
    blankHalvesAt(m_x, m_y);
    auto row = m_screen.m_cells.begin() + static_cast<std::ptrdiff_t>(m_y) * width;
    auto at = row + m_x;
    auto end = row + width;
    if (a.name.back() == 'P') {
        std::rotate(at, at + n, end);
        std::fill(end - n, end, blank());
    } else {
        std::rotate(at, end - n, end);
        std::fill(at, at + n, blank());
    }
    m_pendingWrap = false;
}

void Terminal::insertOrDeleteLines(const Arguments& a) {
    // Lines inserted or deleted at the cursor's row; the rows below shift.
    scroll(m_y, a.name.back() == 'M' ? a.at(0, 1) : -a.at(0, 1));
    m_x = 0;
    m_pendingWrap = false;
}

void Terminal::selectGraphicRendition(const Arguments& a) {
    const std::vector<std::vector<int>>& params = a.numbers;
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
            const std::optional<Colour> colour = extendedColour(params, i);
            // The first 16 indexes are the 16 colours by another name (some entries set
            // every colour by its index).
            if (!colour || colour->kind != Colour::Kind::Indexed || colour->value >= 16 ||
                code == 58) {
                beyondPlain(name);
            }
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
