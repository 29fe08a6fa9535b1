// Draws a line and then computes without ever sleeping or polling the keyboard (for a
// minute at most): the console gets no safe point to act on a signal at, so only a second
// Ctrl-C can end it, with the terminal restored from within the signal handler.
#include <cstdio>
#include <ctime>

#include "utilwin32.h"

int main() {
    clrscr();
    gotoxy(1, 2);
    printf("busy");
    delay(1);  // shows the line
    volatile unsigned long spins = 0;
    std::time_t end = std::time(nullptr) + 60;
    while (std::time(nullptr) < end) {
        ++spins;
    }
    // Read once, so that the count is used (and the loop is not taken for dead code).
    return spins > 0 ? 0 : 1;
}
