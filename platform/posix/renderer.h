// Shows the screen buffer on a terminal. The renderer remembers what the terminal shows
// (every cell, the cursor, the colours in force) and turns the difference between that and
// the buffer into the bytes that bring the terminal up to date: cursor moves, colour
// changes only where the attribute changes, runs of characters and finally the cursor
// where the buffer has it. The sequences are the terminal's own (its capabilities); of the
// ways it offers to move the cursor, change the colours, or write or erase a run of cells,
// the shortest is taken. A cell that would look no different is left alone: a blank
// shows only its background, so it is written in whatever colours are in force, and one
// that already shows as a blank is not written again. It writes nothing itself, so it can
// be tested on its own.
//
// Its work grows with what changed, not with the window: only the rows the buffer says have
// changed since the last render are compared, and those only as far as they were ever
// written.
//
// What goes out. A sequence is sent only if every terminal commonly found under the
// terminal's name implements it: a terminfo entry describes the real terminal of that
// name, not every terminal that borrows the name. mosh, GNU screen (under another name
// than its own) and IDE terminals call themselves xterm and do less than xterm's entry
// lists; so REP (rep), which mosh and screen lack, is never sent, whatever the entry says.
// What may go out on the terminals the game is played in, each where the entry has it,
// checked by the cursor position each leaves (CSI 6 n) and the cells read back, in mosh
// 1.4, tmux 3.3, GNU screen 4.9, VTE 0.70 and xterm 379 (tools/probe-sequences), and
// against the Linux console's entry and its manual (console_codes(4)):
//
//   sequence                           why it is safe
//   cup  ESC [ r ; c H                 VT100's; every terminal. Where the entry's is this
//        ESC [ r H, ESC [ ; c H,       ANSI form, a 1 is left out: an empty parameter is
//        ESC [ H                       its default (ECMA-48), in all of them
//   hpa  ESC [ c G, vpa  ESC [ r d     ECMA-48's CHA and VPA; all, and the Linux console
//   cuu cud cuf cub  ESC [ n A/B/C/D   VT100's; all. By one: ESC [ A, ESC [ C, BS
//   CR, and LF as a move down          the terminal's own controls; LF moves down only
//                                      while NL-to-CRNL (ONLCR) is off, as the game runs
//   ri  ESC M                          VT100's reverse index; never sent on the top row
//   ech  ESC [ n X, el  ESC [ K        ECMA-48's; all (tmux's entries leave ech out, tmux
//                                      has it: terminfo.cpp's overrides)
//   clear, ed  ESC [ H ESC [ 2 J ...   a repaint's; VT100's
//   sc, rc  ESC 7, ESC 8               DECSC and DECRC: VT100's; all save the place and
//                                      the rendition, and restore both (the renderer's
//                                      pen follows what a restore puts back)
//   sgr0, bold, setaf, setab, op       SGR 0, 1, 30-37, 40-47, 90-97 and 100-107 where the
//                                      entry has 16 colours, 38;5;n for rxvt's, 39 and 49;
//                                      all (mosh passes the bright ones on as 38;5;n)
//   sgr0's ESC ( B and SI              the ASCII set, once a repaint: harmless in all
//   cnorm  ESC [ ?25 h and its company DECTCEM; ?12 l and 34 h change only how the
//                                      cursor blinks, and are ignored where unknown
//
// Colours. Attributes have the console's bit meanings (foreground blue 1, green 2, red 4,
// intensity 8; the background the same, shifted by 4). The picture fits any terminal
// theme: the console's black background is the terminal's default background, its grey
// the default foreground and its white the default foreground in bold, so no cell ever
// gets an explicit black background and no text is white on a light theme. The other
// colours are the terminal's matching ones: bright ones of their own on a terminal with 16
// colours, in bold on one with 8; a terminal without colours shows the bright ones in
// bold and the others plain.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "posix/charset.h"
#include "posix/console_profile.h"
#include "posix/screen_buffer.h"
#include "posix/terminfo.h"

