// Writing the changed cells of a row, one run at a time, into an emission.
#include "posix/run_writer.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::uint16_t kDefault = ScreenBuffer::kStartingAttribute;

}  // namespace

RunWriter::RunWriter(const TerminalCapabilities& terminal, const Renditions& renditions,
                     const PenChanges& pens, const CursorMotion& motion, const RowDiff& diff,
                     CodePage& codePage)
    : m_renditions(renditions),
      m_pens(pens),
      m_motion(motion),
      m_diff(diff),
      m_codePage(codePage),
      m_clearToEndOfLine(terminal.clearToEndOfLine),
      m_erase(sequenceOfOne(terminal.erase)),
      m_wrapsAtOnce(terminal.autoMargins && !terminal.wrapWaits) {}

void RunWriter::begin(Emission& emission, std::vector<RowWork>& rows, const Picture& picture) {
    m_picture = &picture;
    emission.shown.clear();
    for (RowWork& row : rows) {
        row.span = emission.shown.size();
        const Shown* cells = picture.row(row.y);
        emission.shown.insert(emission.shown.end(), cells + row.first, cells + row.last + 1);
    }
}

void RunWriter::commit(const Emission& emission, const std::vector<RowWork>& rows,
                       Picture& picture) const {
    for (const RowWork& row : rows) {
        std::copy_n(emission.shown.begin() + std::ptrdiff_t(row.span), row.last + 1 - row.first,
                    picture.row(row.y) + row.first);
    }
}

bool RunWriter::inPass(const Cell& cell, const Pass& pass) const {
    if (singleGlyph(cell.ch) == ' ') {
        return pass.blanks;
    }
    return !pass.only || m_renditions.of(cell.attr) == *pass.only;
}

bool RunWriter::due(const Emission& emission, const RowWork& row, int x, const Pass& pass) const {
    const std::size_t i = std::size_t(x);
    // Changed, not made right since (by an erase further left), of this pass, and a cell
    // that can be written.
    return row.dirty[i] && row.kinds[i] == CellKind::Single &&
           !m_diff.looksAlike(shownRow(emission, row)[x], row.cells[i], CellKind::Single) &&
           inPass(row.cells[i], pass) && !writingScrolls(x, row.y);
}

