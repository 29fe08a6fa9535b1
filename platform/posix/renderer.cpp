// The screen buffer shown on a terminal: the difference from what it shows, in its own sequences.
#include "posix/renderer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform {

namespace {

constexpr std::uint16_t kDefault = ScreenBuffer::kStartingAttribute;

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

// Plain SGR sequences that follow each other straight away, merged into one: the terminal
// applies the parameters in their order either way. An empty parameter list means 0.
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

// What a single cell shows: printable ASCII as it is, anything else (control bytes, a byte
// of a two-byte character that has no partner) as a question mark.
char singleGlyph(unsigned char ch) {
    return ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
}

}  // namespace

const std::string& Renderer::Sequence::operator()(int first, int second) const {
    // The numbers are counts and positions in the window: small and not negative.
    const std::size_t a = std::size_t(std::max(first, 0));
    const std::size_t b = std::size_t(std::max(second, 0));
    if (a >= m_formatted.size()) {
        m_formatted.resize(a + 1);
    }
    std::vector<std::string>& row = m_formatted[a];
    if (b >= row.size()) {
        row.resize(b + 1);
    }
    if (row[b].empty()) {
        row[b] = m_format(first, second);
    }
    return row[b];
}

namespace {

// Whether a cursor address is ANSI's, ESC [ row ; column H, both counted from 1.
bool isAnsiCursorAddress(const std::function<std::string(int, int)>& address) {
    if (!address) {
        return false;
    }
    for (const auto& [row, column] : {std::pair{0, 0}, std::pair{4, 9}, std::pair{23, 79}}) {
        if (address(row, column) !=
            "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H") {
            return false;
        }
    }
    return true;
}

// ANSI's cursor address with the parameters that are 1, the default, left out: ESC [ 24 H
// for row 24, column 1; ESC [ ; 16 H for row 1, column 16.
std::string ansiCursorAddress(int row, int column) {
    return "\x1b[" + (row > 0 ? std::to_string(row + 1) : std::string()) +
           (column > 0 ? ";" + std::to_string(column + 1) : std::string()) + "H";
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

// A capability of one number as a sequence of two (the second unused).
std::function<std::string(int, int)> ofOne(std::function<std::string(int)> format) {
    if (!format) {
        return {};
    }
    return [format = std::move(format)](int first, int) { return format(first); };
}

}  // namespace

Renderer::Renderer(Options options)
    : m_options(std::move(options)), m_codePage(m_options.charset, m_options.profile.standIns) {
    const TerminalCapabilities& t = m_options.terminal;
    m_sequences.cursorAddress = Sequence(t.cursorAddress);
    m_sequences.columnAddress = Sequence(ofOne(t.columnAddress));
    m_sequences.rowAddress = Sequence(ofOne(t.rowAddress));
    m_sequences.left = Sequence(ofOne(t.left));
    m_sequences.right = Sequence(ofOne(t.right));
    m_sequences.up = Sequence(ofOne(t.up));
    m_sequences.down = Sequence(ofOne(t.down));
    m_sequences.erase = Sequence(ofOne(t.erase));
    if (isAnsiCursorAddress(t.cursorAddress)) {
        m_sequences.cursorAddress = Sequence(ansiCursorAddress);
    }
    m_sequences.reset = plainReset(t.reset);
    for (int colour = 0; colour < 16 && t.colours > 0; ++colour) {
        if (t.foreground) {
            m_sequences.foreground[std::size_t(colour)] = t.foreground(colour);
        }
        if (t.background) {
            m_sequences.background[std::size_t(colour)] = t.background(colour);
        }
    }
    for (unsigned attr = 0; attr < m_renditions.size(); ++attr) {
        m_renditions[attr] = renditionFor(static_cast<std::uint16_t>(attr));
    }
    setWindow(m_width, m_height);
}

void Renderer::setWindow(int width, int height) {
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    m_repaint = true;
}

void Renderer::invalidate() {
    m_repaint = true;
}

void Renderer::lostTrack() {
    m_repaint = true;
    m_penKnown = false;
    m_rowKnown = false;
    m_columnKnown = false;
    m_saved.valid = false;
}

namespace {

// The words wrapped into lines of at most `width` characters; a word is never split.
std::vector<std::string> wrap(const NoteWords& words, int width) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty() && line.size() + 1 + word.size() > std::size_t(width)) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> Renderer::noteLines() const {
    // The note as it fits the window: its first form that does; in a window too small even
    // for the last, the last cut to the window.
    const auto& note = m_options.profile.smallWindowNote;
    std::vector<std::string> lines;
    for (const NoteWords& words : note ? note(m_width, m_height) : std::vector<NoteWords>()) {
        lines = wrap(words, m_width);
        bool fits = lines.size() <= std::size_t(m_height);
        for (const std::string& line : lines) {
            fits = fits && line.size() <= std::size_t(m_width);
        }
        if (fits) {
            return lines;
        }
    }
    if (lines.size() > std::size_t(m_height)) {
        lines.resize(std::size_t(m_height));
    }
    return lines;
}

int Renderer::rowBelowPicture(Cursor cursor) const {
    return cursor == Cursor::BelowThePicture && !m_shown.empty() ? lowestShownRow() + 1 : -1;
}

std::string Renderer::leaveSequence(Cursor cursor) const {
    return leaveSequenceTo(rowBelowPicture(cursor));
}

std::string Renderer::leaveSequenceTo(int row) const {
    const TerminalCapabilities& t = m_options.terminal;
    std::string out = t.reset;
    if (row >= 0) {
        if (row >= m_height) {
            // Below the last row: the picture moves up one row to make room.
            out += m_sequences.cursorAddress(m_height - 1, 0);
            out += t.scrollForward.empty() ? std::string("\n") : t.scrollForward;
        } else {
            out += m_sequences.cursorAddress(row, 0);
        }
    }
    return out + t.cursorVisible;
}

std::string Renderer::leave(Cursor cursor) {
    const int row = rowBelowPicture(cursor);
    std::string out = leaveSequenceTo(row);
    // Whatever runs next may save the cursor elsewhere.
    m_saved.valid = false;
    m_pen = Rendition();
    m_penAttr = kDefault;
    m_penKnown = !m_options.terminal.reset.empty();
    if (row >= 0) {
        if (row >= m_height) {
            // What the terminal shows has moved.
            m_repaint = true;
        }
        m_cursorX = 0;
        m_cursorY = std::min(row, m_height - 1);
        m_rowKnown = true;
        m_columnKnown = true;
    }
    return out;
}

bool Renderer::rowShowsAnything(int y, int end) const {
    const Shown* row = &m_shown[std::size_t(y) * std::size_t(m_shownWidth)];
    for (int x = 0; x < std::min(end, m_shownWidth); ++x) {
        if (!isBlank(row[x]) || renditionOf(row[x].cell.attr).bg >= 0) {
            return true;
        }
    }
    return false;
}

int Renderer::lowestShownRow() const {
    for (int y = m_shownHeight - 1; y >= 0; --y) {
        if (m_rowShows[std::size_t(y)]) {
            return y;
        }
    }
    return -1;
}

std::string Renderer::render(const ScreenBuffer& screen) {
    if (m_rendered && !m_repaint && &screen == m_screen && screen.version() == m_version) {
        return {};
    }
    m_out.clear();
    // Only the rows the buffer stamped since the last render have changed, unless the
    // terminal is painted afresh or shows another buffer, or this one changed its size.
    const bool everyRow = m_repaint || !m_rendered || &screen != m_screen ||
                          screen.width() != m_screenWidth || screen.height() != m_screenHeight;
    const std::uint64_t since = m_version;
    m_screen = &screen;
    m_screenWidth = screen.width();
    m_screenHeight = screen.height();
    m_version = screen.version();
    bool small = !windowLargeEnough();
    if (m_repaint) {
        m_note.clear();
        if (small) {
            m_note = noteLines();
        }
        clearAll();
        m_repaint = false;
    }
    // The rows of the last render go back to the spares, their room kept for this one.
    for (RowWork& row : m_work) {
        m_spareRows.push_back(std::move(row));
    }
    m_work.clear();
    // A small window shows its note, which changes only with the window.
    if (everyRow || !small) {
        for (int y = 0; y < m_height; ++y) {
            if (!everyRow && !(y < m_screenHeight && screen.rowVersion(y) > since)) {
                continue;
            }
            if (m_spareRows.empty()) {
                m_work.emplace_back();
            } else {
                m_work.push_back(std::move(m_spareRows.back()));
                m_spareRows.pop_back();
            }
            // Of a row changed since, only as far as it was ever written can differ (and
            // the cell after, where a two-byte character shown before may end).
            RowWork& row = m_work.back();
            row.y = y;
            row.end = everyRow ? m_width : std::min(m_width, screen.rowReach(y) + 1);
            composeRow(screen, row);
            // A row written with what the terminal shows already needs nothing.
            if (!markChanges(row)) {
                m_spareRows.push_back(std::move(row));
                m_work.pop_back();
            }
        }
    }
    emitRows();
    for (const RowWork& row : m_work) {
        m_rowShows[std::size_t(row.y)] = rowShowsAnything(row.y, row.end);
    }
    if (small) {
        park(0, std::min(static_cast<int>(m_note.size()), m_height - 1));
    } else {
        park(std::clamp(screen.cursorX(), 0, m_width - 1),
             std::clamp(screen.cursorY(), 0, m_height - 1));
    }
    m_rendered = true;
    return m_out;
}

Renderer::State Renderer::state() const {
    State saved;
    saved.outSize = m_out.size();
    saved.cursorX = m_cursorX;
    saved.cursorY = m_cursorY;
    saved.rowKnown = m_rowKnown;
    saved.columnKnown = m_columnKnown;
    saved.pen = m_pen;
    saved.penAttr = m_penAttr;
    saved.penKnown = m_penKnown;
    // Of each row, what a render changes: from its first change to its last.
    for (const RowWork& row : m_work) {
        const auto cells = m_shown.begin() + std::ptrdiff_t(row.y) * m_width;
        saved.shown.insert(saved.shown.end(), cells + row.first, cells + row.last + 1);
    }
    return saved;
}

void Renderer::restore(const State& saved) {
    m_out.resize(saved.outSize);
    m_cursorX = saved.cursorX;
    m_cursorY = saved.cursorY;
    m_rowKnown = saved.rowKnown;
    m_columnKnown = saved.columnKnown;
    m_pen = saved.pen;
    m_penAttr = saved.penAttr;
    m_penKnown = saved.penKnown;
    auto from = saved.shown.begin();
    for (const RowWork& row : m_work) {
        const std::ptrdiff_t cells = row.last + 1 - row.first;
        std::copy_n(from, cells, m_shown.begin() + std::ptrdiff_t(row.y) * m_width + row.first);
        from += cells;
    }
}

std::size_t Renderer::costOfEnding(const Rendition& pen, const State& reference) const {
    // Ending in other colours than the reference left in force costs the next render a
    // change.
    return !reference.penKnown || pen == reference.pen ? 0 : penChange(reference.pen).size();
}

void Renderer::emitRows() {
    const Pass everything{nullptr, true};
    if (m_work.size() < 2) {
        emitByRows(everything);
        return;
    }
    // The colours of the changed cells (a blank takes any): with two or more, the rows may
    // go out one colour at a time, for fewer colour changes and more moves.
    std::vector<Rendition> colours;
    for (const RowWork& row : m_work) {
        for (int x = row.first; x <= row.last; ++x) {
            const Cell& cell = row.cells[std::size_t(x)];
            if (row.dirty[std::size_t(x)] && row.kinds[std::size_t(x)] != kTrail &&
                singleGlyph(cell.ch) != ' ' &&
                std::find(colours.begin(), colours.end(), renditionOf(cell.attr)) ==
                    colours.end()) {
                colours.push_back(renditionOf(cell.attr));
            }
        }
    }
    const State before = state();
    // Everything at once: the shorter of row after row and column after column.
    emitPass(everything);
    if (colours.size() < 2) {
        return;
    }
    const State afterAll = state();
    std::string best = m_out.substr(before.outSize);
    State bestState = afterAll;
    // One colour at a time, in two orders: the one in force first, with the blanks, and the
    // one left in force by everything at once last; or that one last whatever comes first.
    auto last = [&](std::vector<Rendition> order, std::size_t from) {
        auto at = std::find(order.begin() + std::ptrdiff_t(from), order.end(), afterAll.pen);
        if (afterAll.penKnown && at != order.end()) {
            std::rotate(at, at + 1, order.end());
        }
        return order;
    };
    std::vector<Rendition> inForceFirst = colours;
    auto inForce = std::find(inForceFirst.begin(), inForceFirst.end(), before.pen);
    if (before.penKnown && inForce != inForceFirst.end()) {
        std::rotate(inForceFirst.begin(), inForce, inForce + 1);
    }
    std::vector<std::vector<Rendition>> orders = {last(inForceFirst, 1)};
    if (orders.back().back() != afterAll.pen) {
        orders.push_back(last(colours, 0));
    }
    for (const std::vector<Rendition>& order : orders) {
        restore(before);
        for (std::size_t k = 0; k < order.size(); ++k) {
            emitPass(Pass{&order[k], k == 0});
        }
        if (m_out.size() - before.outSize + costOfEnding(m_pen, afterAll) <
            best.size() + costOfEnding(bestState.pen, afterAll)) {
            best = m_out.substr(before.outSize);
            bestState = state();
        }
    }
    restore(before);
    m_out += best;
    restore(bestState);
}

void Renderer::emitPass(const Pass& pass) {
    if (m_work.size() < 2) {
        emitByRows(pass);
        return;
    }
    const State before = state();
    emitByRows(pass);
    const State byRows = state();
    const std::string rowBytes = m_out.substr(before.outSize);
    restore(before);
    emitNearestFirst(pass);
    if (m_out.size() - before.outSize + costOfEnding(m_pen, byRows) >= rowBytes.size()) {
        restore(before);
        m_out += rowBytes;
        restore(byRows);
    }
}

void Renderer::emitByRows(const Pass& pass) {
    for (RowWork& row : m_work) {
        Run run;
        for (int x = row.first; nextRun(row, x, pass, run); x = run.x + run.cells) {
            emitRun(row, run, pass);
        }
    }
}

void Renderer::emitNearestFirst(const Pass& pass) {
    for (std::size_t k = 0; k < m_work.size(); ++k) {
        m_workIndex[std::size_t(m_work[k].y)] = int(k);
    }
    auto rowAt = [&](int y) -> RowWork* {
        const int k = y >= 0 && y < m_height ? m_workIndex[std::size_t(y)] : -1;
        return k < 0 ? nullptr : &m_work[std::size_t(k)];
    };
    std::size_t first = 0;  // no row before it has anything left to write
    for (;;) {
        // The first write left in reading order, and those that may be reached more
        // cheaply: the next along the cursor's row, the one nearest its column on the row
        // below. The cheapest to reach goes next.
        Run run;
        while (first < m_work.size() && !nextRun(m_work[first], m_work[first].first, pass, run)) {
            ++first;
        }
        if (first == m_work.size()) {
            break;
        }
        RowWork* here = m_rowKnown ? rowAt(m_cursorY) : nullptr;
        Run along;
        if (here != nullptr && m_columnKnown && nextRun(*here, m_cursorX, pass, along) &&
            along.x == m_cursorX) {
            // Right where the cursor is: nothing is cheaper.
            emitRun(*here, along, pass);
            continue;
        }
        RowWork* bestRow = &m_work[first];
        Run best = run;
        std::size_t bestCost = motion(run.x, bestRow->y, nullptr);
        auto consider = [&](RowWork& row, const Run& candidate) {
            const std::size_t cost = motion(candidate.x, row.y, nullptr);
            if (cost < bestCost) {
                bestCost = cost;
                best = candidate;
                bestRow = &row;
            }
        };
        if (here != nullptr && m_columnKnown && nextRun(*here, m_cursorX, pass, run)) {
            consider(*here, run);
        }
        if (RowWork* next = m_rowKnown && m_columnKnown ? rowAt(m_cursorY + 1) : nullptr) {
            Run nearest;
            bool found = false;
            for (int x = next->first; nextRun(*next, x, pass, run); x = run.x + run.cells) {
                if (!found || std::abs(run.x - m_cursorX) < std::abs(nearest.x - m_cursorX)) {
                    nearest = run;
                    found = true;
                }
            }
            if (found) {
                // From the start of the stretch of writes it is part of, which may spare
                // a way back to it later.
                int start = nearest.x;
                while (start > 0 && due(*next, start - 1, pass)) {
                    --start;
                }
                if (start != nearest.x) {
                    nextRun(*next, start, pass, nearest);
                }
                consider(*next, nearest);
            }
        }
        emitRun(*bestRow, best, pass);
    }
    for (const RowWork& row : m_work) {
        m_workIndex[std::size_t(row.y)] = -1;
    }
}

void Renderer::clearAll() {
    const TerminalCapabilities& t = m_options.terminal;
    // The whole reset, where it also puts the character sets right: whatever ran before
    // may have left them changed, and nothing after changes them. The erase takes the
    // background in force, which is then the terminal's default.
    if (t.reset != m_sequences.reset) {
        m_out += t.reset;
        m_pen = Rendition();
        m_penAttr = kDefault;
        m_penKnown = true;
    }
    setAttribute(kDefault);
    // What the terminal had saved of the cursor is from before.
    m_saved.valid = false;
    bool erased = true;
    if (!t.clear.empty()) {
        m_out += t.clear;
    } else if (!t.clearToEnd.empty()) {
        m_out += m_sequences.cursorAddress(0, 0) + t.clearToEnd;
    } else {
        // Nothing erases: every cell is written.
        m_out += m_sequences.cursorAddress(0, 0);
        erased = false;
    }
    m_cursorX = 0;
    m_cursorY = 0;
    m_rowKnown = true;
    m_columnKnown = true;
    m_shownWidth = m_width;
    m_shownHeight = m_height;
    m_workIndex.assign(static_cast<std::size_t>(m_height), -1);
    m_shown.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height),
                   Shown{Cell{' ', kDefault}, kSingle, erased});
    m_rowShows.assign(static_cast<std::size_t>(m_height), !erased);
}