namespace platform {

class Renderer {
public:
    struct Options {
        // The terminal's character set as iconv names it ("UTF-8", "BIG5", ...). An empty
        // name, or one of ASCII's names, means the terminal shows plain ASCII only.
        std::string charset;
        // What the terminal's output processing does to a line feed and a carriage return,
        // in the modes the program runs in: with OPOST and ONLCR a line feed also returns the
        // carriage (and is no plain move down); with OPOST and OCRNL a carriage return becomes
        // a line feed and is no use for moving the cursor.
        bool newlineReturns = false;
        bool carriageReturnWorks = true;
        // What the terminal can do. It must be able to place the cursor.
        TerminalCapabilities terminal = ansiCapabilities();
        // What the program asks of its console: the smallest window its picture fits and
        // the note a smaller one shows instead (the whole note where it fits, else the
        // first of its shorter forms that does), and the stand-ins for the code page's
        // characters the charset can't show.
        ConsoleProfile profile;
    };

    explicit Renderer(Options options);

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The terminal window's size. The next render repaints everything.
    void setWindow(int width, int height);

    // Forget what the terminal shows (it was resized, or handed to another program for a
    // while): the next render repaints everything.
    void invalidate();
    // Forget that too and what else is known of the terminal: the bytes sent to it were cut
    // off somewhere, so it may show anything, in any colours, with its cursor anywhere. The
    // next render repaints everything from the terminal's default colours.
    void lostTrack();

    // The bytes that bring the terminal up to date with the buffer. Empty when nothing
    // changed since the last render.
    std::string render(const ScreenBuffer& screen);

    // Where the hand-back leaves the cursor: where the program has it, or at the first
    // column of the row below the picture (the row after the lowest one the terminal shows
    // anything on, scrolling one row up when that is the last), where whatever comes next
    // (a shell's prompt) can't land inside the picture.
    enum class Cursor { AsTheProgramLeftIt, BelowThePicture };

    // The bytes that hand the terminal back: default colours, cursor visible, and the
    // cursor where `cursor` says. Below the picture it is placed absolutely, so the bytes
    // are right wherever the last render left it. The renderer takes note of what they do.
    std::string leave(Cursor cursor);
    // The same bytes, without taking note: for handing the terminal back later from where
    // nothing else can be done (a fault).
    std::string leaveSequence(Cursor cursor) const;

private:
    enum Kind : std::uint8_t { kSingle, kLead, kTrail };

    // A parameterised sequence of the terminal's (a cursor address, a move by a count),
    // formatted once for each set of numbers it is asked for: the cost model asks for many.
    class Sequence {
    public:
        Sequence() = default;
        explicit Sequence(std::function<std::string(int, int)> format)
            : m_format(std::move(format)) {}
        explicit operator bool() const { return static_cast<bool>(m_format); }
        const std::string& operator()(int first, int second = 0) const;

    private:
        std::function<std::string(int, int)> m_format;
        mutable std::vector<std::vector<std::string>> m_formatted;
    };
    // The terminal's parameterised sequences, and its colours, formatted.
    struct Sequences {
        Sequence cursorAddress, columnAddress, rowAddress;
        Sequence left, right, up, down;
        Sequence erase;
        // The reset as the renderer sends it once a repaint has sent the terminal's own.
        std::string reset;
        std::array<std::string, 16> foreground, background;
    };

    struct Shown {
        Cell cell;
        Kind kind = kSingle;
        // False where the terminal may show anything (it could not be erased).
        bool known = true;
    };

    // How an attribute shows on the terminal: its colours by their ANSI numbers (0 to 15),
    // -1 for the terminal's defaults, and bold.
    struct Rendition {
        int fg = -1;
        int bg = -1;
        bool bold = false;