bool RunWriter::nextRun(const Emission& emission, const RowWork& row, int from, const Pass& pass,
                        Run& run) const {
    for (int x = std::max(from, row.first); x <= row.last; ++x) {
        const std::size_t i = std::size_t(x);
        if (!row.dirty[i]) {
            continue;
        }
        if (row.kinds[i] == CellKind::Lead) {
            // A two-byte character is drawn in its first byte's colours, unless it is
            // there already.
            const ShownRow shown = shownRow(emission, row);
            const bool there = m_diff.looksAlike(shown[x], row.cells[i], CellKind::Lead) &&
                               m_diff.looksAlike(shown[x + 1], row.cells[i + 1], CellKind::Trail);
            if (!there && inPass(Cell{'x', row.cells[i].attr}, pass) &&
                !writingScrolls(x + 1, row.y)) {
                run = Run{x, 2, ' ', row.cells[i].attr, true};
                return true;
            }
            ++x;
            continue;
        }
        if (!due(emission, row, x, pass)) {
            continue;
        }
        // The changed cells from here that can be written alike.
        run = Run{x, 1, singleGlyph(row.cells[i].ch), row.cells[i].attr, false};
        const Rendition& look = m_renditions.of(run.attr);
        for (int next = x + 1; next <= row.last && due(emission, row, next, pass); ++next) {
            const Cell& cell = row.cells[std::size_t(next)];
            const Rendition& other = m_renditions.of(cell.attr);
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

std::uint16_t RunWriter::attributeFor(const Pen& pen, const Cell& cell, const Cell* next) const {
    if (singleGlyph(cell.ch) != ' ') {
        return cell.attr;
    }
    const int background = m_renditions.of(cell.attr).bg;
    // The colours the next cell to write on the row needs, taken now, may let the cells in
    // between be written again rather than moved over.
    if (next != nullptr && singleGlyph(next->ch) != ' ' &&
        m_renditions.of(next->attr).bg == background) {
        return next->attr;
    }
    if (pen.known && pen.look.bg == background) {
        return pen.attr;
    }
    return cell.attr;
}

void RunWriter::write(Emission& emission, const RowWork& row, const Run& run,
                      const Pass& pass) const {
    if (run.pair) {
        writePair(emission, row, run.x);
        return;
    }
    const int y = row.y;
    Shown* changed = emission.shown.data() + row.span;
    // The next cell to write on the row, for what comes after the run.
    int nextX = -1;
    for (int x = run.x + run.cells; x <= row.last && nextX < 0; ++x) {
        if (due(emission, row, x, pass)) {
            nextX = x;
        }
    }
    moveTo(emission, row, run.x);
    const Pen& pen = emission.state.pen;
    const bool blank = run.glyph == ' ';
    const std::uint16_t attr =
        attributeFor(pen, Cell{static_cast<unsigned char>(run.glyph), run.attr},
                     nextX >= 0 ? &row.cells[std::size_t(nextX)] : nullptr);
    // Written out. Colours the next cell needs anyway are no cost of this run.
    const bool forTheNext = nextX >= 0 && attr == row.cells[std::size_t(nextX)].attr;
    const std::size_t penCost = pen.shows(m_renditions.of(attr)) || forTheNext
                                    ? 0
                                    : m_pens.change(pen, m_renditions.of(attr)).size();
    const std::size_t written = std::size_t(run.cells);
    // Erased, for blanks in the default background: the cells after the cursor to the end
    // of the row, or a count of them; the cursor stays, so what it costs to go on from
    // there counts too.
    const std::string* erased = nullptr;
    int erasedCells = 0;
    std::size_t erasePen = 0;
    if (blank && m_renditions.of(run.attr).bg < 0) {
        const ShownRow shown = shownRow(emission, row);
        // Erased cells take the background in force on some terminals (and on others
        // that don't say so): it must be the default one.
        erasePen =
            pen.known && pen.look.bg < 0 ? 0 : m_pens.change(pen, m_renditions.of(kDefault)).size();
        // (Past the row's end the terminal shows blanks, as the buffer has them.)
        bool toTheEnd = !m_clearToEndOfLine.empty();
        for (int x = run.x + run.cells; x < row.end && toTheEnd; ++x) {
            const std::size_t k = std::size_t(x);
            toTheEnd = row.kinds[k] == CellKind::Single && singleGlyph(row.cells[k].ch) == ' ' &&
                       m_renditions.of(row.cells[k].attr).bg < 0 &&
                       (isBlank(shown[x]) || row.dirty[k]);
        }
        if (toTheEnd) {
            // Nothing is left to change in the row after it.
            erased = &m_clearToEndOfLine;
            erasedCells = m_picture->width - run.x;
            nextX = -1;
        } else if (m_erase) {
            erased = &m_erase(run.cells);
            erasedCells = run.cells;
        }
        if (erased != nullptr && erased->empty()) {
            erased = nullptr;
        }
        if (erased != nullptr && nextX >= 0) {
            // The way on to the next change from where the cursor stays, against from the
            // end of the run.
            std::size_t stay = 0, end = 0;
            if (!m_motion.along(pen, run.x, nextX, shown, stay)) {
                stay = m_motion.cost(emission.state, nextX, y, shown);
            }
            if (!m_motion.along(pen, run.x + run.cells, nextX, shown, end)) {
                end = m_motion.cost(emission.state, nextX, y, shown);
            }
            if (erasePen + erased->size() + stay >= penCost + written + end) {
                erased = nullptr;
            }
        } else if (erased != nullptr && erasePen + erased->size() >= penCost + written) {
            erased = nullptr;
        }
    }
    if (erased != nullptr) {
        if (erasePen > 0) {
            setPen(emission, kDefault);
        }
        emission.bytes += *erased;
        // Past the row's last change the terminal showed blanks in the default background
        // already (or the end was not erased).
        for (int x = run.x; x < run.x + erasedCells && x <= row.last; ++x) {
            changed[x - row.first] = Shown{Cell{' ', kDefault}, CellKind::Single};
        }
        // Erasing leaves the cursor where it is, and puts an end to a wrap it waited for.
        return;
    }
    setPen(emission, attr);
    emission.bytes.append(written, run.glyph);
    for (int x = run.x; x < run.x + run.cells; ++x) {
        changed[x - row.first] =
            Shown{Cell{static_cast<unsigned char>(run.glyph), attr}, CellKind::Single};
    }
    advance(emission, run.cells);
}

void RunWriter::writePair(Emission& emission, const RowWork& row, int x) const {
    Shown* changed = emission.shown.data() + row.span;
    const Cell lead = row.cells[std::size_t(x)];
    const Cell trail = row.cells[std::size_t(x) + 1];
    moveTo(emission, row, x);
    const CodePage::Glyph& glyph = m_codePage.glyph(lead.ch, trail.ch);
    if (glyph.twoNarrow) {
        setPen(emission, lead.attr);
        emission.bytes += glyph.bytes;
        advance(emission, 2);
    } else {
        // Whether the terminal gives the character one cell or two, the cells must be
        // blank before it is written (or show that character already, in another colour);
        // the cursor is then placed explicitly.
        const Shown first = changed[x - row.first];
        const Shown second = changed[x + 1 - row.first];
        const int background = m_renditions.of(lead.attr).bg;
        const bool sameBackground = m_renditions.of(first.cell.attr).bg == background &&
                                    m_renditions.of(second.cell.attr).bg == background;
        const bool blankAlready =
            sameBackground && ((isBlank(first) && isBlank(second)) ||
                               (first.known && first.kind == CellKind::Lead &&
                                first.cell.ch == lead.ch && second.cell.ch == trail.ch));
        if (!blankAlready) {
            const std::uint16_t attr =
                attributeFor(emission.state.pen, Cell{' ', lead.attr}, &lead);
            setPen(emission, attr);
            emission.bytes += "  ";
            changed[x - row.first] = Shown{Cell{' ', attr}, CellKind::Single};
            changed[x + 1 - row.first] = Shown{Cell{' ', attr}, CellKind::Single};
            advance(emission, 2);
            moveTo(emission, row, x);
        }
        setPen(emission, lead.attr);
        emission.bytes += glyph.bytes;
        emission.state.cursor.columnKnown = false;
        if (x + 2 >= m_picture->width) {
            // It may have reached the margin, and a terminal may have moved on to the next
            // row.
            emission.state.cursor.rowKnown = false;
        }
    }
    changed[x - row.first] = Shown{lead, CellKind::Lead};
    changed[x + 1 - row.first] = Shown{trail, CellKind::Trail};
}

void RunWriter::moveTo(Emission& emission, const RowWork& row, int x) const {
    m_motion.moveTo(emission.state, x, row.y, shownRow(emission, row), emission.bytes);
}

void RunWriter::advance(Emission& emission, int cells) const {
    emission.state.advance(cells, m_picture->width, m_picture->height, m_wrapsAtOnce);
}

void RunWriter::setPen(Emission& emission, std::uint16_t attr) const {
    const Rendition& to = m_renditions.of(attr);
    Pen& pen = emission.state.pen;
    if (pen.shows(to)) {
        return;
    }
    emission.bytes += m_pens.change(pen, to);
    pen = Pen{to, attr, true};
}

}  // namespace platform
