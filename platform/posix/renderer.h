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
// Its parts, each on its own:
// - terminal_state.h: what is known of the terminal (cursor, pen, saved cursor, cells);
// - pen.h: how the console's colours show (the picture fits any theme), and the changes
//   between renditions;
// - cursor_motion.h: the shortest way to a cell;
// - row_diff.h: the rows to bring up to date, and their changed cells;
// - run_writer.h: a row's changes written, run by run;
// - row_order.h: the order the changes go out in;
// - cursor_parking.h: where a render leaves the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "posix/charset.h"
#include "posix/console_profile.h"
#include "posix/cursor_motion.h"
#include "posix/cursor_parking.h"
#include "posix/pen.h"
#include "posix/row_diff.h"
#include "posix/row_order.h"
#include "posix/run_writer.h"
#include "posix/screen_buffer.h"
#include "posix/terminal_state.h"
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
    // leaveSequence's bytes, with the cursor put at the first column of `row` (-1: left).
    std::string leaveSequenceTo(int row) const;
    // The row the cursor goes to on the way out: the one below the lowest row showing
    // anything (which may be the window's height); -1 for where it is.
    int rowBelowPicture(Cursor cursor) const;
    // Whether a row of the terminal shows anything before column end: a character, a
    // background, a cell that could not be erased.
    bool rowShowsAnything(int y, int end) const;
    // The lowest row on which the terminal shows anything; -1 when it shows nothing.
    int lowestShownRow() const;
    // The terminal cleared (or every cell to be written, where nothing clears), in the
    // terminal's defaults.
    void clearAll(Emission& emission);
    // The rows changed since `since` (all where everyRow) that the terminal doesn't show
    // as they should look, composed into m_work.
    void composeRows(const ScreenBuffer& screen, bool everyRow, std::uint64_t since);

    // Whether the window can show the program's picture.
    bool windowLargeEnough() const {
        return m_width >= m_options.profile.minimumWidth &&
               m_height >= m_options.profile.minimumHeight;
    }
    // The note for the window as it fits: its lines.
    std::vector<std::string> noteLines() const;

    Options m_options;
    CodePage m_codePage;
    Renditions m_renditions;
    PenChanges m_pens;
    CursorMotion m_motion;
    RowDiff m_diff;
    RunWriter m_writer;
    RowOrder m_order;
    CursorParking m_parking;

    int m_width = 80;
    int m_height = 25;
    bool m_repaint = true;
    bool m_rendered = false;
    // The buffer rendered last, its size and its version then.
    const ScreenBuffer* m_screen = nullptr;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    std::uint64_t m_version = 0;

    // What the terminal shows, and its cursor and colours.
    Picture m_picture;
    TerminalState m_state;
    std::vector<bool> m_rowShows;      // for each row, whether it shows anything
    std::vector<RowWork> m_work;       // the rows to bring up to date in this render
    std::vector<RowWork> m_spareRows;  // rows to be used again, their room kept
    std::vector<std::string> m_note;   // lines of the small-window note
    Emission m_emission;
};

}  // namespace platform
