// Draws a small picture through the console primitives and waits for a key: a frame, text in
// the game's three colours, a two-byte arrow of the console's code page and a line at row 23.
// After a key it writes the key's code at row 24 and ends with status 0.
#include <cstdio>

#include "keyboard.h"
#include "utilwin32.h"

int main() {
    clrscr();
    gotoxy(2, 2);
    putchar('+');
    for (int x = 3; x < 30; ++x) {
        putchar('-');
    }
    putchar('+');
    for (int y = 3; y < 10; ++y) {
        gotoxy(2, y);
        putchar('|');
        gotoxy(30, y);
        putchar('|');
    }
    gotoxy(2, 10);
    putchar('+');
    for (int x = 3; x < 30; ++x) {
        putchar('-');
    }
    putchar('+');

    gotoxy(4, 4);
    setTextColor(10);
    printf("green key");
    gotoxy(4, 5);
    setTextColor(11);
    printf("%d", 12345);
    gotoxy(4, 6);
    setTextColor(15);
    printf("bright white");
    gotoxy(4, 7);
    printf("\xA1\xF6");  // the left arrow of code page 950
    printf(" left");

    gotoxy(1, 23);
    puts("console demo: press a key");

    while (!_kbhit()) {
        delay(15);
    }
    int code = _getch();
    gotoxy(1, 24);
    printf("key %d", code);
    return 0;
}
