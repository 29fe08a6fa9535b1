// Writing the changed cells of a row, one run at a time: a run is a two-byte character, or
// cells that are all written alike (the same glyph, in one rendition; a blank in any of
// its background's). Of the ways a run of blanks may go out (written, or erased by a count
// or to the end of the row where that leaves nothing else to write there), the shortest
// is taken. A blank takes the colours the next cell to write on its row needs, where that
// is possible, so that the cells in between can be written again rather than moved over.
//
// What is written goes into an emission: the bytes, the terminal's state after them, and
// what the rows being rendered show after them. The writer changes nothing else, so two
// ways of writing the same rows can be tried from the same start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "posix/charset.h"
#include "posix/cursor_motion.h"
#include "posix/pen.h"
#include "posix/row_diff.h"
#include "posix/terminal_state.h"
#include "posix/terminfo.h"

namespace platform {

// What one write along a row puts there: a two-byte character, or a run of cells all
// written alike.
struct Run {
    int x = 0;
    int cells = 0;
    char glyph = ' ';
    std::uint16_t attr = 0;
    bool pair = false;
};

// Which changed cells a pass over the rows writes: those in one rendition (all where none
// is given), and the blanks or not.
struct Pass {
    const Rendition* only;
    bool blanks;
};

// The bytes of a render so far, the terminal's state after them, and what the rows being
// rendered show from their first change to their last (each row's from its span on).
struct Emission {
    std::string bytes;
    TerminalState state;
    std::vector<Shown> shown;
};

class RunWriter {
public:
    RunWriter(const TerminalCapabilities& terminal, const Renditions& renditions,
              const PenChanges& pens, const CursorMotion& motion, const RowDiff& diff,
              CodePage& codePage);

    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    // The rows as the picture shows them, kept in the emission for the render; afterwards
    // the picture takes what the emission's rows show.
    void begin(Emission& emission, std::vector<RowWork>& rows, const Picture& picture);
    void commit(const Emission& emission, const std::vector<RowWork>& rows, Picture& picture) const;

    // Whether a single cell of the row is still to be written in the pass.
    bool due(const Emission& emission, const RowWork& row, int x, const Pass& pass) const;
    // The next write of the pass along the row, from column `from` on; false when none is
    // left.
    bool nextRun(const Emission& emission, const RowWork& row, int from, const Pass& pass,
                 Run& run) const;
    void write(Emission& emission, const RowWork& row, const Run& run, const Pass& pass) const;

    // The row as the terminal shows it at this point of the emission.
    ShownRow shownRow(const Emission& emission, const RowWork& row) const {
        return ShownRow{m_picture->row(row.y), emission.shown.data() + row.span, row.first,
                        row.last};
    }
    // The rendition of attr put in force, where it is not.
    void setPen(Emission& emission, std::uint16_t attr) const;

private:
    void writePair(Emission& emission, const RowWork& row, int x) const;
    void moveTo(Emission& emission, const RowWork& row, int x) const;
    void advance(Emission& emission, int cells) const;
    bool inPass(const Cell& cell, const Pass& pass) const;
    // The attribute to write a cell in: a blank takes that of the next cell to be written
    // on its row (next, if any) or the one in force, where its background is the same.
    std::uint16_t attributeFor(const Pen& pen, const Cell& cell, const Cell* next) const;
    // Writing this cell would scroll the terminal: the last cell of the last row, on a
    // terminal that moves on to the next row as soon as the last column is written.
    bool writingScrolls(int x, int y) const {
        return m_wrapsAtOnce && x == m_picture->width - 1 && y == m_picture->height - 1;
    }

    const Renditions& m_renditions;
    const PenChanges& m_pens;
    const CursorMotion& m_motion;
    const RowDiff& m_diff;
    CodePage& m_codePage;
    std::string m_clearToEndOfLine;
    Sequence m_erase;
    bool m_wrapsAtOnce = false;
    const Picture* m_picture = nullptr;
};

}  // namespace platform
