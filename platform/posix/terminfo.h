// What a terminal can do, as the terminfo database describes the terminal that TERM names:
// the control sequences the renderer may send it (padding removed), how many colours it
// shows, and how its right margin behaves. Only what every terminal commonly found under
// a name implements is taken from its entry (renderer.h says which sequences, and why):
// mosh and IDE terminals call themselves xterm and lack some of what xterm's entry
// lists, so a repeat of the last character (rep), for one, is never read. A sequence the terminal
// lacks is empty, or for one that takes numbers an empty function. For a TERM the database doesn't
// know (or none at all) the description is the ANSI subset that nearly every terminal of today
// accepts.
//
// The capabilities are built from an entry read name by name (TerminfoEntry): the
// machine's database in the program, an entry of their own in the tests. What an entry is
// known to get wrong about its terminal is put right on the way, from a short table of
// overrides by terminal type.
#pragma once

#include <functional>
#include <string>
#include <vector>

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
    std::string scrollReverse;              // ri: one row up, scrolling at the top
    std::string clear;                      // clear: erases everything and homes the cursor
    std::string clearToEnd;                 // ed
    // Erasing: the row from the cursor to its end, or a count of cells from the cursor on,
    // the cursor staying where it is. Erased cells may take the background in force.
    std::string clearToEndOfLine;                 // el
    std::function<std::string(int count)> erase;  // ech
    // The cursor's place and the rendition in force saved, and both put back (DECSC and
    // DECRC on the terminals that have them).
    std::string saveCursor;     // sc
    std::string restoreCursor;  // rc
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

// Whether the program describes terminals by terminfo at all: by the system's terminal
// library, or by reading the database itself (terminfo_database.h). Without it (built with
// BLOCKFALL_TERMINFO=OFF), every TERM but dumb gets the ANSI subset.
bool terminfoAvailable();

using TerminfoFormat = std::function<std::string(const std::string& format, int first, int second)>;

// A terminfo entry as it is read: capability by capability, by terminfo's short names
// ("cup", "colors", "am").
struct TerminfoEntry {
    std::string type;  // the terminal's name, as TERM gives it
    // A string capability as the entry has it, padding and all; empty where it has none.
    std::function<std::string(const char* name)> string;
    // A number; -1 where the entry has none.
    std::function<int(const char* name)> number;
    std::function<bool(const char* name)> flag;
    // A parameterised string with its first two numbers, as the entry's reader formats it
    // (the terminal library's tiparm or tparm, or formatParameters); without one, by
    // formatParameters.
    TerminfoFormat format;
};

// The machine's entry for type, through the system's terminal library (where the program is
// built with one: terminfo_library.cpp) or as the console reads the database itself. False
// where there is none; for an entry the library won't set up for screen work (a hardcopy
// terminal) true, with hardcopy set.
bool machineEntry(const char* type, TerminfoEntry& entry, bool& hardcopy);

// What an entry gets wrong about its terminal: for the types of a family (a name, and the
// names that add a dash and more to it: "tmux" for tmux and tmux-256color), the string
// capability `name` is `value` (empty: the terminal lacks it, whatever the entry says).
struct TerminfoOverride {
    const char* types;
    const char* name;
    const char* value;
};
// The overrides every entry is read with.
const std::vector<TerminfoOverride>& terminfoOverrides();

// The capabilities an entry describes, put right by the overrides for its type.
TerminalCapabilities capabilitiesFrom(const TerminfoEntry& entry);

// The terminal that `type` names (TERM), as the machine's terminfo entry describes it. An
// unset or empty type, a type the database has no entry for, and a build without terminfo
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
