// A terminal in memory, for everything that looks at what the game writes: the unit tests
// feed it the renderer's bytes, the end-to-end tests the panes tmux captures, and the
// benchmarks the game's output from a pseudo-terminal and what ncurses sends for the same
// pictures. All of them read the same Screen of the same Cells.
//
//     term::Terminal t(80, 25);
//     t.feed("\x1b[5;10H\x1b[92mx");
//     const term::Screen& s = t.screen();
//     EXPECT_EQ(s.at(10, 5).ch, "x");
//     EXPECT_EQ(s.at(10, 5).fg, term::Colour::palette(10));   // bright green
//     EXPECT_EQ(s.cursor, (term::Position{11, 5}));
//
// Columns and rows are 1-based, the numbers the game gives gotoxy: the top left cell is
// (1, 1).
//
// What it understands: printable UTF-8, each character one or two cells wide as the width
// chooser says (or none: a combining mark joins the character before it); carriage
// return, line feed, backspace, tab and shift-in; cursor moves (CUP, HVP, CUU, CUD, CUF,
// CUB, CNL, CPL, CHA, HPA, VPA), index and reverse index; erases (ED, EL, ECH); what a
// terminal library also sends (REP, ICH, DCH, IL, DL); SGR with bold, the other
// attributes, the 16 colours, 256-colour indexes and direct colours in both of their
// forms; the cursor shown and hidden (?25). It waits at the last column before it wraps,
// and scrolls at the last row. Character sets, keypad modes, the other private modes and
// strings such as window titles are taken in and change nothing that is shown.
//
// What it does not understand (any other sequence, a byte that is not UTF-8) it records
// in faults(), and goes on.
//
// In strict mode it also records everything a renderer that says exactly where each cell
// goes has no business sending: a raw control byte other than carriage return, line feed,
// backspace and shift-in (a tab, for one, depends on the terminal's tab stops); a wrap at
// the right margin; a scroll at the last row, unless allowed; any reverse index at the
// top; a write that ends inside a sequence or a character (each feed() is one write); a
// sequence beyond the plain ANSI ones a renderer is built on (CUP, CUU, CUD, CUF, CUB, CHA,
// VPA, ED 0 and 2, index, reverse index, SGR 0, 1, 10, 22 and the 16 colours with their
// defaults, the ASCII character set, the cursor's visibility and look: ?25, ?12, 34, ?0c).
// It still acts on all it understands, so the screen stays what a terminal would show.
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

// The interpreter: bytes in, the screen they make out.
class Terminal {
public:
    enum class Mode { Lenient, Strict };

    // A terminal of that many columns and rows (at least one of each), blank, its cursor
    // shown at (1, 1), in the default colours.
    Terminal(int width, int height, Mode mode = Mode::Lenient);

    // The cells a character takes on this terminal; cellsOf unless set otherwise.
    void setWidthOf(std::function<int(const std::string& character)> widthOf) {
        m_widthOf = std::move(widthOf);
    }
    // Output processing that turns a line feed into carriage return and line feed.
    void setNewlineReturns(bool on) { m_newlineReturns = on; }
    // Strict mode: a line feed on the last row scrolls the screen up without a fault.
    void allowScrolling(bool on) { m_scrollAllowed = on; }
    // A terminal that moves on to the next row as soon as the last column is written
    // (terminfo's am without xenl), instead of waiting for the next character.
    void setWrapsAtOnce(bool on) { m_wrapsAtOnce = on; }

    // Takes in bytes; a sequence or a character cut off at the end goes on in the next.
    void feed(const std::string& bytes) { feed(bytes.data(), bytes.size()); }
    void feed(const char* data, std::size_t size);

    const Screen& screen() const { return m_screen; }
    // The character, colours and attributes that text written now would get.
    const Cell& pen() const { return m_pen; }
    // Rows the screen has scrolled up.
    int scrolledRows() const { return m_scrolled; }
    // What was not understood, and in strict mode what no renderer should send, in order.
    const std::vector<std::string>& faults() const { return m_faults; }

private:
    enum class State { Ground, Utf8, Escape, Intermediate, Csi, String, StringEscape };

    void ground(unsigned char c);
    void control(unsigned char c);
    void escape(unsigned char c);
    void controlSequence(char final);
    void selectGraphicRendition(const std::string& params);
    void print(const std::string& character);
    void wrap();
    void lineFeed();
    void reverseIndex();
    void scroll(int top, int count);  // count > 0 up, < 0 down, from row top to the bottom
    void erase(int fromX, int fromY, int toX, int toY);  // inclusive, row after row
    void blankHalvesAt(int x, int y);
    Cell blank() const;
    void fault(const std::string& what) { m_faults.push_back(what); }
    // Understood, but no plain renderer sends it: a fault in strict mode.
    void beyondPlain(const std::string& what) {
        if (m_strict) {
            fault(what);
        }
    }

    Screen m_screen;
    bool m_strict;
    int m_x = 0;  // 0-based
    int m_y = 0;
    bool m_pendingWrap = false;
    Cell m_pen;
    std::string m_lastCharacter = " ";  // for REP
    State m_state = State::Ground;
    std::string m_sequence;  // parameter and intermediate bytes of the sequence being read
    std::string m_utf8;      // the character being read
    std::size_t m_utf8Length = 0;
    bool m_newlineReturns = false;
    bool m_scrollAllowed = false;
    bool m_wrapsAtOnce = false;
    int m_scrolled = 0;
    std::function<int(const std::string&)> m_widthOf;
    std::vector<std::string> m_faults;
};

}  // namespace term