void Renderer::composeRow(const ScreenBuffer& screen, RowWork& row) {
    const int y = row.y;
    row.cells.resize(std::size_t(m_width));
    row.kinds.resize(std::size_t(m_width));
    row.dirty.resize(std::size_t(m_width));
    const Cell blank{' ', kDefault};
    const int end = row.end;
    if (!windowLargeEnough()) {
        const std::string* line =
            std::size_t(y) < m_note.size() ? &m_note[std::size_t(y)] : nullptr;
        for (int x = 0; x < end; ++x) {
            row.cells[std::size_t(x)] = blank;
            if (line != nullptr && std::size_t(x) < line->size()) {
                row.cells[std::size_t(x)].ch = static_cast<unsigned char>((*line)[std::size_t(x)]);
            }
            row.kinds[std::size_t(x)] = kSingle;
        }
        return;
    }
    const int fromBuffer = y < screen.height() ? std::min(end, screen.width()) : 0;
    if (fromBuffer > 0) {
        std::copy_n(screen.row(y), fromBuffer, row.cells.begin());
    }
    std::fill(row.cells.begin() + fromBuffer, row.cells.begin() + end, blank);
    // Two-byte characters pair up from the left, as the console reads them.
    for (int x = 0; x < end; ++x) {
        if (x + 1 < end && isLeadByte(row.cells[std::size_t(x)].ch) &&
            isTrailByte(row.cells[std::size_t(x) + 1].ch)) {
            row.kinds[std::size_t(x)] = kLead;
            row.kinds[std::size_t(x) + 1] = kTrail;
            ++x;
        } else {
            row.kinds[std::size_t(x)] = kSingle;
        }
    }
}

