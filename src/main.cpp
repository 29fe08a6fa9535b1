// blockfall: a falling-block puzzle game for the text console.
#include "Gamebrd.h"

int main() {
    // A well of 13 columns by 15 rows whose first cell stands at column 10, row 5.
    GameBoard board(13, 15, 10, 5);
    board.run();
    return 0;
}
