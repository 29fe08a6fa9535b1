// A picture of a terminal as tmux holds it: a grid of cells, each with its character, its
// colours and its attributes, read from `tmux capture-pane -p -e -N`.
//
// Columns and rows are 1-based, the same numbers the game gives gotoxy: the top left cell
// is (1, 1). A wide character (one that the terminal shows two cells wide) sits in its
// first cell; the cell to its right is its continuation, with an empty character.
//
//     e2e::Screen s = session.capture();
//     EXPECT_EQ(s.at(10, 4).ch, "#");
//     EXPECT_EQ(s.at(10, 4).fg, e2e::Colour::palette(10));   // bright green
//     EXPECT_EQ(s.rowText(23), "Game over!!!");
//     EXPECT_TRUE(s.contains("Score"));
//
// What tmux 3.3a does not report: cells that were only erased (ED/EL) while a background
// colour was set, and never written, read as blanks in the default colours.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

// A foreground or background colour as the terminal was told it.
//  - Default: the terminal's own default colour (SGR 39 / 49, or after SGR 0).
//  - Palette: one of the 16 basic colours, 0-7 from SGR 30-37 / 40-47 and the bright
//    colours 8-15 from SGR 90-97 / 100-107.
//  - Indexed: a 256-colour index given as SGR 38;5;n / 48;5;n. tmux keeps this apart from
//    the palette colours, so Indexed(10) and Palette(10) compare unequal.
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
};

// 'X' fg=palette 10 bg=default bold
std::ostream& operator<<(std::ostream& out, const Cell& cell);

// The colours of a cell and whether it is bold: what a program's colours come down to on
// a terminal.
//
//     EXPECT_EQ(e2e::styleOf(s.at(10, 4)), (e2e::Style{e2e::Colour::palette(10), {}, false}));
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
};
std::ostream& operator<<(std::ostream& out, const Position& position);

class Screen {
public:
    Screen() = default;
    // A blank screen: spaces in the default colours.
    Screen(int width, int height);

    // Builds a screen from the output of `capture-pane -p -e` (SGR sequences and text,
    // one line per row; the colour state carries over from one line to the next, as tmux
    // writes it). Rows past `height` and cells past `width` are dropped; rows and cells
    // the capture does not reach stay blank.
    static Screen parse(const std::string& captured, int width, int height);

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

    // The cursor, 1-based, and whether it is shown. Filled in by TmuxSession::capture().
    Position cursor;
    bool cursorVisible = true;

    // The capture this screen was parsed from.
    const std::string& raw() const { return m_raw; }

    // The picture for a failure message: a ruler, then every row between bars.
    std::string dump() const;
    // The colours and attributes of a row as runs of cells:
    //   "cols 1-5 \"Score\" fg=palette 10 bg=default bold".
    std::string describeStyles(int row) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Cell> m_cells;
    std::string m_raw;
};

}  // namespace e2e