bool Renderer::looksAlike(const Shown& shown, const Cell& want, Kind kind) const {
    if (!shown.known || shown.kind != kind) {
        return false;
    }
    if (kind != kSingle) {
        // A two-byte character is the pair of bytes it is.
        return shown.cell == want;
    }
    const char glyph = singleGlyph(want.ch);
    if (singleGlyph(shown.cell.ch) != glyph) {
        return false;
    }
    const Rendition& now = renditionOf(shown.cell.attr);
    const Rendition& wanted = renditionOf(want.attr);
    // Of a blank only the background shows.
    return glyph == ' ' ? now.bg == wanted.bg : now == wanted;
}

std::uint16_t Renderer::attributeFor(const Cell& cell, const Cell* next) const {
    if (singleGlyph(cell.ch) != ' ') {
        return cell.attr;
    }
    const int background = renditionOf(cell.attr).bg;
    // The colours the next cell to write on the row needs, taken now, may let the cells in
    // between be written again rather than moved over.
    if (next != nullptr && singleGlyph(next->ch) != ' ' &&
        renditionOf(next->attr).bg == background) {
        return next->attr;
    }
    if (m_penKnown && m_pen.bg == background) {
        return m_penAttr;
    }
    return cell.attr;
}

bool Renderer::inPass(const Cell& cell, const Pass& pass) const {
    if (singleGlyph(cell.ch) == ' ') {
        return pass.blanks;
    }
    return !pass.only || renditionOf(cell.attr) == *pass.only;
}

