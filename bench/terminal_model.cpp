// A small model of a terminal that rebuilds, from the game's bytes, the picture it shows.
#include "terminal_model.h"

#include <algorithm>
#include <cstdlib>

namespace bench {

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

bool ModelCell::looksLike(const ModelCell& other) const {
    if (glyph == U' ' && other.glyph == U' ') {
        // A blank's foreground and boldness don't show.
        return bg == other.bg;
    }
    return *this == other;
}

bool Picture::looksLike(const Picture& other) const {
    if (width != other.width || height != other.height || cursorX != other.cursorX ||
        cursorY != other.cursorY) {
        return false;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i].looksLike(other.cells[i])) {
            return false;
        }
    }
    return true;
}

std::string Picture::row(int y) const {
    std::string text;
    for (int x = 0; x < width; ++x) {
        text += utf8(at(x, y).glyph);
    }
    return text;
}

TerminalModel::TerminalModel(int width, int height) {
    m_picture.width = width;
    m_picture.height = height;
    m_picture.cells.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                           ModelCell{});
}

void TerminalModel::feed(const std::string& bytes) {
    feed(bytes.data(), bytes.size());
}

void TerminalModel::feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        switch (m_state) {
            case State::Utf8:
                if ((c & 0xC0) == 0x80) {
                    m_utf8 = (m_utf8 << 6) | (c & 0x3Fu);
                    if (--m_utf8Left == 0) {
                        print(m_utf8);
                        m_state = State::Ground;
                    }
                    continue;
                }
                // A broken character: show it as a replacement and read c afresh.
                print(U'?');
                m_state = State::Ground;
                break;
            case State::Escape:
                if (c == '[') {
                    m_state = State::Csi;
                    m_params.clear();
                    m_private = false;
                } else if (c == '(' || c == ')' || c == '*' || c == '+' || c == '#') {
                    // A character set designation, ESC ( B: one more byte to come.
                    m_state = State::EscapeIntermediate;
                } else if (c == '=' || c == '>') {
                    // Keypad modes: nothing the picture shows.
                    m_state = State::Ground;
                } else {
                    // ESC 7, ESC 8 and the like: nothing the renderer sends.
                    ++m_unknown;
                    m_state = State::Ground;
                }
                continue;
            case State::EscapeIntermediate:
                m_state = State::Ground;
                continue;
            case State::Csi:
                if (c >= 0x40 && c <= 0x7E) {
                    m_state = State::Ground;
                    controlSequence(static_cast<char>(c));
                } else if (c == '?' || c == '>' || c == '=') {
                    m_private = true;
                } else {
                    m_params += static_cast<char>(c);
                }
                continue;
            case State::Ground:
                break;
        }
        // Ground state.
        if (c == 0x1B) {
            m_state = State::Escape;
        } else if (c == '\r') {
            m_picture.cursorX = 0;
            m_wrapPending = false;
        } else if (c == '\n' || c == 0x0B || c == 0x0C) {
            lineFeed();
        } else if (c == '\b') {
            if (m_wrapPending) {
                m_wrapPending = false;
            } else if (m_picture.cursorX > 0) {
                --m_picture.cursorX;
            }
        } else if (c == '\t') {
            m_picture.cursorX = std::min(m_picture.width - 1, (m_picture.cursorX / 8 + 1) * 8);
            m_wrapPending = false;
        } else if (c < 0x20 || c == 0x7F) {
            // Bell and the other controls show nothing.
        } else if (c < 0x80) {
            print(static_cast<char32_t>(c));
        } else if ((c & 0xE0) == 0xC0 || (c & 0xF0) == 0xE0 || (c & 0xF8) == 0xF0) {
            m_utf8Left = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
            m_utf8 = c & (0x3Fu >> m_utf8Left);
            m_state = State::Utf8;
        } else {
            print(U'?');
        }
    }
}

ModelCell TerminalModel::blank() const {
    ModelCell cell;
    cell.bg = m_bg;  // erasing takes the background in force
    return cell;
}

void TerminalModel::print(char32_t glyph) {
    if (m_wrapPending) {
        m_picture.cursorX = 0;
        lineFeed();
        m_wrapPending = false;
    }
    std::size_t i =
        static_cast<std::size_t>(m_picture.cursorY) * static_cast<std::size_t>(m_picture.width) +
        static_cast<std::size_t>(m_picture.cursorX);
    m_picture.cells[i] = ModelCell{glyph, m_fg, m_bg, m_bold};
    m_lastGlyph = glyph;
    if (m_picture.cursorX + 1 < m_picture.width) {
        ++m_picture.cursorX;
    } else {
        m_wrapPending = true;
    }
}

void TerminalModel::lineFeed() {
    m_wrapPending = false;
    if (m_picture.cursorY + 1 < m_picture.height) {
        ++m_picture.cursorY;
        return;
    }
    // Scroll up one row.
    std::size_t w = static_cast<std::size_t>(m_picture.width);
    m_picture.cells.erase(m_picture.cells.begin(),
                          m_picture.cells.begin() + static_cast<std::ptrdiff_t>(w));
    m_picture.cells.insert(m_picture.cells.end(), w, blank());
}

int TerminalModel::param(std::size_t i, int fallback) const {
    if (i < m_args.size() && m_args[i] > 0) {
        return m_args[i];
    }
    return fallback;
}

void TerminalModel::clampCursor() {
    m_picture.cursorX = std::clamp(m_picture.cursorX, 0, m_picture.width - 1);
    m_picture.cursorY = std::clamp(m_picture.cursorY, 0, m_picture.height - 1);
    m_wrapPending = false;
}