        bool operator==(const Rendition& o) const {
            return fg == o.fg && bg == o.bg && bold == o.bold;
        }
        bool operator!=(const Rendition& o) const { return !(*this == o); }
    };

    // A row being rendered: the cells it should show (and the two-byte characters among
    // them), and those the terminal doesn't show as they should look.
    struct RowWork {
        int y = 0;
        std::vector<Cell> cells;
        std::vector<Kind> kinds;
        std::vector<bool> dirty;
        int end = 0;    // the cells composed and compared: those before it
        int first = 0;  // the first and the last cell marked
        int last = -1;
    };
    // What one write along a row puts there: a two-byte character, or a run of cells all
    // written alike (the same glyph, in one rendition; a blank in any of its background's).
    struct Run {
        int x = 0;
        int cells = 0;
        char glyph = ' ';
        std::uint16_t attr = 0;
        bool pair = false;
    };
    // Which changed cells a pass over the rows writes: those in one rendition (all where
    // none is given), and the blanks or not.
    struct Pass {
        const Rendition* only;
        bool blanks;
    };
    // What a render has done so far, to go back to: the bytes, the cursor, the pen, and
    // what the rows being rendered show.
    struct State {
        std::size_t outSize = 0;
        int cursorX = 0;
        int cursorY = 0;
        bool rowKnown = false;
        bool columnKnown = false;
        Rendition pen;
        std::uint16_t penAttr = 0;
        bool penKnown = false;
        std::vector<Shown> shown;
    };
    State state() const;
    void restore(const State& saved);
    // What ending in this pen costs the next render, where the reference ends in its own.
    std::size_t costOfEnding(const Rendition& pen, const State& reference) const;

    // The rows in m_work brought up to date, the shortest of these ways: everything at
    // once, or one colour at a time; each of those row after row, or what is nearest first.
    void emitRows();
    void emitPass(const Pass& pass);
    void emitByRows(const Pass& pass);
    void emitNearestFirst(const Pass& pass);
    void composeRow(const ScreenBuffer& screen, RowWork& row);
    // Marks the cells of the row that the terminal doesn't show as they should look; false
    // when there are none.
    bool markChanges(RowWork& row);
    bool inPass(const Cell& cell, const Pass& pass) const;
    // Whether a single cell of the row is still to be written in the pass.
    bool due(const RowWork& row, int x, const Pass& pass) const;
    // The next write of the pass along the row, from column `from` on; false when none is
    // left.
    bool nextRun(const RowWork& row, int from, const Pass& pass, Run& run) const;
    void emitRun(RowWork& row, const Run& run, const Pass& pass);
    void emitPair(const RowWork& row, int x);
    void clearAll();
    // Whether the terminal's cell, as shown, looks like the cell wanted there.
    bool looksAlike(const Shown& shown, const Cell& want, Kind kind) const;
    bool isBlank(const Shown& shown) const {
        return shown.known && shown.kind == kSingle && shown.cell.ch == ' ';
    }
    const Rendition& renditionOf(std::uint16_t attr) const { return m_renditions[attr & 0xFFu]; }
    // The attribute to write a cell in: a blank takes that of the next cell to be written
    // on its row (next, if any) or the one in force, where its background is the same.
    std::uint16_t attributeFor(const Cell& cell, const Cell* next) const;

