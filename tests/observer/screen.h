// What a terminal shows, for everything that looks at what the game writes: colours, cells
// and the screen of them with its cursor, and how many cells a character takes. The
// interpreter that makes a screen out of bytes is terminal.h.
//
// Columns and rows are 1-based, the numbers the game gives gotoxy: the top left cell is
// (1, 1).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace term {

// A foreground or background colour as the terminal was told it.
//  - Default: the terminal's own default colour (SGR 39 / 49, or after SGR 0).
//  - Palette: one of the 16 basic colours, 0-7 from SGR 30-37 / 40-47 and the bright
//    colours 8-15 from SGR 90-97 / 100-107.
//  - Indexed: a 256-colour index given as SGR 38;5;n / 48;5;n. tmux keeps this apart from
//    the palette colours, and so does this: Indexed(10) and Palette(10) compare unequal.
//  - Rgb: a direct colour, value 0xRRGGBB.
struct Colour {
    enum class Kind { Default, Palette, Indexed, Rgb };
    Kind kind = Kind::Default;
    std::uint32_t value = 0;

    static Colour defaultColour() { return {}; }
    static Colour palette(int index) { return {Kind::Palette, static_cast<std::uint32_t>(index)}; }
    static Colour indexed(int index) { return {Kind::Indexed, static_cast<std::uint32_t>(index)}; }
    static Colour rgb(std::uint32_t rrggbb) { return {Kind::Rgb, rrggbb}; }

    bool isDefault() const { return kind == Kind::Default; }
    bool operator==(const Colour& o) const {
        return kind == o.kind && (kind == Kind::Default || value == o.value);
    }
    bool operator!=(const Colour& o) const { return !(*this == o); }
};

// "default", "palette 10", "indexed 196", "rgb #ff8000".
std::string describe(const Colour& colour);
std::ostream& operator<<(std::ostream& out, const Colour& colour);

struct Cell {
    std::string ch = " ";  // the character in UTF-8 (with any combining marks); "" in the
                           // continuation cell of a wide character
    Colour fg;
    Colour bg;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool hidden = false;
    bool strikethrough = false;
    bool wide = false;          // the first cell of a wide character
    bool continuation = false;  // the second cell of a wide character

    // Default colours and no attributes: what text looks like that nobody coloured.
    bool plain() const {
        return fg.isDefault() && bg.isDefault() && !bold && !dim && !italic && !underline &&
               !blink && !reverse && !hidden && !strikethrough;
    }
    // Same colours and attributes (the character aside).
    bool sameStyle(const Cell& o) const;
    // Whether the two look the same on the screen: a blank's foreground, boldness and
    // the like don't show.
    bool looksLike(const Cell& o) const;
    bool operator==(const Cell& o) const {
        return ch == o.ch && sameStyle(o) && wide == o.wide && continuation == o.continuation;
    }
    bool operator!=(const Cell& o) const { return !(*this == o); }
};

// 'X' fg=palette 10 bg=default bold
std::ostream& operator<<(std::ostream& out, const Cell& cell);

// The colours of a cell and whether it is bold: what a program's colours come down to on
// a terminal.
//
//     EXPECT_EQ(term::styleOf(s.at(10, 4)), (term::Style{term::Colour::palette(10), {}, false}));
struct Style {
    Colour fg;
    Colour bg;
    bool bold = false;

    bool operator==(const Style& o) const { return fg == o.fg && bg == o.bg && bold == o.bold; }
    bool operator!=(const Style& o) const { return !(*this == o); }
};
Style styleOf(const Cell& cell);
// fg=palette 10 bg=default bold
std::ostream& operator<<(std::ostream& out, const Style& style);

struct Position {
    int column = 0;
    int row = 0;
    bool operator==(const Position& o) const { return column == o.column && row == o.row; }
    bool operator!=(const Position& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& out, const Position& position);

// What a terminal shows at one moment: its cells, and where its cursor is.
class Screen {
public:
    Screen() = default;
    // A blank screen: spaces in the default colours, the cursor shown at (1, 1).
    Screen(int width, int height);

    // The screen tmux shows, from what `tmux capture-pane -p -e -N` printed of it: the
    // capture is fed to a terminal of that size, each line break taken as a new line
    // (rows past `height` are dropped). tmux reports the cursor apart from the capture:
    // set `cursor` and `cursorVisible` from it.
    //
    // What tmux 3.3a does not report: cells that were only erased (ED/EL) while a
    // background colour was set, and never written, read as blanks in the default colours;
    // and a wide character whose right half was written over is still there whole, before
    // the character that was written.
    static Screen fromCapture(const std::string& captured, int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // The cell at a 1-based column and row. Throws std::out_of_range outside the screen.
    const Cell& at(int column, int row) const;
    Cell& at(int column, int row);

    // The text of a row, trailing blanks dropped. A wide character appears once.
    std::string rowText(int row) const;
    // `cells` cells of a row from a column on (a wide character counts as its two cells).
    std::string textAt(int column, int row, int cells) const;
    // All rows' texts, each followed by '\n' (so line n of it is row n).
    std::string text() const;

    // The first place (reading order) where `text` stands within one row.
    std::optional<Position> find(const std::string& text) const;
    bool contains(const std::string& text) const { return find(text).has_value(); }

    // The same to the eye: the same size, every cell looks the same, and the cursor is in
    // the same place.
    bool looksLike(const Screen& other) const;
    // The same cells to the letter, and the same cursor, shown or hidden alike.
    bool operator==(const Screen& o) const {
        return m_width == o.m_width && m_height == o.m_height && m_cells == o.m_cells &&
               cursor == o.cursor && cursorVisible == o.cursorVisible;
    }
    bool operator!=(const Screen& o) const { return !(*this == o); }

    // The cursor, 1-based, and whether it is shown.
    Position cursor{1, 1};
    bool cursorVisible = true;

    // The picture for a failure message: a ruler, then every row between bars.
    std::string dump() const;
    // The colours and attributes of a row as runs of cells:
    //   "cols 1-5 \"Score\" fg=palette 10 bg=default bold".
    std::string describeStyles(int row) const;

private:
    friend class Terminal;
    Cell& cell(int x, int y) {
        return m_cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                       static_cast<std::size_t>(x)];
    }

    int m_width = 0;
    int m_height = 0;
    std::vector<Cell> m_cells;
};

// The cells a character takes (0 for a combining mark, 2 for East Asian wide ones), as
// a UTF-8 terminal counts them: the C library's wcwidth in a UTF-8 locale, which is what
// tmux asks too. The process's own locale is left alone.
int cellsOf(const std::string& character);

// The code points of UTF-8 text; a byte that starts no character gives U+FFFD.
std::u32string codePoints(const std::string& utf8);

// The length of the UTF-8 character a lead byte starts: 1 for ASCII, 0 for a byte that
// starts none (a continuation byte, or one never used); and whether a byte continues one.
std::size_t utf8Length(unsigned char lead);
inline bool isUtf8Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace term
