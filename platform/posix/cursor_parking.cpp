// Where a render leaves the terminal's cursor.
#include "posix/cursor_parking.h"

namespace platform {

void CursorParking::park(TerminalState& state, int x, int y, const ShownRow& row,
                         std::string& out) {
    if (state.cursor.isAt(x, y)) {
        return;
    }
    const bool saves = !m_save.empty() && !m_restore.empty();
    // A tie goes to the plain move, which leaves the saved place and the counts below untouched.
    if (!saves || m_motion.cost(state, x, y, row) <= m_restore.size()) {
        m_motion.moveTo(state, x, y, row, out);
        return;
    }
    SavedCursor& saved = state.saved;
    // With A saved, parks at B, B, C count 1, 2, 1; a park at A, or with nothing saved, gives 0.
    m_elsewhere = saved.valid && (saved.x != x || saved.y != y)
                      ? (m_elsewhereX == x && m_elsewhereY == y ? m_elsewhere + 1 : 1)
                      : 0;
    m_elsewhereX = x;
    m_elsewhereY = y;
    if (m_elsewhere > 0 && m_elsewhere < kParksToMove) {
        m_motion.moveTo(state, x, y, row, out);
        return;
    }
    // The fourth park in a row at one other place gets here: forgetting the old place forces the
    // save below.
    if (m_elsewhere > 0) {
        saved.valid = false;
        m_elsewhere = 0;
    }
    const Pen& pen = state.pen;
    const bool otherPen = saved.valid && pen.known && !saved.pen.shows(pen.look);
    // The first park in another rendition still restores; a second in the same one saves afresh.
    const bool sameOtherAgain = otherPen && m_parkedInOtherPen && m_parkedPen == pen.look;
    m_parkedInOtherPen = otherPen && !sameOtherAgain;
    m_parkedPen = pen.look;
    if (saved.valid && !sameOtherAgain) {
        // The place saved is this one.
        out += m_restore;
        state.restoreSaved();
        return;
    }
    // The move comes first, because the terminal saves the cursor where it stands.
    m_motion.moveTo(state, x, y, row, out);
    out += m_save;
    state.save();
}

}  // namespace platform