bool Renderer::markChanges(RowWork& row) {
    const Shown* shown = &m_shown[std::size_t(row.y) * std::size_t(m_width)];
    row.first = row.end;
    row.last = -1;
    for (int x = 0; x < row.end; ++x) {
        std::size_t i = std::size_t(x);
        // The same cell is alike without more ado.
        row.dirty[i] =
            !(shown[i].known && shown[i].kind == row.kinds[i] && shown[i].cell == row.cells[i]) &&
            !looksAlike(shown[i], row.cells[i], row.kinds[i]);
        if (row.dirty[i]) {
            row.first = std::min(row.first, x);
            row.last = x;
        }
    }
    if (row.last < 0) {
        return false;
    }
    // A two-byte character is drawn whole: when either of its cells changes, or a cell of
    // one the terminal shows now, both cells are drawn again.
    for (bool grew = true; grew;) {
        grew = false;
        auto mark = [&](int x) {
            if (x >= 0 && x < row.end && !row.dirty[std::size_t(x)]) {
                row.dirty[std::size_t(x)] = true;
                grew = true;
            }
        };
        for (int x = row.first; x <= row.last; ++x) {
            if (!row.dirty[std::size_t(x)]) {
                continue;
            }
            for (Kind kind : {row.kinds[std::size_t(x)], shown[x].kind}) {
                if (kind == kLead) {
                    mark(x + 1);
                } else if (kind == kTrail) {
                    mark(x - 1);
                }
            }
        }
    }
    // The pairs may have reached a cell further out.
    row.first = std::max(0, row.first - 1);
    row.last = std::min(row.end - 1, row.last + 1);
    while (!row.dirty[std::size_t(row.first)]) {
        ++row.first;
    }
    while (!row.dirty[std::size_t(row.last)]) {
        --row.last;
    }
    return true;
}

