// What the renderer knows of the terminal, as plain values: the cursor and the rendition in
// force (the pen), each with how much of it is known; what the terminal has saved of the
// two; and what each cell of the window shows. A render works on a copy of them, so that
// another way of bringing the terminal up to date can be tried from the same start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "posix/screen_buffer.h"

namespace platform {

// How an attribute shows on the terminal: its colours by their ANSI numbers (0 to 15), -1
// for the terminal's defaults, and bold.
struct Rendition {
    int fg = -1;
    int bg = -1;
    bool bold = false;

    bool operator==(const Rendition& o) const { return fg == o.fg && bg == o.bg && bold == o.bold; }
    bool operator!=(const Rendition& o) const { return !(*this == o); }
};

// The rendition in force on the terminal, and an attribute that shows as it. Not known
// before the first change the renderer makes, nor where the terminal may have changed it.
struct Pen {
    Rendition look;
    std::uint16_t attr = 0;
    bool known = false;

    bool shows(const Rendition& rendition) const { return known && look == rendition; }
};

// The terminal's cursor. A row or a column that is not known (after a character of unsure
// width, or after the last column, where a terminal waits to wrap) is reached absolutely.
struct CursorPlace {
    int x = 0;
    int y = 0;
    bool rowKnown = false;
    bool columnKnown = false;

    bool isAt(int column, int row) const {
        return rowKnown && columnKnown && x == column && y == row;
    }
    void placeAt(int column, int row) {
        x = column;
        y = row;
        rowKnown = true;
        columnKnown = true;
    }
};

// What the terminal has saved of the cursor (sc): its place and the pen then in force, both
// of which a restore (rc) puts back. Not valid until saved after a repaint.
struct SavedCursor {
    bool valid = false;
    int x = 0;
    int y = 0;
    Pen pen;
};

struct TerminalState {
    CursorPlace cursor;
    Pen pen;
    SavedCursor saved;

    void save() { saved = SavedCursor{true, cursor.x, cursor.y, pen}; }
    void restoreSaved() {
        cursor.placeAt(saved.x, saved.y);
        pen = saved.pen;
    }
    // The cursor after `cells` cells were written from it on a window `width` wide and
    // `height` high. At the last column a terminal that wraps at once (am without xenl)
    // is on the next row already; one that waits to wrap, or stays, has its cursor on the
    // last column or past it, which depends on the terminal.
    void advance(int cells, int width, int height, bool wrapsAtOnce) {
        cursor.x += cells;
        if (cursor.x < width) {
            return;
        }
        if (wrapsAtOnce && cursor.y + 1 < height) {
            cursor.x = 0;
            ++cursor.y;
            return;
        }
        cursor.x = width - 1;
        cursor.columnKnown = false;
    }
};

// Which part of a character a cell is: a character of its own, or the first or the second
// byte of one of the code page's two-byte characters (which covers two cells).
enum class CellKind : std::uint8_t { Single, Lead, Trail };

// A cell as the terminal shows it.
struct Shown {
    Cell cell;
    CellKind kind = CellKind::Single;
    // False where the terminal may show anything (it could not be erased).
    bool known = true;

    bool operator==(const Shown& o) const {
        return cell == o.cell && kind == o.kind && known == o.known;
    }
};

inline bool isBlank(const Shown& shown) {
    return shown.known && shown.kind == CellKind::Single && shown.cell.ch == ' ';
}

// What a single cell shows: printable ASCII as it is, anything else (control bytes, a byte
// of a two-byte character that has no partner) as a question mark.
inline char singleGlyph(unsigned char ch) {
    return ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
}

// What the terminal shows, every cell of its window row after row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Shown> cells;

    Shown* row(int y) { return &cells[std::size_t(y) * std::size_t(width)]; }
    const Shown* row(int y) const { return &cells[std::size_t(y) * std::size_t(width)]; }
};

// One row of the terminal while a render is being written: the cells from `first` to `last`
// as the render has left them so far (`changed`), the others as the picture shows them.
struct ShownRow {
    const Shown* picture = nullptr;
    const Shown* changed = nullptr;
    int first = 0;
    int last = -1;

    const Shown& operator[](int x) const {
        return x >= first && x <= last ? changed[x - first] : picture[x];
    }
};

}  // namespace platform
