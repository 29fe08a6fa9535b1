// A strict model of a terminal, for checking what the renderer's bytes do to one.
#include "terminal_model.h"

#include <algorithm>
#include <cstdlib>

namespace terminalmodel {

namespace {

// Console colour bits (blue 1, green 2, red 4) to ANSI colour numbers.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::vector<int> numbers(const std::string& params) {
    std::vector<int> out;
    std::string cur;
    for (char c : params + ";") {
        if (c == ';') {
            out.push_back(cur.empty() ? -1 : std::atoi(cur.c_str()));
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

}  // namespace

ModelCell expectedLook(unsigned attr, int colours) {
    const unsigned fg = attr & 0xF;
    const unsigned bg = (attr >> 4) & 0xF;
    ModelCell look;
    if (colours > 0 && (fg & 7) != 7) {
        look.fg = ((fg & 8) && colours >= 16 ? 90 : 30) + kAnsi[fg & 7];
    }
    look.bold = (fg & 8) && (look.fg == 39 || colours < 16);
    if (colours > 0 && bg != 0) {
        look.bg = ((bg & 8) && colours >= 16 ? 100 : 40) + kAnsi[bg & 7];
    }
    return look;
}

TerminalModel::TerminalModel(int width, int height)
    : m_width(width), m_height(height), m_cells(std::size_t(width * height)) {}

std::string TerminalModel::text(int x, int y, int length) const {
    std::string out;
    for (int i = x; i < x + length && i < m_width; ++i) {
        out += at(i, y).glyph;
    }
    return out;
}

void TerminalModel::feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1b) {
            if (i + 1 < bytes.size() && bytes[i + 1] == '(') {
                // A character set for G0: only ASCII is expected.
                if (i + 2 >= bytes.size() || bytes[i + 2] != 'B') {
                    m_faults.push_back("a character set other than ASCII");
                }
                i += 3;
                continue;
            }
            if (i + 1 < bytes.size() && bytes[i + 1] != '[') {
                escape(bytes[i + 1]);
                i += 2;
                continue;
            }
            if (i + 1 >= bytes.size()) {
                m_faults.push_back("ESC at the end");
                ++i;
                continue;
            }
            std::size_t j = i + 2;
            std::string params;
            while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) ||
                                        bytes[j] == ';' || bytes[j] == '?')) {
                params += bytes[j++];
            }
            if (j >= bytes.size()) {
                m_faults.push_back("unfinished control sequence");
                return;
            }
            control(bytes[j], params);
            i = j + 1;
        } else if (c == '\r') {
            m_x = 0;
            m_pendingWrap = false;
            ++i;
        } else if (c == '\n') {
            if (m_newlineReturns) {
                m_x = 0;
            }
            lineFeed();
            ++i;
        } else if (c == '\b') {
            if (m_x > 0 && !m_pendingWrap) {
                --m_x;
            }
            m_pendingWrap = false;
            ++i;
        } else if (c == 0x0f) {
            // Shift in: the G0 character set, which is ASCII.
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            m_faults.push_back("raw control byte " + std::to_string(c));
            ++i;
        } else if (c < 0x80) {
            put(std::string(1, static_cast<char>(c)));
            ++i;
        } else {
            std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
            bool ok = len > 0 && i + len <= bytes.size();
            for (std::size_t k = 1; ok && k < len; ++k) {
                ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
            }
            if (!ok) {
                m_faults.push_back("byte " + std::to_string(c) + " that is not UTF-8");
                ++i;
                continue;
            }
            put(bytes.substr(i, len));
            i += len;
        }
    }
}

void TerminalModel::escape(char final) {
    m_pendingWrap = false;
    switch (final) {
        case 'M':  // reverse index: up a row
            if (m_y > 0) {
                --m_y;
            } else {
                m_faults.push_back("scrolled down");
            }
            break;
        case 'D':  // index: down a row
            lineFeed();
            break;
        default:
            m_faults.push_back(std::string("ESC ") + final);
            break;
    }
}

void TerminalModel::lineFeed() {
    m_pendingWrap = false;
    if (m_y + 1 < m_height) {
        ++m_y;
        return;
    }
    if (!m_scrollAllowed) {
        m_faults.push_back("scrolled");
    }
    scrollUp();
}