bool Renderer::due(const RowWork& row, int x, const Pass& pass) const {
    const std::size_t i = std::size_t(x);
    const Shown& shown = m_shown[std::size_t(row.y) * std::size_t(m_width) + i];
    // Changed, not made right since (by an erase further left), of this pass, and a cell
    // that can be written.
    return row.dirty[i] && row.kinds[i] == kSingle && !looksAlike(shown, row.cells[i], kSingle) &&
           inPass(row.cells[i], pass) && !writingScrolls(x, row.y);
}

bool Renderer::nextRun(const RowWork& row, int from, const Pass& pass, Run& run) const {
    for (int x = std::max(from, row.first); x <= row.last; ++x) {
        const std::size_t i = std::size_t(x);
        if (!row.dirty[i]) {
            continue;
        }
        if (row.kinds[i] == kLead) {
            // A two-byte character is drawn in its first byte's colours, unless it is
            // there already.
            const Shown* shown = &m_shown[std::size_t(row.y) * std::size_t(m_width) + i];
            const bool there = looksAlike(shown[0], row.cells[i], kLead) &&
                               looksAlike(shown[1], row.cells[i + 1], kTrail);
            if (!there && inPass(Cell{'x', row.cells[i].attr}, pass) &&
                !writingScrolls(x + 1, row.y)) {
                run = Run{x, 2, ' ', row.cells[i].attr, true};
                return true;
            }
            ++x;
            continue;
        }
        if (!due(row, x, pass)) {
            continue;
        }
        // The changed cells from here that can be written alike.
        run = Run{x, 1, singleGlyph(row.cells[i].ch), row.cells[i].attr, false};
        const Rendition& look = renditionOf(run.attr);
        for (int next = x + 1; next <= row.last && due(row, next, pass); ++next) {
            const Cell& cell = row.cells[std::size_t(next)];
            const Rendition& other = renditionOf(cell.attr);
            if (singleGlyph(cell.ch) != run.glyph ||
                (run.glyph == ' ' ? other.bg != look.bg : other != look)) {
                break;
            }
            ++run.cells;
        }
        return true;
    }
    return false;
}