    // Cursor motion and colour.
    void moveTo(int x, int y);
    // Where a render leaves the cursor: there by the shortest way, a restore of the place
    // saved among them; saved there where getting there took more than a restore.
    void park(int x, int y);
    // The bytes moveTo would send: the shortest way there. motion() answers their count,
    // and puts them in out where it is given.
    std::string motionTo(int x, int y) const;
    std::size_t motion(int x, int y, std::string* out) const;
    // The shortest way to move the cursor by rows, or along row y from one column to
    // another; false where the terminal has none.
    bool vertical(int rows, std::string& out) const;
    // The shorter of a move by a count (where the terminal has one) and the same move one
    // step at a time (where `one` is not empty); false when the terminal can do neither.
    bool shorterMove(const Sequence& byCount, const std::string& one, int count,
                     std::string& out) const;
    bool horizontal(int from, int to, int y, std::string& out) const;
    void setAttribute(std::uint16_t attr);
    std::string penChange(const Rendition& to) const;
    Rendition renditionFor(std::uint16_t attr) const;
    void advance(int cells);
    // Writing this cell would scroll the terminal: the last cell of the last row, on a
    // terminal that moves on to the next row as soon as the last column is written.
    bool writingScrolls(int x, int y) const;
    // Whether a row of the terminal shows anything before column end: a character, a
    // background, a cell that could not be erased.
    bool rowShowsAnything(int y, int end) const;
    // The lowest row on which the terminal shows anything; -1 when it shows nothing.
    int lowestShownRow() const;
    // The row the cursor goes to on the way out: the one below the lowest row showing
    // anything (which may be the window's height); -1 for where it is.
    int rowBelowPicture(Cursor cursor) const;
    // leaveSequence's bytes, with the cursor put at the first column of `row` (-1: left).
    std::string leaveSequenceTo(int row) const;

    bool sgrAllowsRewrite(std::uint16_t attr) const;
    // Whether the window can show the program's picture.
    bool windowLargeEnough() const {
        return m_width >= m_options.profile.minimumWidth &&
               m_height >= m_options.profile.minimumHeight;
    }
    // The note for the window as it fits: its lines.
    std::vector<std::string> noteLines() const;

    Options m_options;
    Sequences m_sequences;
    CodePage m_codePage;

    int m_width = 80;
    int m_height = 25;
    bool m_repaint = true;
    bool m_rendered = false;
    // The buffer rendered last, its size and its version then.
    const ScreenBuffer* m_screen = nullptr;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    std::uint64_t m_version = 0;

    std::vector<Shown> m_shown;        // what the terminal shows, row after row
    std::vector<RowWork> m_work;       // the rows to bring up to date in this render
    std::vector<RowWork> m_spareRows;  // rows to be used again, their room kept
    std::vector<int> m_workIndex;      // for each row of the window, its place in m_work or -1
    std::vector<bool> m_rowShows;      // for each row, whether it shows anything
    std::vector<std::string> m_note;   // lines of the small-window note

    // The terminal's cursor; a column that is not known (after a character of unsure width,
    // or after the last column, where a terminal waits to wrap) is reached absolutely.
    int m_cursorX = 0;
    int m_cursorY = 0;
    bool m_rowKnown = false;
    bool m_columnKnown = false;
    // The rendition in force on the terminal, and an attribute that shows as it.
    Rendition m_pen;
    std::uint16_t m_penAttr = 0;
    bool m_penKnown = false;
    // What the terminal has saved of the cursor (sc): its place and the rendition then in
    // force, both of which a restore (rc) puts back. Not valid until saved after a repaint.
    struct SavedCursor {
        bool valid = false;
        int x = 0;
        int y = 0;
        Rendition pen;
        std::uint16_t penAttr = 0;
        bool penKnown = false;
    };
    SavedCursor m_saved;
    // The rendition the last render ended in before it went back to the place saved, where
    // that was another than the one saved.
    Rendition m_parkedPen;
    bool m_parkedInOtherPen = false;
    // Renders in a row that left the cursor at one place other than the one saved, and
    // that place; after kParksToMove of them the place is saved instead.
    static constexpr int kParksToMove = 4;
    int m_elsewhere = 0;
    int m_elsewhereX = -1;
    int m_elsewhereY = -1;
    // How each attribute (its low byte: the colours) shows on this terminal.
    std::array<Rendition, 256> m_renditions;
    // The size of the picture m_shown holds.
    int m_shownWidth = 0;
    int m_shownHeight = 0;

    std::string m_out;
};

}  // namespace platform
