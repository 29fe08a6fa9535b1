// The rows of a render, and what in them the terminal shows otherwise.
#include "posix/row_diff.h"

#include <algorithm>

#include "posix/charset.h"

namespace platform {

namespace {

constexpr Cell kBlank{' ', ScreenBuffer::kStartingAttribute};

void sizeFor(int width, RowWork& row) {
    row.cells.resize(std::size_t(width));
    row.kinds.resize(std::size_t(width));
    row.dirty.resize(std::size_t(width));
}

}  // namespace

void RowDiff::compose(const ScreenBuffer& screen, int width, RowWork& row) {
    sizeFor(width, row);
    const int y = row.y;
    const int end = row.end;
    const int fromBuffer = y < screen.height() ? std::min(end, screen.width()) : 0;
    if (fromBuffer > 0) {
        std::copy_n(screen.row(y), fromBuffer, row.cells.begin());
    }
    std::fill(row.cells.begin() + fromBuffer, row.cells.begin() + end, kBlank);
    for (int x = 0; x < end; ++x) {
        if (x + 1 < end && isLeadByte(row.cells[std::size_t(x)].ch) &&
            isTrailByte(row.cells[std::size_t(x) + 1].ch)) {
            row.kinds[std::size_t(x)] = CellKind::Lead;
            row.kinds[std::size_t(x) + 1] = CellKind::Trail;
            ++x;
        } else {
            row.kinds[std::size_t(x)] = CellKind::Single;
        }
    }
}

void RowDiff::composeNote(const std::string* line, int width, RowWork& row) {
    sizeFor(width, row);
    for (int x = 0; x < row.end; ++x) {
        row.cells[std::size_t(x)] = kBlank;
        if (line != nullptr && std::size_t(x) < line->size()) {
            row.cells[std::size_t(x)].ch = static_cast<unsigned char>((*line)[std::size_t(x)]);
        }
        row.kinds[std::size_t(x)] = CellKind::Single;
    }
}

bool RowDiff::looksAlike(const Shown& shown, const Cell& want, CellKind kind) const {
    if (!shown.known || shown.kind != kind) {
        return false;
    }
    if (kind != CellKind::Single) {
        // A two-byte character is the pair of bytes it is.
        return shown.cell == want;
    }
    const char glyph = singleGlyph(want.ch);
    if (singleGlyph(shown.cell.ch) != glyph) {
        return false;
    }
    const Rendition& now = m_renditions.of(shown.cell.attr);
    const Rendition& wanted = m_renditions.of(want.attr);
    // Of a blank only the background shows.
    return glyph == ' ' ? now.bg == wanted.bg : now == wanted;
}

bool RowDiff::markChanges(RowWork& row, const Shown* shown) const {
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
            for (CellKind kind : {row.kinds[std::size_t(x)], shown[x].kind}) {
                if (kind == CellKind::Lead) {
                    mark(x + 1);
                } else if (kind == CellKind::Trail) {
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

}  // namespace platform
