#include "posix/renderer.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::uint16_t kDefault = ScreenBuffer::kStartingAttribute;

// The part of an attribute the terminal can show: the foreground and background colours.
unsigned colours(std::uint16_t attr) {
    return attr & 0xFFu;
}

// Console colour bits are blue 1, green 2, red 4; ANSI numbers its colours red 1, green 2,
// blue 4.
unsigned ansiColour(unsigned consoleBits) {
    return ((consoleBits & 1u) << 2) | (consoleBits & 2u) | ((consoleBits & 4u) >> 2);
}

unsigned foregroundCode(unsigned attr) {
    return ((attr & 8u) ? 90u : 30u) + ansiColour(attr & 7u);
}

unsigned backgroundCode(unsigned attr) {
    return ((attr & 0x80u) ? 100u : 40u) + ansiColour((attr >> 4) & 7u);
}

// A control sequence with one count, the count left out when it is 1.
std::string csi(int count, char final) {
    std::string s = "\x1b[";
    if (count != 1) {
        s += std::to_string(count);
    }
    s += final;
    return s;
}

// Absolute cursor position, 0-based, with the default row and column left out.
std::string cursorPosition(int x, int y) {
    std::string s = "\x1b[";
    if (y > 0) {
        s += std::to_string(y + 1);
    }
    if (x > 0) {
        s += ';';
        s += std::to_string(x + 1);
    }
    s += 'H';
    return s;
}

// What a single cell shows: printable ASCII as it is, anything else (control bytes, a byte
// of a two-byte character that has no partner) as a question mark.
char singleGlyph(unsigned char ch) {
    return ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
}

}  // namespace

Renderer::Renderer(Options options) : m_options(std::move(options)), m_codePage(m_options.charset) {
    setWindow(m_width, m_height);
}

Renderer::~Renderer() = default;

void Renderer::setWindow(int width, int height) {
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    m_rowCells.resize(static_cast<std::size_t>(m_width));
    m_rowKinds.resize(static_cast<std::size_t>(m_width));
    m_dirty.resize(static_cast<std::size_t>(m_width));
    m_repaint = true;
}

void Renderer::invalidate() {
    m_repaint = true;
}

namespace {

std::string size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The note's words, each size one word of its own.
std::vector<std::string> noteUnits(int width, int height) {
    return {"blockfall",
            "needs",
            "a",
            "window",
            "of",
            "at",
            "least",
            size(Renderer::kMinimumWidth, Renderer::kMinimumHeight),
            "(now " + size(width, height) + ")"};
}

// The units wrapped into lines of at most `width` characters; a unit is never split.
std::vector<std::string> wrap(const std::vector<std::string>& units, int width) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& unit : units) {
        if (!line.empty() && line.size() + 1 + unit.size() > std::size_t(width)) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + unit;
    }
    lines.push_back(line);
    return lines;
}

// The note as it fits the window: the whole note if it can, else ever shorter ones that
// still say the size needed; in a window too small even for the shortest, the shortest
// cut to the window.
std::vector<std::string> noteLines(int width, int height) {
    const std::string needed = size(Renderer::kMinimumWidth, Renderer::kMinimumHeight);
    const std::string now = "(now " + size(width, height) + ")";
    const std::vector<std::vector<std::string>> notes = {
        noteUnits(width, height),
        {"blockfall", "needs", needed, now},
        {needed, "needed", now},
        {needed, "needed"},
        {needed},
    };
    std::vector<std::string> lines;
    for (const std::vector<std::string>& units : notes) {
        lines = wrap(units, width);
        bool fits = lines.size() <= std::size_t(height);
        for (const std::string& line : lines) {
            fits = fits && line.size() <= std::size_t(width);
        }
        if (fits) {
            return lines;
        }
    }
    if (lines.size() > std::size_t(height)) {
        lines.resize(std::size_t(height));
    }
    return lines;
}

}  // namespace

std::string Renderer::smallWindowNote(int width, int height) {
    std::string note;
    for (const std::string& unit : noteUnits(width, height)) {
        note += (note.empty() ? "" : " ") + unit;
    }
    return note;
}

std::string Renderer::leave() {
    m_sgr = kDefault;
    m_sgrKnown = true;
    return "\x1b[0m\x1b[?25h";
}