void TerminalModel::scrollUp() {
    m_cells.erase(m_cells.begin(), m_cells.begin() + m_width);
    m_cells.resize(std::size_t(m_width * m_height), ModelCell{" ", 39, m_bg, false});
    ++m_scrolled;
}

void TerminalModel::blankHalfOf(int x) {
    // Writing over half of a two-cell character blanks the other half.
    ModelCell& cell = m_cells[std::size_t(m_y * m_width + x)];
    if (cell.glyph.empty() && x > 0) {
        m_cells[std::size_t(m_y * m_width + x - 1)].glyph = " ";
    }
    if (x + 1 < m_width && m_cells[std::size_t(m_y * m_width + x + 1)].glyph.empty()) {
        m_cells[std::size_t(m_y * m_width + x + 1)].glyph = " ";
    }
}

void TerminalModel::put(const std::string& glyph) {
    int width = m_widthOf ? m_widthOf(glyph) : 1;
    if (m_pendingWrap || m_x + width > m_width) {
        m_faults.push_back("wrapped at the end of row " + std::to_string(m_y));
        m_x = 0;
        lineFeed();
    }
    for (int k = 0; k < width; ++k) {
        blankHalfOf(m_x + k);
    }
    ModelCell& cell = m_cells[std::size_t(m_y * m_width + m_x)];
    cell = ModelCell{glyph, m_fg, m_bg, m_bold};
    if (width == 2) {
        m_cells[std::size_t(m_y * m_width + m_x + 1)] = ModelCell{"", m_fg, m_bg, m_bold};
    }
    m_x += width;
    if (m_x >= m_width && m_wrapsAtOnce) {
        m_x = 0;
        lineFeed();
    } else if (m_x >= m_width) {
        m_x = m_width - 1;
        m_pendingWrap = true;
    }
}

void TerminalModel::control(char final, const std::string& params) {
    std::vector<int> n = numbers(params);
    auto arg = [&n](std::size_t k, int fallback) {
        return k < n.size() && n[k] > 0 ? n[k] : fallback;
    };
    m_pendingWrap = false;
    switch (final) {
        case 'H':
            m_y = std::min(arg(0, 1), m_height) - 1;
            m_x = std::min(arg(1, 1), m_width) - 1;
            break;
        case 'A':
            m_y = std::max(m_y - arg(0, 1), 0);
            break;
        case 'B':
            m_y = std::min(m_y + arg(0, 1), m_height - 1);
            break;
        case 'C':
            m_x = std::min(m_x + arg(0, 1), m_width - 1);
            break;
        case 'D':
            m_x = std::max(m_x - arg(0, 1), 0);
            break;
        case 'G':
            m_x = std::min(arg(0, 1), m_width) - 1;
            break;
        case 'd':
            m_y = std::min(arg(0, 1), m_height) - 1;
            break;
        case 'J': {
            // The whole screen, or from the cursor to its end.
            std::size_t from = std::size_t(m_y * m_width + m_x);
            if (params == "2") {
                from = 0;
            } else if (!params.empty() && params != "0") {
                m_faults.push_back("erase " + params + "J");
                break;
            }
            // Erased cells take the background in force, not the foreground or bold.
            for (std::size_t k = from; k < m_cells.size(); ++k) {
                m_cells[k] = ModelCell{" ", 39, m_bg, false};
            }
            break;
        }
        case 'm':
            for (int v : n) {
                if (v <= 0) {
                    m_fg = 39;
                    m_bg = 49;
                    m_bold = false;
                } else if (v == 1) {
                    m_bold = true;
                } else if (v == 22) {
                    m_bold = false;
                } else if (v == 10) {
                    // The primary font: the only one there is.
                } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) {
                    m_fg = v;
                } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107) || v == 49) {
                    m_bg = v;
                } else {
                    m_faults.push_back("SGR " + std::to_string(v));
                }
            }
            break;
        case 'h':
        case 'l':
            // The cursor shown or hidden, and how it looks (blinking, very visible).
            if (params == "?25") {
                m_cursorVisible = final == 'h';
            } else if (params != "?12" && params != "34") {
                m_faults.push_back("mode " + params + final);
            }
            break;
        case 'c':
            // The Linux console's cursor shape, back to its default.
            if (params != "?0") {
                m_faults.push_back("control sequence " + params + final);
            }
            break;
        default:
            m_faults.push_back(std::string("control sequence ") + params + final);
            break;
    }
}

}  // namespace terminalmodel
