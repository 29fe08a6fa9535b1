// Console primitives: cursor placement, clearing, text colour and sleeping.
#pragma once

// Moves the cursor to a 1-based column and row: the next character written to standard
// output lands there.
void gotoxy(int x, int y);

// Fills the whole screen buffer with spaces in the current attribute and moves the
// cursor to column 1, row 1.
void clrscr();

// Suspends the game for about that many milliseconds.
void delay(int milliseconds);

// Sets the attribute of the text written from now on (0 stands for 15) and returns the
// one in force before the call, or 15 when it cannot be read.
unsigned short setTextColor(unsigned short attribute);
