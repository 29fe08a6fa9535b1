// The terminal's colours: each attribute's rendition, and the changes between renditions.
#include "posix/pen.h"

#include <cctype>
#include <vector>

namespace platform {

namespace {

// Whether text[at] starts a plain SGR sequence, ESC [ digits and semicolons m; its end and
// its parameters when it does.
bool plainSgrAt(const std::string& text, std::size_t at, std::size_t& end, std::string& params) {
    if (text.compare(at, 2, "\x1b[") != 0) {
        return false;
    }
    std::size_t i = at + 2;
    while (i < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ';')) {
        ++i;
    }
    if (i >= text.size() || text[i] != 'm') {
        return false;
    }
    params = text.substr(at + 2, i - at - 2);
    end = i + 1;
    return true;
}

Rendition renditionFor(const TerminalCapabilities& t, std::uint16_t attr) {
    const unsigned fg = attr & 0xFu;
    const unsigned bg = (attr >> 4) & 0xFu;
    const bool bright = (fg & 8u) != 0;
    Rendition r;
    // Grey and white are the terminal's own foreground.
    if (t.colours > 0 && (fg & 7u) != 7u) {
        r.fg = swappedRedAndBlue(int(fg & 7u)) + (bright && t.colours >= 16 ? 8 : 0);
    }
    // White, and the bright colours where the terminal has none of its own, in bold.
    r.bold = bright && (r.fg < 0 || t.colours < 16);
    // Black is the terminal's own background.
    if (t.colours > 0 && t.background && bg != 0) {
        r.bg = swappedRedAndBlue(int(bg & 7u)) + ((bg & 8u) && t.colours >= 16 ? 8 : 0);
    }
    if (t.bold.empty() || (!t.boldWithColours && (r.fg >= 0 || r.bg >= 0))) {
        r.bold = false;
    }
    return r;
}

// The reset without what it does to the character sets (ESC ( B puts ASCII in G0, SI shifts
// G0 in): nothing the renderer sends changes them, so once a repaint has sent the whole
// reset, SGR 0 alone is all a reset needs. A reset that is more than that is kept whole.
std::string plainReset(const std::string& reset) {
    std::string plain = reset;
    for (const std::string part : {"\x1b(B", "\x0f"}) {
        for (std::size_t at; (at = plain.find(part)) != std::string::npos;) {
            plain.erase(at, part.size());
        }
    }
    return plain == "\x1b[m" || plain == "\x1b[0m" ? plain : reset;
}

// A rendition as a number from 0 to 577 (colours from -1 to 15, bold or not).
std::uint32_t numberOf(const Rendition& r) {
    return std::uint32_t(r.fg + 1) + 17u * std::uint32_t(r.bg + 1) + (r.bold ? 289u : 0u);
}
constexpr std::uint32_t kUnknownPen = 578;

}  // namespace

std::string mergedSgr(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = 0;
        std::string params;
        if (!plainSgrAt(text, i, end, params)) {
            out += text[i++];
            continue;
        }
        std::vector<std::string> run{params};
        for (i = end; plainSgrAt(text, i, end, params); i = end) {
            run.push_back(params);
        }
        if (run.size() == 1) {
            out += "\x1b[" + run[0] + "m";
            continue;
        }
        std::string joined;
        for (const std::string& p : run) {
            joined += (joined.empty() ? "" : ";") + (p.empty() ? std::string("0") : p);
        }
        out += "\x1b[" + joined + "m";
    }
    return out;
}

Renditions::Renditions(const TerminalCapabilities& terminal) {
    for (unsigned attr = 0; attr < m_renditions.size(); ++attr) {
        m_renditions[attr] = renditionFor(terminal, static_cast<std::uint16_t>(attr));
    }
}

PenChanges::PenChanges(const TerminalCapabilities& terminal)
    : m_bold(terminal.bold),
      m_defaultColours(terminal.defaultColours),
      m_reset(plainReset(terminal.reset)) {
    for (int colour = 0; colour < 16 && terminal.colours > 0; ++colour) {
        if (terminal.foreground) {
            m_foreground[std::size_t(colour)] = terminal.foreground(colour);
        }
        if (terminal.background) {
            m_background[std::size_t(colour)] = terminal.background(colour);
        }
    }
}

const std::string& PenChanges::change(const Pen& from, const Rendition& to) const {
    const std::uint32_t key =
        (from.known ? numberOf(from.look) : kUnknownPen) * (kUnknownPen + 1) + numberOf(to);
    auto found = m_changes.find(key);
    if (found == m_changes.end()) {
        found = m_changes.emplace(key, shortest(from, to)).first;
    }
    return found->second;
}

std::string PenChanges::shortest(const Pen& from, const Rendition& to) const {
    std::string best;
    bool found = false;
    auto consider = [&](const std::string& candidate) {
        std::string merged = mergedSgr(candidate);
        if (!found || merged.size() < best.size()) {
            best = merged;
            found = true;
        }
    };
    auto colours = [&](Rendition now) {
        std::string s;
        if (to.bold && !now.bold) {
            s += m_bold;
        }
        if (to.fg != now.fg) {
            s += m_foreground[std::size_t(to.fg)];
        }
        if (to.bg != now.bg) {
            s += m_background[std::size_t(to.bg)];
        }
        return s;
    };
    // From the terminal's defaults.
    if (!m_reset.empty()) {
        consider(m_reset + colours(Rendition()));
    }
    // From what is in force, where no bold has to be turned off.
    const Rendition& pen = from.look;
    if (!m_defaultColours.empty() && (from.known ? !pen.bold || to.bold : m_bold.empty())) {
        Rendition now = from.known ? pen : Rendition();
        std::string s;
        if (!from.known || (to.fg < 0 && now.fg >= 0) || (to.bg < 0 && now.bg >= 0)) {
            s = m_defaultColours;
            now.fg = -1;
            now.bg = -1;
        }
        consider(s + colours(now));
    } else if (from.known && (!pen.bold || to.bold) && (to.fg >= 0 || pen.fg < 0) &&
               (to.bg >= 0 || pen.bg < 0)) {
        consider(colours(pen));
    }
    return best;
}

}  // namespace platform
