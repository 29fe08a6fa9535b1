// The order the changed cells of a render go out in: each way tried, the shortest kept.
#include "posix/row_order.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace platform {

// Nothing is charged when the reference's pen isn't known, as there are then no colours to come
// back to, nor when `pen` already looks like it. Otherwise the charge is the length of the change,
// in bytes, so it adds straight to an emission's length.
std::size_t RowOrder::costOfEnding(const TerminalState& now, const Rendition& pen,
                                   const TerminalState& reference) const {
    return !reference.pen.known || pen == reference.pen.look
               ? 0
               : m_pens.change(now.pen, reference.pen.look).size();
}

// The emission has to hold what the terminal shows for these rows, since what is still due is
// judged from there and not from the dirty marks alone.
void RowOrder::write(const std::vector<RowWork>& rows, Emission& emission) {
    const Pass everything{nullptr, true};
    // A single row leaves no order to choose, and an empty list mustn't reach nearestFirst, which
    // reads rows.back().
    if (rows.size() < 2) {
        byRows(rows, everything, emission);
        return;
    }
    // The colours of the changed cells (a blank takes any): with two or more, the rows may
    // go out one colour at a time.
    m_colours.clear();
    for (const RowWork& row : rows) {
        for (int x = row.first; x <= row.last; ++x) {
            const Cell& cell = row.cells[std::size_t(x)];
            // The trail byte adds no colour: a pair goes out in its lead's.
            if (row.dirty[std::size_t(x)] && row.kinds[std::size_t(x)] != CellKind::Trail &&
                singleGlyph(cell.ch) != ' ' &&
                std::find(m_colours.begin(), m_colours.end(), m_renditions.of(cell.attr)) ==
                    m_colours.end()) {
                m_colours.push_back(m_renditions.of(cell.attr));
            }
        }
    }
    m_before = emission;
    writePass(rows, everything, emission);
    if (m_colours.size() < 2) {
        return;
    }
    // From here to the final swap `emission` holds leftovers, so the starting pen is read from
    // m_before.
    std::swap(m_best, emission);
    const Pen before = m_before.state.pen;
    const Pen afterAll = m_best.state.pen;
    // Moves the colour that everything at once ended in to the back, the others keeping their
    // order. Entries before `from` stay put: with A in force and B the ending, {A, B, C} and from
    // = 1 give {A, C, B}.
    auto last = [&afterAll](std::vector<Rendition> order, std::size_t from) {
        auto at = std::find(order.begin() + std::ptrdiff_t(from), order.end(), afterAll.look);
        if (afterAll.known && at != order.end()) {
            std::rotate(at, at + 1, order.end());
        }
        return order;
    };
    std::vector<Rendition> inForceFirst = m_colours;
    // With C in force, {A, B, C} becomes {C, A, B}, and the first pass needs no change of colours
    // for its glyphs.
    auto inForce = std::find(inForceFirst.begin(), inForceFirst.end(), before.look);
    if (before.known && inForce != inForceFirst.end()) {
        std::rotate(inForceFirst.begin(), inForce, inForce + 1);
    }
    std::vector<std::vector<Rendition>> orders = {last(inForceFirst, 1)};
    // Happens when the ending colour is also the one put first, where from = 1 kept it, or when no
    // glyph to write has it.
    if (orders.back().back() != afterAll.look) {
        orders.push_back(last(m_colours, 0));
    }
    // A copy, since m_best may be swapped for a trial in the loop.
    const TerminalState reference = m_best.state;
    for (const std::vector<Rendition>& order : orders) {
        m_trial = m_before;
        // Each pass goes on from where the one before left the cursor and pen. Blanks belong to
        // the first pass alone.
        for (std::size_t k = 0; k < order.size(); ++k) {
            writePass(rows, Pass{&order[k], k == 0}, m_trial);
        }
        if (m_trial.bytes.size() + costOfEnding(m_trial.state, m_trial.state.pen.look, reference) <
            m_best.bytes.size() + costOfEnding(m_trial.state, m_best.state.pen.look, reference)) {
            std::swap(m_best, m_trial);
        }
    }
    std::swap(emission, m_best);
}

void RowOrder::writePass(const std::vector<RowWork>& rows, const Pass& pass, Emission& emission) {
    if (rows.size() < 2) {
        byRows(rows, pass, emission);
        return;
    }
    // Kept apart from m_before and m_trial, which are in use while the passes of a trial run.
    m_passStart = emission;
    byRows(rows, pass, emission);
    std::swap(m_byRows, emission);
    emission = m_passStart;
    nearestFirst(rows, pass, emission);
    // Both lengths include the bytes from before the pass, which cancel out. A tie goes to row
    // after row: 40 bytes and a 5-byte change don't beat 45.
    if (emission.bytes.size() +
            costOfEnding(emission.state, emission.state.pen.look, m_byRows.state) >=
        m_byRows.bytes.size()) {
        std::swap(emission, m_byRows);
    }
}

