// What a terminal can do, as the terminfo database describes the terminal that TERM names:
// the control sequences the renderer may send it (padding removed), how many colours it
// shows, and how its right margin behaves. A sequence the terminal lacks is empty, or for
// one that takes numbers an empty function. For a TERM the database doesn't know (or none
// at all) the description is the ANSI subset that nearly every terminal of today accepts.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct TerminalCapabilities {
    // The terminal's name as TERM gives it; empty for the ANSI fallback.
    std::string type;
    // Taken from the terminal's terminfo entry, not the ANSI fallback.
    bool described = false;

    // --- cursor motion; rows and columns are 0-based -------------------------------------
    std::function<std::string(int row, int column)> cursorAddress;  // cup
    std::function<std::string(int column)> columnAddress;           // hpa
    std::function<std::string(int row)> rowAddress;                 // vpa
    // Moves by a count of cells or rows.
    std::function<std::string(int count)> left, right, up, down;  // cub cuf cuu cud
    // Moves by one.
    std::string left1, right1, up1, down1;  // cub1 cuf1 cuu1 cud1
    std::string carriageReturn;             // cr
    std::string home;                       // home
    std::string scrollForward;              // ind: one row down, scrolling at the bottom
    std::string clear;                      // clear: erases everything and homes the cursor
    std::string clearToEnd;                 // ed
    // am: writing the last column of a row moves on to the next row. xenl: the terminal
    // waits with that until the next character comes (so the last cell of the last row can
    // be written without scrolling).
    bool autoMargins = true;
    bool wrapWaits = true;

    // --- rendition ---------------------------------------------------------------------
    // 0 (no colour), 8, or 16 (bright colours of their own); more count as 16.
    int colours = 0;
    // Colours by their ANSI numbers (red 1, green 2, blue 4; 8 to 15 the bright ones).
    std::function<std::string(int colour)> foreground, background;  // setaf setab (setf setb)
    std::string defaultColours;                                     // op
    std::string bold;                                               // bold
    std::string reset;            // sgr0: every attribute and colour off
    bool boldWithColours = true;  // ncv does not rule out bold together with colours
    std::string cursorVisible;    // cnorm

    bool canPlaceCursor() const { return static_cast<bool>(cursorAddress); }
};

// The ANSI subset (cursor moves, 16 colours, clear, reset), for a terminal the database
// does not describe.
TerminalCapabilities ansiCapabilities();

// Whether the program was built with a terminfo library. Without one, every TERM gets the
// ANSI subset.
bool terminfoAvailable();

// The terminal that `type` names (TERM), as its terminfo entry describes it. An unset or
// empty type, a type the database has no entry for, and a build without a terminfo library
// give the ANSI subset. A described terminal that cannot place the cursor (dumb, a
// hardcopy terminal) is answered as it is: canPlaceCursor() tells. Prints nothing.
TerminalCapabilities terminalCapabilities(const char* type);

// A capability string without its padding (`$<5>`, `$<2*/>`): delays that only matter to a
// terminal on a slow serial line, which a program paced by its sleeps can't honour anyway.
std::string withoutPadding(const std::string& sequence);

// The console numbers its colours blue 1, green 2, red 4 and ANSI red 1, green 2, blue 4:
// the one number turned into the other, either way, the bright bit (8) kept.
constexpr int swappedRedAndBlue(int colour) {
    return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2) | (colour & 8);
}

}  // namespace platform
