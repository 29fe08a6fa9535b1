// The rows of a render: the cells each should show, from the screen buffer (or the note a
// small window shows), and which of them the terminal doesn't show as they should look. A
// cell that would look no different is no change: a blank shows only its background, so
// one in other colours on the same background is alike. A two-byte character is drawn
// whole, so where either of its cells changes, or a cell of one the terminal shows now,
// both cells are changes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "posix/pen.h"
#include "posix/screen_buffer.h"
#include "posix/terminal_state.h"

namespace platform {

// A row being rendered: the cells it should show (and the two-byte characters among them),
// and those the terminal doesn't show as they should look.
struct RowWork {
    int y = 0;
    std::vector<Cell> cells;
    std::vector<CellKind> kinds;
    std::vector<bool> dirty;
    int end = 0;    // the cells composed and compared: those before it
    int first = 0;  // the first and the last cell marked
    int last = -1;
    // Where a render keeps what the row shows from its first cell marked to its last.
    std::size_t span = 0;
};

class RowDiff {
public:
    explicit RowDiff(const Renditions& renditions) : m_renditions(renditions) {}

    // The row's cells before row.end as the buffer holds them, in a window `width` wide
    // (blanks in the starting attribute past the buffer), two-byte characters paired from
    // the left as the console reads them.
    static void compose(const ScreenBuffer& screen, int width, RowWork& row);
    // The row as a line of the note (none: blank), in the starting attribute.
    static void composeNote(const std::string* line, int width, RowWork& row);

    // Marks the cells of the row that `shown` (the row as the terminal shows it) doesn't
    // show as they should look; false when there are none.
    bool markChanges(RowWork& row, const Shown* shown) const;

    // Whether the terminal's cell, as shown, looks like the cell wanted there.
    bool looksAlike(const Shown& shown, const Cell& want, CellKind kind) const;

private:
    const Renditions& m_renditions;
};

}  // namespace platform
