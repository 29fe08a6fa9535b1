// Draws a line, waits for a key and then fails an assertion: the end by abort, with its
// message on the screen.
#undef NDEBUG
#include <cassert>
#include <cstdio>

#include "keyboard.h"
#include "utilwin32.h"

int main() {
    clrscr();
    gotoxy(1, 2);
    setTextColor(10);
    printf("waiting for a key");
    gotoxy(1, 20);
    while (!_kbhit()) {
        delay(15);
    }
    int code = _getch();
    assert(code == -1);
    return 0;
}