void Renderer::emitRun(RowWork& row, const Run& run, const Pass& pass) {
    if (run.pair) {
        emitPair(row, run.x);
        return;
    }
    const TerminalCapabilities& t = m_options.terminal;
    const int y = row.y;
    Shown* shown = &m_shown[std::size_t(y) * std::size_t(m_width)];
    // The next cell to write on the row, for what comes after the run.
    int nextX = -1;
    for (int x = run.x + run.cells; x <= row.last && nextX < 0; ++x) {
        if (due(row, x, pass)) {
            nextX = x;
        }
    }
    moveTo(run.x, y);
    const bool blank = run.glyph == ' ';
    const std::uint16_t attr = attributeFor(Cell{static_cast<unsigned char>(run.glyph), run.attr},
                                            nextX >= 0 ? &row.cells[std::size_t(nextX)] : nullptr);
    // Written out. Colours the next cell needs anyway are no cost of this run.
    const bool forTheNext = nextX >= 0 && attr == row.cells[std::size_t(nextX)].attr;
    const std::string pen = (m_penKnown && renditionOf(attr) == m_pen) || forTheNext
                                ? std::string()
                                : penChange(renditionOf(attr));
    const std::string written(std::size_t(run.cells), run.glyph);
    // Erased, for blanks in the default background: the cells after the cursor to the end
    // of the row, or a count of them; the cursor stays, so what it costs to go on from
    // there counts too.
    std::string erased;
    int erasedCells = 0;
    std::string erasePen;
    if (blank && renditionOf(run.attr).bg < 0) {
        // Erased cells take the background in force on some terminals (and on others
        // that don't say so): it must be the default one.
        erasePen = m_penKnown && m_pen.bg < 0 ? std::string() : penChange(renditionOf(kDefault));
        // (Past the row's end the terminal shows blanks, as the buffer has them.)
        bool toTheEnd = !t.clearToEndOfLine.empty();
        for (int x = run.x + run.cells; x < row.end && toTheEnd; ++x) {
            const std::size_t k = std::size_t(x);
            toTheEnd = row.kinds[k] == kSingle && singleGlyph(row.cells[k].ch) == ' ' &&
                       renditionOf(row.cells[k].attr).bg < 0 && (isBlank(shown[x]) || row.dirty[k]);
        }
        if (toTheEnd) {
            // Nothing is left to change in the row after it.
            erased = t.clearToEndOfLine;
            erasedCells = m_width - run.x;
            nextX = -1;
        } else if (m_sequences.erase) {
            erased = m_sequences.erase(run.cells);
            erasedCells = run.cells;
        }
        if (!erased.empty() && nextX >= 0) {
            // The way on to the next change from where the cursor stays, against from the
            // end of the run.
            std::string fromHere, fromEnd;
            const std::size_t stay =
                horizontal(run.x, nextX, y, fromHere) ? fromHere.size() : motion(nextX, y, nullptr);
            const std::size_t end = horizontal(run.x + run.cells, nextX, y, fromEnd)
                                        ? fromEnd.size()
                                        : motion(nextX, y, nullptr);
            if (erasePen.size() + erased.size() + stay >= pen.size() + written.size() + end) {
                erased.clear();
            }
        } else if (erasePen.size() + erased.size() >= pen.size() + written.size()) {
            erased.clear();
        }
    }
    if (!erased.empty()) {
        if (!erasePen.empty()) {
            setAttribute(kDefault);
        }
        m_out += erased;
        // Past the row's last change the terminal showed blanks in the default background
        // already (or the end was not erased).
        for (int x = run.x; x < run.x + erasedCells && x <= row.last; ++x) {
            shown[x] = Shown{Cell{' ', kDefault}, kSingle};
        }
        // Erasing leaves the cursor where it is, and puts an end to a wrap it waited for.
        return;
    }
    setAttribute(attr);
    m_out += written;
    for (int x = run.x; x < run.x + run.cells; ++x) {
        shown[x] = Shown{Cell{static_cast<unsigned char>(run.glyph), attr}, kSingle};
    }
    advance(run.cells);
}

void Renderer::emitPair(const RowWork& row, int x) {
    const int y = row.y;
    Shown* shown = &m_shown[std::size_t(y) * std::size_t(m_width) + std::size_t(x)];
    const Cell lead = row.cells[std::size_t(x)];
    const Cell trail = row.cells[std::size_t(x) + 1];
    moveTo(x, y);
    const CodePage::Glyph& glyph = m_codePage.glyph(lead.ch, trail.ch);
    if (glyph.twoNarrow) {
        setAttribute(lead.attr);
        m_out += glyph.bytes;
        advance(2);
    } else {
        // Whether the terminal gives the character one cell or two, the cells must be
        // blank before it is written (or show that character already, in another colour);
        // the cursor is then placed explicitly.
        const int background = renditionOf(lead.attr).bg;
        const bool sameBackground = renditionOf(shown[0].cell.attr).bg == background &&
                                    renditionOf(shown[1].cell.attr).bg == background;
        const bool blankAlready =
            sameBackground && ((isBlank(shown[0]) && isBlank(shown[1])) ||
                               (shown[0].known && shown[0].kind == kLead &&
                                shown[0].cell.ch == lead.ch && shown[1].cell.ch == trail.ch));
        if (!blankAlready) {
            const std::uint16_t attr = attributeFor(Cell{' ', lead.attr}, &lead);
            setAttribute(attr);
            m_out += "  ";
            shown[0] = Shown{Cell{' ', attr}, kSingle};
            shown[1] = Shown{Cell{' ', attr}, kSingle};
            advance(2);
            moveTo(x, y);
        }
        setAttribute(lead.attr);
        m_out += glyph.bytes;
        m_columnKnown = false;
        if (x + 2 >= m_width) {
            // It may have reached the margin, and a terminal may have moved on to the next
            // row.
            m_rowKnown = false;
        }
    }
    shown[0] = Shown{lead, kLead};
    shown[1] = Shown{trail, kTrail};
}

