// The screen buffer shown on a terminal: the difference from what it shows, in its own sequences.
#include "posix/renderer.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::uint16_t kDefault = ScreenBuffer::kStartingAttribute;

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

Renderer::Renderer(Options options)
    : m_options(std::move(options)),
      m_codePage(m_options.charset, m_options.profile.standIns),
      m_renditions(m_options.terminal),
      m_pens(m_options.terminal),
      m_motion(m_options.terminal, m_options.newlineReturns, m_options.carriageReturnWorks,
               m_renditions),
      m_diff(m_renditions),
      m_writer(m_options.terminal, m_renditions, m_pens, m_motion, m_diff, m_codePage),
      m_order(m_writer, m_renditions, m_pens, m_motion),
      m_parking(m_options.terminal, m_motion) {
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
    m_state.pen.known = false;
    m_state.cursor.rowKnown = false;
    m_state.cursor.columnKnown = false;
    m_state.saved.valid = false;
}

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
    return cursor == Cursor::BelowThePicture && !m_picture.cells.empty() ? lowestShownRow() + 1
                                                                         : -1;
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
            out += m_motion.cursorAddress()(m_height - 1, 0);
            out += t.scrollForward.empty() ? std::string("\n") : t.scrollForward;
        } else {
            out += m_motion.cursorAddress()(row, 0);
        }
    }
    return out + t.cursorVisible;
}

std::string Renderer::leave(Cursor cursor) {
    const int row = rowBelowPicture(cursor);
    std::string out = leaveSequenceTo(row);
    // Whatever runs next may save the cursor elsewhere.
    m_state.saved.valid = false;
    m_state.pen = Pen{Rendition(), kDefault, !m_options.terminal.reset.empty()};
    if (row >= 0) {
        if (row >= m_height) {
            // What the terminal shows has moved.
            m_repaint = true;
        }
        m_state.cursor.placeAt(0, std::min(row, m_height - 1));
    }
    return out;
}

bool Renderer::rowShowsAnything(int y, int end) const {
    const Shown* row = m_picture.row(y);
    for (int x = 0; x < std::min(end, m_picture.width); ++x) {
        if (!isBlank(row[x]) || m_renditions.of(row[x].cell.attr).bg >= 0) {
            return true;
        }
    }
    return false;
}

int Renderer::lowestShownRow() const {
    for (int y = m_picture.height - 1; y >= 0; --y) {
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
    // Only the rows the buffer stamped since the last render have changed, unless the
    // terminal is painted afresh or shows another buffer, or this one changed its size.
    const bool everyRow = m_repaint || !m_rendered || &screen != m_screen ||
                          screen.width() != m_screenWidth || screen.height() != m_screenHeight;
    const std::uint64_t since = m_version;
    m_screen = &screen;
    m_screenWidth = screen.width();
    m_screenHeight = screen.height();
    m_version = screen.version();
    Emission& emission = m_emission;
    emission.bytes.clear();
    emission.state = m_state;
    const bool small = !windowLargeEnough();
    if (m_repaint) {
        m_note.clear();
        if (small) {
            m_note = noteLines();
        }
        clearAll(emission);
        m_repaint = false;
    }
    composeRows(screen, everyRow, since);
    m_writer.begin(emission, m_work, m_picture);
    m_order.write(m_work, emission);
    m_writer.commit(emission, m_work, m_picture);
    for (const RowWork& row : m_work) {
        m_rowShows[std::size_t(row.y)] = rowShowsAnything(row.y, row.end);
    }
    const int x = small ? 0 : std::clamp(screen.cursorX(), 0, m_width - 1);
    const int y = small ? std::min(static_cast<int>(m_note.size()), m_height - 1)
                        : std::clamp(screen.cursorY(), 0, m_height - 1);
    m_parking.park(emission.state, x, y, ShownRow{m_picture.row(y)}, emission.bytes);
    m_state = emission.state;
    m_rendered = true;
    return emission.bytes;
}

void Renderer::composeRows(const ScreenBuffer& screen, bool everyRow, std::uint64_t since) {
    // The rows of the last render go back to the spares, their room kept for this one.
    for (RowWork& row : m_work) {
        m_spareRows.push_back(std::move(row));
    }
    m_work.clear();
    // A small window shows its note, which changes only with the window.
    const bool small = !windowLargeEnough();
    if (!everyRow && small) {
        return;
    }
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
        // Of a row changed since, only as far as it was ever written can differ (and the
        // cell after, where a two-byte character shown before may end).
        RowWork& row = m_work.back();
        row.y = y;
        row.end = everyRow ? m_width : std::min(m_width, screen.rowReach(y) + 1);
        if (small) {
            RowDiff::composeNote(std::size_t(y) < m_note.size() ? &m_note[std::size_t(y)] : nullptr,
                                 m_width, row);
        } else {
            RowDiff::compose(screen, m_width, row);
        }
        // A row written with what the terminal shows already needs nothing.
        if (!m_diff.markChanges(row, m_picture.row(y))) {
            m_spareRows.push_back(std::move(row));
            m_work.pop_back();
        }
    }
}

void Renderer::clearAll(Emission& emission) {
    const TerminalCapabilities& t = m_options.terminal;
    // The whole reset, where it also puts the character sets right: whatever ran before
    // may have left them changed, and nothing after changes them. The erase takes the
    // background in force, which is then the terminal's default.
    if (t.reset != m_pens.reset()) {
        emission.bytes += t.reset;
        emission.state.pen = Pen{Rendition(), kDefault, true};
    }
    m_writer.setPen(emission, kDefault);
    // What the terminal had saved of the cursor is from before.
    emission.state.saved.valid = false;
    bool erased = true;
    if (!t.clear.empty()) {
        emission.bytes += t.clear;
    } else if (!t.clearToEnd.empty()) {
        emission.bytes += m_motion.cursorAddress()(0, 0) + t.clearToEnd;
    } else {
        // Nothing erases: every cell is written.
        emission.bytes += m_motion.cursorAddress()(0, 0);
        erased = false;
    }
    emission.state.cursor.placeAt(0, 0);
    m_picture.width = m_width;
    m_picture.height = m_height;
    m_picture.cells.assign(std::size_t(m_width) * std::size_t(m_height),
                           Shown{Cell{' ', kDefault}, CellKind::Single, erased});
    m_rowShows.assign(std::size_t(m_height), !erased);
}

}  // namespace platform