std::string Renderer::render(const ScreenBuffer& screen) {
    if (m_rendered && !m_repaint && &screen == m_screen && screen.version() == m_version) {
        return {};
    }
    m_out.clear();
    m_screen = &screen;
    m_version = screen.version();
    bool small = !windowLargeEnough(m_width, m_height);
    if (m_repaint) {
        m_note.clear();
        if (small) {
            m_note = noteLines(m_width, m_height);
        }
        clearAll();
        m_repaint = false;
    }
    for (int y = 0; y < m_height; ++y) {
        composeRow(screen, y);
        emitRow(y);
    }
    if (small) {
        moveTo(0, std::min(static_cast<int>(m_note.size()), m_height - 1));
    } else {
        moveTo(std::clamp(screen.cursorX(), 0, m_width - 1),
               std::clamp(screen.cursorY(), 0, m_height - 1));
    }
    m_rendered = true;
    return m_out;
}

void Renderer::clearAll() {
    setAttribute(kDefault);
    // The erase takes the background in force, which is now the terminal's default.
    m_out += "\x1b[H\x1b[2J";
    m_cursorX = 0;
    m_cursorY = 0;
    m_rowKnown = true;
    m_columnKnown = true;
    m_shown.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height),
                   Shown{Cell{' ', kDefault}, kSingle});
}

void Renderer::composeRow(const ScreenBuffer& screen, int y) {
    const Cell blank{' ', kDefault};
    if (!windowLargeEnough(m_width, m_height)) {
        const std::string* line =
            std::size_t(y) < m_note.size() ? &m_note[std::size_t(y)] : nullptr;
        for (int x = 0; x < m_width; ++x) {
            m_rowCells[std::size_t(x)] = blank;
            if (line != nullptr && std::size_t(x) < line->size()) {
                m_rowCells[std::size_t(x)].ch = static_cast<unsigned char>((*line)[std::size_t(x)]);
            }
            m_rowKinds[std::size_t(x)] = kSingle;
        }
        return;
    }
    for (int x = 0; x < m_width; ++x) {
        m_rowCells[std::size_t(x)] = screen.contains(x, y) ? screen.at(x, y) : blank;
    }
    // Two-byte characters pair up from the left, as the console reads them.
    for (int x = 0; x < m_width; ++x) {
        if (x + 1 < m_width && isLeadByte(m_rowCells[std::size_t(x)].ch) &&
            isTrailByte(m_rowCells[std::size_t(x) + 1].ch)) {
            m_rowKinds[std::size_t(x)] = kLead;
            m_rowKinds[std::size_t(x) + 1] = kTrail;
            ++x;
        } else {
            m_rowKinds[std::size_t(x)] = kSingle;
        }
    }
}

void Renderer::emitRow(int y) {
    Shown* shown = &m_shown[std::size_t(y) * std::size_t(m_width)];
    bool any = false;
    for (int x = 0; x < m_width; ++x) {
        std::size_t i = std::size_t(x);
        m_dirty[i] = shown[i].cell != m_rowCells[i] || shown[i].kind != m_rowKinds[i];
        any = any || m_dirty[i];
    }
    if (!any) {
        return;
    }
    // A two-byte character is drawn whole: when either of its cells changes, or a cell of
    // one the terminal shows now, both cells are drawn again.
    for (bool grew = true; grew;) {
        grew = false;
        auto mark = [&](int x) {
            if (x >= 0 && x < m_width && !m_dirty[std::size_t(x)]) {
                m_dirty[std::size_t(x)] = true;
                grew = true;
            }
        };
        for (int x = 0; x < m_width; ++x) {
            if (!m_dirty[std::size_t(x)]) {
                continue;
            }
            for (Kind kind : {m_rowKinds[std::size_t(x)], shown[x].kind}) {
                if (kind == kLead) {
                    mark(x + 1);
                } else if (kind == kTrail) {
                    mark(x - 1);
                }
            }
        }
    }
    for (int x = 0; x < m_width; ++x) {
        std::size_t i = std::size_t(x);
        if (!m_dirty[i]) {
            continue;
        }
        if (m_rowKinds[i] == kLead) {
            emitPair(x, y);
            ++x;
            continue;
        }
        moveTo(x, y);
        setAttribute(m_rowCells[i].attr);
        m_out += singleGlyph(m_rowCells[i].ch);
        shown[i] = Shown{m_rowCells[i], kSingle};
        advance(1);
    }
}