void Renderer::advance(int cells) {
    m_cursorX += cells;
    if (m_cursorX >= m_width) {
        const TerminalCapabilities& t = m_options.terminal;
        if (t.autoMargins && !t.wrapWaits && m_cursorY + 1 < m_height) {
            // The terminal has moved on to the next row at once.
            m_cursorX = 0;
            ++m_cursorY;
            return;
        }
        // At the last column the terminal waits to wrap, or stays: where the cursor is
        // depends on the terminal.
        m_cursorX = m_width - 1;
        m_columnKnown = false;
    }
}

bool Renderer::writingScrolls(int x, int y) const {
    const TerminalCapabilities& t = m_options.terminal;
    return t.autoMargins && !t.wrapWaits && x == m_width - 1 && y == m_height - 1;
}

bool Renderer::sgrAllowsRewrite(std::uint16_t attr) const {
    return m_penKnown && renditionOf(attr) == m_pen;
}

bool Renderer::shorterMove(const Sequence& byCount, const std::string& one, int count,
                           std::string& out) const {
    bool found = false;
    if (byCount) {
        out = byCount(count);
        found = !out.empty();
    }
    if (!one.empty() && (!found || one.size() * std::size_t(count) < out.size())) {
        out.clear();
        for (int i = 0; i < count; ++i) {
            out += one;
        }
        found = true;
    }
    return found;
}

bool Renderer::vertical(int rows, std::string& out) const {
    const TerminalCapabilities& t = m_options.terminal;
    out.clear();
    if (rows == 0) {
        return true;
    }
    std::string one = rows > 0 ? t.down1 : t.up1;
    // A line feed that also returns the carriage is no plain move down.
    if (rows > 0 && one == "\n" && m_options.newlineReturns) {
        one.clear();
    }
    // A reverse index is a move up wherever there is a row above (the cursor is never moved
    // up from the top row).
    if (rows < 0 && !t.scrollReverse.empty() &&
        (one.empty() || t.scrollReverse.size() < one.size())) {
        one = t.scrollReverse;
    }
    return shorterMove(rows > 0 ? m_sequences.down : m_sequences.up, one, rows > 0 ? rows : -rows,
                       out);
}

bool Renderer::horizontal(int from, int to, int y, std::string& out) const {
    const TerminalCapabilities& t = m_options.terminal;
    out.clear();
    if (to == from) {
        return true;
    }
    const int count = to > from ? to - from : from - to;
    bool found = shorterMove(to > from ? m_sequences.right : m_sequences.left,
                             to > from ? t.right1 : t.left1, count, out);
    if (to > from && (!found || std::size_t(count) < out.size())) {
        // Writing the cells in between again, as they are, can be shorter than the move: a
        // blank in the colours in force, anything else in its own.
        const Shown* shown = &m_shown[std::size_t(y) * std::size_t(m_width)];
        std::string same;
        for (int x = from; x < to; ++x) {
            const bool asItIs = isBlank(shown[x])
                                    ? m_penKnown && renditionOf(shown[x].cell.attr).bg == m_pen.bg
                                    : shown[x].known && shown[x].kind == kSingle &&
                                          sgrAllowsRewrite(shown[x].cell.attr);
            if (!asItIs) {
                return found;
            }
            same += singleGlyph(shown[x].cell.ch);
        }
        out = same;
        found = true;
    }
    return found;
}

std::string Renderer::motionTo(int x, int y) const {
    std::string out;
    motion(x, y, &out);
    return out;
}

std::size_t Renderer::motion(int x, int y, std::string* out) const {
    const TerminalCapabilities& t = m_options.terminal;
    // The candidates as up to three pieces each, compared by their length; only the
    // shortest is put together.
    const std::string* best[3] = {&m_sequences.cursorAddress(y, x), nullptr, nullptr};
    std::size_t bestSize = best[0]->size();
    auto consider = [&](const std::string* a, const std::string* b, const std::string* c) {
        const std::size_t size = a->size() + (b ? b->size() : 0) + (c ? c->size() : 0);
        if (size < bestSize) {
            bestSize = size;
            best[0] = a;
            best[1] = b;
            best[2] = c;
        }
    };
    // To the row: by rows from the one the cursor is on, or by the row's address; then to
    // the column: along the row, from its start after a carriage return, or by its address.
    std::string rows;
    const std::string* toRow[2] = {nullptr, nullptr};
    if (m_rowKnown && vertical(y - m_cursorY, rows)) {
        toRow[0] = &rows;
    }
    if (m_sequences.rowAddress && !(m_rowKnown && y == m_cursorY)) {
        toRow[1] = &m_sequences.rowAddress(y);
    }
    // The ways to the column, each worked out once: along the row from the cursor, from
    // the row's start, and by the column's address.
    std::string along;
    const bool alongFound = m_columnKnown && horizontal(m_cursorX, x, y, along);
    std::string fromStart;
    const bool fromStartFound = horizontal(0, x, y, fromStart);
    const bool returns = m_options.carriageReturnWorks && !t.carriageReturn.empty();
    for (const std::string* row : toRow) {
        if (row == nullptr) {
            continue;
        }
        if (alongFound) {
            consider(row, &along, nullptr);
        }
        if (returns && fromStartFound) {
            consider(&t.carriageReturn, row, &fromStart);
        }
        if (m_sequences.columnAddress) {
            consider(row, &m_sequences.columnAddress(x), nullptr);
        }
    }
    std::string lineFeeds;
    if (m_rowKnown) {
        // With the terminal's output processing a line feed returns the carriage too.
        int dy = y - m_cursorY;
        bool lineFeedMoves = t.down1 == "\n" || t.scrollForward == "\n";
        if (m_options.newlineReturns && lineFeedMoves && dy > 0 && std::size_t(dy) < bestSize &&
            fromStartFound) {
            lineFeeds.assign(std::size_t(dy), '\n');
            consider(&lineFeeds, &fromStart, nullptr);
        }
    }
    std::string down;
    if (!t.home.empty() && t.home.size() < bestSize && fromStartFound && vertical(y, down)) {
        consider(&t.home, &down, &fromStart);
    }
    if (out != nullptr) {
        *out = *best[0];
        for (const std::string* piece : {best[1], best[2]}) {
            if (piece != nullptr) {
                *out += *piece;
            }
        }
    }
    return bestSize;
}