void TerminalModel::eraseCells(int fromX, int fromY, int toX, int toY) {
    int w = m_picture.width;
    int from = fromY * w + fromX;
    int to = toY * w + toX;
    for (int i = from; i <= to; ++i) {
        m_picture.cells[static_cast<std::size_t>(i)] = blank();
    }
}

void TerminalModel::controlSequence(char final) {
    m_args.clear();
    std::string number;
    for (char ch : m_params + ";") {
        if (ch == ';' || ch == ':') {
            m_args.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
            number.clear();
        } else if (ch >= '0' && ch <= '9') {
            number += ch;
        }
    }
    if (m_private) {
        // Modes such as the cursor's visibility: nothing the picture shows.
        return;
    }
    Picture& p = m_picture;
    switch (final) {
        case 'H':
        case 'f':
            p.cursorY = param(0, 1) - 1;
            p.cursorX = param(1, 1) - 1;
            clampCursor();
            break;
        case 'A':
            p.cursorY -= param(0, 1);
            clampCursor();
            break;
        case 'B':
            p.cursorY += param(0, 1);
            clampCursor();
            break;
        case 'C':
            p.cursorX += param(0, 1);
            clampCursor();
            break;
        case 'D':
            p.cursorX -= param(0, 1);
            clampCursor();
            break;
        case 'G':
        case '`':
            p.cursorX = param(0, 1) - 1;
            clampCursor();
            break;
        case 'd':
            p.cursorY = param(0, 1) - 1;
            clampCursor();
            break;
        case 'E':
            p.cursorY += param(0, 1);
            p.cursorX = 0;
            clampCursor();
            break;
        case 'F':
            p.cursorY -= param(0, 1);
            p.cursorX = 0;
            clampCursor();
            break;
        case 'J': {
            int mode = m_args.empty() ? 0 : m_args[0];
            if (mode == 0) {
                eraseCells(p.cursorX, p.cursorY, p.width - 1, p.height - 1);
            } else if (mode == 1) {
                eraseCells(0, 0, p.cursorX, p.cursorY);
            } else {
                eraseCells(0, 0, p.width - 1, p.height - 1);
            }
            m_wrapPending = false;
            break;
        }
        case 'K': {
            int mode = m_args.empty() ? 0 : m_args[0];
            if (mode == 0) {
                eraseCells(p.cursorX, p.cursorY, p.width - 1, p.cursorY);
            } else if (mode == 1) {
                eraseCells(0, p.cursorY, p.cursorX, p.cursorY);
            } else {
                eraseCells(0, p.cursorY, p.width - 1, p.cursorY);
            }
            m_wrapPending = false;
            break;
        }
        case 'X': {
            int n = param(0, 1);
            int last = std::min(p.width - 1, p.cursorX + n - 1);
            eraseCells(p.cursorX, p.cursorY, last, p.cursorY);
            break;
        }
        case 'm':
            selectGraphicRendition();
            break;
        case 'b': {
            // Repeat the character printed last.
            char32_t glyph = m_lastGlyph;
            for (int n = param(0, 1); n > 0; --n) {
                print(glyph);
            }
            break;
        }
        case '@':
        case 'P': {
            // Insert or delete characters at the cursor; the rest of the row shifts.
            int n = std::min(param(0, 1), p.width - p.cursorX);
            auto row = p.cells.begin() + static_cast<std::ptrdiff_t>(p.cursorY * p.width);
            auto at = row + p.cursorX;
            auto end = row + p.width;
            if (final == 'P') {
                std::rotate(at, at + n, end);
                std::fill(end - n, end, blank());
            } else {
                std::rotate(at, end - n, end);
                std::fill(at, at + n, blank());
            }
            m_wrapPending = false;
            break;
        }
        case 'L':
        case 'M': {
            // Insert or delete lines at the cursor's row; the rows below shift.
            int n = std::min(param(0, 1), p.height - p.cursorY);
            auto at = p.cells.begin() + static_cast<std::ptrdiff_t>(p.cursorY * p.width);
            auto end = p.cells.end();
            auto span = static_cast<std::ptrdiff_t>(n * p.width);
            if (final == 'M') {
                std::rotate(at, at + span, end);
                std::fill(end - span, end, blank());
            } else {
                std::rotate(at, end - span, end);
                std::fill(at, at + span, blank());
            }
            p.cursorX = 0;
            m_wrapPending = false;
            break;
        }
        default:
            ++m_unknown;
            break;
    }
}

void TerminalModel::selectGraphicRendition() {
    if (m_args.empty()) {
        m_args.push_back(0);
    }
    for (std::size_t i = 0; i < m_args.size(); ++i) {
        int a = m_args[i];
        if (a == 0) {
            m_fg = kDefaultColour;
            m_bg = kDefaultColour;
            m_bold = false;
        } else if (a == 1) {
            m_bold = true;
        } else if (a == 22) {
            m_bold = false;
        } else if (a >= 30 && a <= 37) {
            m_fg = static_cast<std::int8_t>(a - 30);
        } else if (a == 39) {
            m_fg = kDefaultColour;
        } else if (a >= 40 && a <= 47) {
            m_bg = static_cast<std::int8_t>(a - 40);
        } else if (a == 49) {
            m_bg = kDefaultColour;
        } else if (a >= 90 && a <= 97) {
            m_fg = static_cast<std::int8_t>(a - 90 + 8);
        } else if (a >= 100 && a <= 107) {
            m_bg = static_cast<std::int8_t>(a - 100 + 8);
        } else if ((a == 38 || a == 48) && i + 2 < m_args.size() && m_args[i + 1] == 5) {
            // 256-colour form, as a terminal library may send it.
            (a == 38 ? m_fg : m_bg) = static_cast<std::int8_t>(m_args[i + 2]);
            i += 2;
        } else {
            ++m_unknown;
        }
    }
}

}  // namespace bench