void Renderer::emitPair(int x, int y) {
    Shown* shown = &m_shown[std::size_t(y) * std::size_t(m_width) + std::size_t(x)];
    const Cell lead = m_rowCells[std::size_t(x)];
    const Cell trail = m_rowCells[std::size_t(x) + 1];
    moveTo(x, y);
    setAttribute(lead.attr);
    const CodePage::Glyph& glyph = m_codePage.glyph(lead.ch, trail.ch);
    if (glyph.twoNarrow) {
        m_out += glyph.bytes;
        advance(2);
    } else {
        // Whether the terminal gives the character one cell or two, blanking both cells
        // first leaves them right; the cursor is then placed explicitly.
        m_out += "  ";
        shown[0] = Shown{Cell{' ', lead.attr}, kSingle};
        shown[1] = Shown{Cell{' ', lead.attr}, kSingle};
        advance(2);
        moveTo(x, y);
        m_out += glyph.bytes;
        m_columnKnown = false;
    }
    shown[0] = Shown{lead, kLead};
    shown[1] = Shown{trail, kTrail};
}

void Renderer::advance(int cells) {
    m_cursorX += cells;
    if (m_cursorX >= m_width) {
        // At the last column the terminal waits to wrap: where the cursor is depends on
        // the terminal.
        m_cursorX = m_width - 1;
        m_columnKnown = false;
    }
}

bool Renderer::sgrAllowsRewrite(std::uint16_t attr) const {
    return m_sgrKnown && colours(attr) == colours(m_sgr);
}

std::string Renderer::horizontal(int from, int to, int y) const {
    if (to == from) {
        return {};
    }
    if (to < from) {
        std::string back = csi(from - to, 'D');
        if (std::size_t(from - to) < back.size()) {
            return std::string(std::size_t(from - to), '\b');
        }
        return back;
    }
    std::string forward = csi(to - from, 'C');
    if (std::size_t(to - from) < forward.size()) {
        // Writing the cells in between again, as they are, can be shorter than the move.
        const Shown* shown = &m_shown[std::size_t(y) * std::size_t(m_width)];
        std::string same;
        for (int x = from; x < to; ++x) {
            if (shown[x].kind != kSingle || !sgrAllowsRewrite(shown[x].cell.attr)) {
                return forward;
            }
            same += singleGlyph(shown[x].cell.ch);
        }
        return same;
    }
    return forward;
}

void Renderer::moveTo(int x, int y) {
    if (m_rowKnown && m_columnKnown && m_cursorX == x && m_cursorY == y) {
        return;
    }
    std::string best = cursorPosition(x, y);
    auto consider = [&best](std::string candidate) {
        if (candidate.size() < best.size()) {
            best = std::move(candidate);
        }
    };
    if (m_rowKnown) {
        int dy = y - m_cursorY;
        std::string vertical = dy == 0 ? std::string() : dy > 0 ? csi(dy, 'B') : csi(-dy, 'A');
        if (m_columnKnown) {
            consider(vertical + horizontal(m_cursorX, x, y));
        }
        if (m_options.carriageReturnWorks) {
            consider("\r" + vertical + horizontal(0, x, y));
        }
        consider(vertical + csi(x + 1, 'G'));
        if (m_options.newlineReturns && dy > 0 && std::size_t(dy) < best.size()) {
            consider(std::string(std::size_t(dy), '\n') + horizontal(0, x, y));
        }
    }
    m_out += best;
    m_cursorX = x;
    m_cursorY = y;
    m_rowKnown = true;
    m_columnKnown = true;
}

void Renderer::setAttribute(std::uint16_t attr) {
    unsigned to = colours(attr);
    if (m_sgrKnown && to == colours(m_sgr)) {
        m_sgr = attr;
        return;
    }
    if (to == kDefault) {
        m_out += "\x1b[m";
    } else {
        std::string fg = std::to_string(foregroundCode(to));
        std::string bg = std::to_string(backgroundCode(to));
        unsigned from = colours(m_sgr);
        if (!m_sgrKnown) {
            m_out += "\x1b[0;" + fg + ";" + bg + "m";
        } else if (from == kDefault) {
            // Both colours explicitly: the terminal's default background need not be black.
            m_out += "\x1b[" + fg + ";" + bg + "m";
        } else {
            std::string params;
            if (foregroundCode(from) != foregroundCode(to)) {
                params = fg;
            }
            if (backgroundCode(from) != backgroundCode(to)) {
                params += (params.empty() ? "" : ";") + bg;
            }
            m_out += "\x1b[" + params + "m";
        }
    }
    m_sgr = attr;
    m_sgrKnown = true;
}

}  // namespace platform