void RowOrder::byRows(const std::vector<RowWork>& rows, const Pass& pass,
                      Emission& emission) const {
    for (const RowWork& row : rows) {
        Run run;
        for (int x = row.first; m_writer.nextRun(emission, row, x, pass, run);
             x = run.x + run.cells) {
            m_writer.write(emission, row, run, pass);
        }
    }
}

void RowOrder::nearestFirst(const std::vector<RowWork>& rows, const Pass& pass,
                            Emission& emission) {
    // The rows are in order, so the last has the greatest y. Entries are -1 between calls; rows at
    // 3 and 7 set only those two, to 0 and 1.
    if (m_rowIndex.size() < std::size_t(rows.back().y) + 1) {
        m_rowIndex.resize(std::size_t(rows.back().y) + 1, -1);
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        m_rowIndex[std::size_t(rows[k].y)] = int(k);
    }
    auto rowAt = [&](int y) -> const RowWork* {
        const int k =
            y >= 0 && std::size_t(y) < m_rowIndex.size() ? m_rowIndex[std::size_t(y)] : -1;
        return k < 0 ? nullptr : &rows[std::size_t(k)];
    };
    // A reference, so it follows the cursor through each write below.
    const CursorPlace& cursor = emission.state.cursor;
    auto costTo = [&](const RowWork& row, const Run& run) {
        return m_motion.cost(emission.state, run.x, row.y, m_writer.shownRow(emission, row));
    };
    std::size_t first = 0;  // no row before it has anything left to write
    for (;;) {
        // The first write left in reading order, and those that may be reached more
        // cheaply: the next along the cursor's row, the one nearest its column on the row
        // below. The cheapest to reach goes next.
        Run run;
        // Searched from the row's start each time, as writes out of order may have left gaps
        // further left.
        while (first < rows.size() &&
               !m_writer.nextRun(emission, rows[first], rows[first].first, pass, run)) {
            ++first;
        }
        if (first == rows.size()) {
            break;
        }
        const RowWork* here = cursor.rowKnown ? rowAt(cursor.y) : nullptr;
        Run along;
        if (here != nullptr && cursor.columnKnown &&
            m_writer.nextRun(emission, *here, cursor.x, pass, along) && along.x == cursor.x) {
            // Right where the cursor is: nothing is cheaper.
            m_writer.write(emission, *here, along, pass);
            continue;
        }
        const RowWork* bestRow = &rows[first];
        Run best = run;
        std::size_t bestCost = costTo(*bestRow, run);
        auto consider = [&](const RowWork& row, const Run& candidate) {
            const std::size_t cost = costTo(row, candidate);
            // On a tie the earlier candidate stays: reading order, then the cursor's row, then the
            // row below.
            if (cost < bestCost) {
                bestCost = cost;
                best = candidate;
                bestRow = &row;
            }
        };
        if (here != nullptr && cursor.columnKnown &&
            m_writer.nextRun(emission, *here, cursor.x, pass, run)) {
            consider(*here, run);
        }
        const RowWork* next = cursor.rowKnown && cursor.columnKnown ? rowAt(cursor.y + 1) : nullptr;
        if (next != nullptr) {
            Run nearest;
            bool found = false;
            // Distance is measured to where a run starts. With the cursor at column 10, runs
            // starting at 8 and 12 tie, and the left one is kept.
            for (int x = next->first; m_writer.nextRun(emission, *next, x, pass, run);
                 x = run.x + run.cells) {
                if (!found || std::abs(run.x - cursor.x) < std::abs(nearest.x - cursor.x)) {
                    nearest = run;
                    found = true;
                }
            }
            if (found) {
                // From the start of the stretch of writes it is part of, which may spare
                // a way back to it later.
                int start = nearest.x;
                // Stops at a two-byte character, which is never due as a single cell, and at the
                // row's first change, before which no cell is dirty.
                while (start > 0 && m_writer.due(emission, *next, start - 1, pass)) {
                    --start;
                }
                if (start != nearest.x) {
                    // The run is read again from the new start, as it may differ in glyph, colours
                    // and length.
                    m_writer.nextRun(emission, *next, start, pass, nearest);
                }
                consider(*next, nearest);
            }
        }
        m_writer.write(emission, *bestRow, best, pass);
    }
    // Only the entries set above are put back to -1; one left over would point a later render at
    // the wrong row.
    for (const RowWork& row : rows) {
        m_rowIndex[std::size_t(row.y)] = -1;
    }
}

}  // namespace platform
