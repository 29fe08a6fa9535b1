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
// CUB, CNL, CPL, CHA, HPA, VPA), index and reverse index, the cursor saved and restored
// with the rendition in force (DECSC, DECRC: ESC 7, ESC 8); erases (ED, EL, ECH); what a
// terminal library also sends (REP, ICH, DCH, IL, DL); SGR with bold, the other
// attributes, the 16 colours, 256-colour indexes and direct colours in both of their
// forms; the cursor shown and hidden (?25). It waits at the last column before it wraps,
// and scrolls at the last row. Character sets, keypad modes, the other private modes and
// strings such as window titles are taken in and change nothing that is shown. CAN and SUB
// end any sequence or string, as on the terminals of the VT family.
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
// VPA, ED 0 and 2, EL 0, ECH, REP, index, reverse index, DECSC, DECRC, SGR 0, 1, 10, 22
// and the 16 colours with their defaults, also as the first 16 of the 256-colour indexes,
// the ASCII character set, the cursor's visibility and look: ?25, ?12, 34, ?0c). It still
// acts on all it understands, so the screen stays what a terminal would show. A restore of
// a cursor never saved is a fault too.
//
// Its profile says which terminal it stands for. The full one implements all of the
// above. The one of mosh's terminal lacks REP, CNL and CPL, as mosh does: any of them is
// a fault, whatever the mode, and changes nothing, which is what mosh does with them.
//
// The control sequences it acts on stand in one table, by their final byte (terminal.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screen.h"

namespace term {

// The interpreter: bytes in, the screen they make out.
class Terminal {
public:
    enum class Mode { Lenient, Strict };
    // The terminal it stands for: all it understands, or what mosh's terminal implements.
    enum class Profile { Full, Mosh };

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
    void setProfile(Profile profile) { m_profile = profile; }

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

    // A control sequence as it came: its parameter bytes, their numbers, and its name.
    struct Arguments;
    // What a control sequence does, by its final byte; plain: a renderer may send it.
    struct ControlSequence {
        char final;
        bool plain;
        void (Terminal::*act)(const Arguments&);
    };
    static const ControlSequence kControlSequences[];

    void ground(unsigned char c);
    void control(unsigned char c);
    void escape(unsigned char c);
    void controlSequence(char final);
    // The control sequences, one each.
    void cursorPosition(const Arguments& a);
    void cursorUp(const Arguments& a);
    void cursorDown(const Arguments& a);
    void cursorForward(const Arguments& a);
    void cursorBack(const Arguments& a);
    void nextLine(const Arguments& a);
    void previousLine(const Arguments& a);
    void column(const Arguments& a);
    void row(const Arguments& a);
    void eraseInDisplay(const Arguments& a);
    void eraseInLine(const Arguments& a);
    void eraseCharacters(const Arguments& a);
    void repeat(const Arguments& a);
    void insertOrDeleteCharacters(const Arguments& a);
    void insertOrDeleteLines(const Arguments& a);
    void selectGraphicRendition(const Arguments& a);
    void moveTo(int x, int y);
    void print(const std::string& character);
    void lineFeed();
    void reverseIndex();
    void saveCursor();
    void restoreCursor();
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
    Profile m_profile = Profile::Full;
    // The cursor and the pen as ESC 7 saved them.
    struct Saved {
        int x = 0;
        int y = 0;
        Cell pen;
    };
    std::optional<Saved> m_saved;
    int m_scrolled = 0;
    std::function<int(const std::string&)> m_widthOf;
    std::vector<std::string> m_faults;
};

}  // namespace term