void Renderer::park(int x, int y) {
    const TerminalCapabilities& t = m_options.terminal;
    if (m_rowKnown && m_columnKnown && m_cursorX == x && m_cursorY == y) {
        return;
    }
    const bool saves = !t.saveCursor.empty() && !t.restoreCursor.empty();
    if (!saves || motion(x, y, nullptr) <= t.restoreCursor.size()) {
        moveTo(x, y);
        return;
    }
    // The place saved is where the program keeps its cursor (where it parks it after a
    // piece has moved): it is not given up for where the cursor stands for a render or two
    // (after the panel's lines), only for a place it keeps coming back to.
    m_elsewhere = m_saved.valid && (m_saved.x != x || m_saved.y != y)
                      ? (m_elsewhereX == x && m_elsewhereY == y ? m_elsewhere + 1 : 1)
                      : 0;
    m_elsewhereX = x;
    m_elsewhereY = y;
    if (m_elsewhere > 0 && m_elsewhere < kParksToMove) {
        moveTo(x, y);
        return;
    }
    if (m_elsewhere > 0) {
        m_saved.valid = false;
        m_elsewhere = 0;
    }
    // A restore puts back the rendition saved with the place, and the next render starts
    // from that. Mostly that is as good as any; but where renders keep ending in the same
    // other one (a piece going down in its colours), they are better off with that one
    // saved.
    const bool otherPen =
        m_saved.valid && m_penKnown && !(m_saved.penKnown && m_saved.pen == m_pen);
    const bool sameOtherAgain = otherPen && m_parkedInOtherPen && m_parkedPen == m_pen;
    m_parkedInOtherPen = otherPen && !sameOtherAgain;
    m_parkedPen = m_pen;
    if (m_saved.valid && !sameOtherAgain) {
        m_out += t.restoreCursor;
        m_cursorX = x;
        m_cursorY = y;
        m_rowKnown = true;
        m_columnKnown = true;
        m_pen = m_saved.pen;
        m_penAttr = m_saved.penAttr;
        m_penKnown = m_saved.penKnown;
        return;
    }
    moveTo(x, y);
    m_out += t.saveCursor;
    m_saved = SavedCursor{true, x, y, m_pen, m_penAttr, m_penKnown};
}

void Renderer::moveTo(int x, int y) {
    if (m_rowKnown && m_columnKnown && m_cursorX == x && m_cursorY == y) {
        return;
    }
    m_out += motionTo(x, y);
    m_cursorX = x;
    m_cursorY = y;
    m_rowKnown = true;
    m_columnKnown = true;
}

Renderer::Rendition Renderer::renditionFor(std::uint16_t attr) const {
    const TerminalCapabilities& t = m_options.terminal;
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

std::string Renderer::penChange(const Rendition& to) const {
    const TerminalCapabilities& t = m_options.terminal;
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
            s += t.bold;
        }
        if (to.fg != now.fg) {
            s += m_sequences.foreground[std::size_t(to.fg)];
        }
        if (to.bg != now.bg) {
            s += m_sequences.background[std::size_t(to.bg)];
        }
        return s;
    };
    // From the terminal's defaults.
    if (!m_sequences.reset.empty()) {
        consider(m_sequences.reset + colours(Rendition()));
    }
    // From what is in force, where no bold has to be turned off.
    if (!t.defaultColours.empty() && (m_penKnown ? !m_pen.bold || to.bold : t.bold.empty())) {
        Rendition now = m_penKnown ? m_pen : Rendition();
        std::string s;
        if (!m_penKnown || (to.fg < 0 && now.fg >= 0) || (to.bg < 0 && now.bg >= 0)) {
            s = t.defaultColours;
            now.fg = -1;
            now.bg = -1;
        }
        consider(s + colours(now));
    } else if (m_penKnown && (!m_pen.bold || to.bold) && (to.fg >= 0 || m_pen.fg < 0) &&
               (to.bg >= 0 || m_pen.bg < 0)) {
        consider(colours(m_pen));
    }
    return best;
}

void Renderer::setAttribute(std::uint16_t attr) {
    const Rendition& to = renditionOf(attr);
    if (m_penKnown && to == m_pen) {
        return;
    }
    m_out += penChange(to);
    m_pen = to;
    m_penAttr = attr;
    m_penKnown = true;
}

}  // namespace platform
