// The game as it starts, then a fault: the next piece, which waits outside the well, is
// fixed into the well. The well's column assertion fails and ends the program; the
// end-to-end tests check its message and that the terminal is handed back intact.
#include "Gamebrd.h"
#include "game_layout.h"
#include "utilwin32.h"

int main() {
    GameBoard board(layout::kWellWidth, layout::kWellHeight, layout::kWellColumn, layout::kWellRow);
    // One pass's sleep, so that the first picture reaches the terminal.
    delay(GameBoard::msDelays);
    board.m_blockArray.markBlocks(*board.m_nextShape);
    return 0;
}
