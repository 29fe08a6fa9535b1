// Where a render leaves the terminal's cursor: where the program has its own. Where the
// terminal can save the cursor and restore it (sc and rc), the place the program keeps
// its cursor at (where it parks it after a piece has moved) is saved once and got back to
// by a restore, which is shorter than any move from the far side of the window; a place
// the cursor stands at for a render or two (after the panel's lines) is moved to instead,
// and one it keeps coming back to is saved in its turn.
//
// A restore also puts back the rendition saved with the place, and the next render starts
// from that. Mostly that is as good as any; but where renders keep ending in the same other
// one (a piece going down in its colours), they are better off with that one saved.
#pragma once

#include <string>

#include "posix/cursor_motion.h"
#include "posix/terminal_state.h"
#include "posix/terminfo.h"

namespace platform {

class CursorParking {
public:
    CursorParking(const TerminalCapabilities& terminal, const CursorMotion& motion)
        : m_motion(motion), m_save(terminal.saveCursor), m_restore(terminal.restoreCursor) {}

    CursorParking(const CursorParking&) = delete;
    CursorParking& operator=(const CursorParking&) = delete;

    // The cursor taken to (x, y) at the end of a render, its bytes appended to out; `row`
    // is row y as the terminal shows it.
    void park(TerminalState& state, int x, int y, const ShownRow& row, std::string& out);

    // Renders in a row that leave the cursor at one place other than the one saved before
    // that place is saved instead.
    static constexpr int kParksToMove = 4;

private:
    const CursorMotion& m_motion;
    std::string m_save, m_restore;
    // Renders in a row that left the cursor at one place other than the one saved, and
    // that place.
    int m_elsewhere = 0;
    int m_elsewhereX = -1;
    int m_elsewhereY = -1;
    // The rendition the last render ended in before it went back to the place saved,
    // where that was another than the one saved.
    Rendition m_parkedPen;
    bool m_parkedInOtherPen = false;
};

}  // namespace platform
