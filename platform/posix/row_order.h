// The order the changed cells of a render go out in. Each way is tried on a copy of the
// emission, from the same start, and the shortest kept:
// - everything at once, or one colour at a time (fewer colour changes, more moves): the
//   colour in force first, with the blanks, and the one that everything at once leaves in
//   force last; or that one last whatever comes first;
// - each of those row after row, or what is nearest first (the next write along the
//   cursor's row, or the one nearest its column on the row below), so that a column of
//   cells, the well's walls, goes down the column.
// A way that ends in other colours than the one it is compared with is charged the change
// the next render would need to get there.
#pragma once

#include <cstddef>
#include <vector>

#include "posix/cursor_motion.h"
#include "posix/pen.h"
#include "posix/row_diff.h"
#include "posix/run_writer.h"
#include "posix/terminal_state.h"

namespace platform {

class RowOrder {
public:
    RowOrder(const RunWriter& writer, const Renditions& renditions, const PenChanges& pens,
             const CursorMotion& motion)
        : m_writer(writer), m_renditions(renditions), m_pens(pens), m_motion(motion) {}

    RowOrder(const RowOrder&) = delete;
    RowOrder& operator=(const RowOrder&) = delete;

    // The rows (in order of their rows, as the writer has begun them) brought up to date
    // in the emission, the shortest of the ways above.
    void write(const std::vector<RowWork>& rows, Emission& emission);

    // The rows brought up to date one after another, each from its left: the way the other
    // ways are never longer than.
    void byRows(const std::vector<RowWork>& rows, const Pass& pass, Emission& emission) const;

private:
    // The shorter of row after row and nearest first.
    void writePass(const std::vector<RowWork>& rows, const Pass& pass, Emission& emission);
    void nearestFirst(const std::vector<RowWork>& rows, const Pass& pass, Emission& emission);
    // What ending in `pen`, where `now` is, costs the next render, where the reference ends
    // in its own.
    std::size_t costOfEnding(const TerminalState& now, const Rendition& pen,
                             const TerminalState& reference) const;

    const RunWriter& m_writer;
    const Renditions& m_renditions;
    const PenChanges& m_pens;
    const CursorMotion& m_motion;
    // For each row of the window, its place in the rows or -1.
    std::vector<int> m_rowIndex;
    std::vector<Rendition> m_colours;
    // The copies the ways are tried on, their room kept from render to render.
    Emission m_before, m_best, m_trial, m_passStart, m_byRows;
};

}  // namespace platform
