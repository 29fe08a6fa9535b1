// The game's pace without the game: on the terminal console, exactly as the game runs on
// it, a pass of two keyboard polls and a 15 ms sleep, as a pass of the running game has
// when no key comes. The bench takes its CPU time beside the game's, so that the game's
// own work can be told from what the console's pacing costs. It shows one line; q ends it.
#include <stdio.h>

#include "console.h"
#include "keyboard.h"

int main() {
    printf("bare loop: two polls and a 15 ms sleep a pass; q ends it");
    for (;;) {
        for (int poll = 0; poll < 2; ++poll) {
            if (_kbhit() && _getch() == 'q') {
                return 0;
            }
        }
        Sleep(15);
    }
}
