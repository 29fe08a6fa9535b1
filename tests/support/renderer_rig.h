// The renderer's tests' world: a screen buffer, a renderer for a window of its size and a
// strict terminal in memory fed every byte rendered (the Rig); the check that the terminal
// shows exactly what the buffer holds; and the renderer's parts put together for one
// terminal, for the tests of a part on its own.
//
//     renderrig::Rig rig;
//     rig.at(9, 4, "x", 7);
//     EXPECT_EQ(rig.render(), "\x1b[5;10Hx");
//     renderrig::expectTerminalShowsBuffer(rig, false);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "posix/charset.h"
#include "posix/cursor_motion.h"
#include "posix/pen.h"
#include "posix/renderer.h"
#include "posix/row_diff.h"
#include "posix/row_order.h"
#include "posix/run_writer.h"
#include "posix/screen_buffer.h"
#include "posix/terminal_state.h"
#include "posix/terminfo.h"
#include "terminal.h"

namespace renderrig {

// The code page's four arrows, as the game's panel writes them.
extern const std::string kLeft;
extern const std::string kRight;
extern const std::string kDown;
extern const std::string kUp;

// A terminal that records whatever a renderer should not send, with its cursor hidden to
// begin with, so that a cursor shown is the renderer's doing.
term::Terminal strictTerminal(int width, int height);
// One that also behaves at its right margin as the capabilities say.
term::Terminal modelFor(const platform::TerminalCapabilities& caps, int width, int height);

// The terminal counts columns and rows from 1, as gotoxy does; the screen buffer from 0.
// The terminal's cell for the buffer's cell (x, y), the text of `length` cells from there,
// and the terminal's cursor, counted as the buffer counts.
const term::Cell& shownAt(const term::Terminal& term, int x, int y);
std::string shownText(const term::Terminal& term, int x, int y, int length);
int cursorX(const term::Terminal& term);
int cursorY(const term::Terminal& term);

// A buffer, a renderer for a window of the same size and a strict terminal that is fed
// every byte rendered.
struct Rig {
    explicit Rig(std::string charset = "UTF-8", int width = 80, int height = 25,
                 bool newlineReturns = false,
                 platform::TerminalCapabilities caps = platform::ansiCapabilities());

    static Rig on(platform::TerminalCapabilities caps, int width = 80, int height = 25) {
        return Rig("UTF-8", width, height, false, std::move(caps));
    }

    // The cells the terminal gives a character.
    void setWidthOf(std::function<int(const std::string&)> f);

    // Text written at (x, y) in attr.
    void at(int x, int y, const std::string& text, std::uint16_t attr);

    // The renderer's bytes, which the terminal is fed.
    std::string render();

    platform::ScreenBuffer screen;
    int colours;
    // A terminal that moves on to the next row as soon as the last column is written
    // would scroll at the last cell of the last row: that cell is never written.
    bool lastCellShown;
    platform::Renderer renderer;
    term::Terminal term;
    std::function<int(const std::string&)> widthOf;
};

// Every cell of the terminal shows what the buffer holds, in its colours, and the cursor
// stands where the buffer has it. A two-byte character shows in the attribute of its first
// byte: its UTF-8 (as iconv has it) where the terminal is not asciiOnly, else its stand-in.
void expectTerminalShows(const platform::ScreenBuffer& s, const term::Terminal& term, int colours,
                         bool asciiOnly, const std::function<int(const std::string&)>& widthOf,
                         bool lastCellShown = true);
void expectTerminalShowsBuffer(const Rig& rig, bool asciiOnly);

// A terminal that starts afresh, as one may after a resize, shown the next render.
term::Terminal showingTheNextRender(Rig& rig, int width, int height);

// The renderer's parts for one terminal, as the renderer puts them together, and what the
// terminal shows: for a part's test on its own.
struct Parts {
    explicit Parts(platform::TerminalCapabilities caps, int width = 80, int height = 25,
                   bool newlineReturns = false, const std::string& charset = "UTF-8");

    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    // The rows of the buffer (all of them) that the picture doesn't show as they should
    // look, each composed and marked.
    std::vector<platform::RowWork> changedRows(const platform::ScreenBuffer& screen) const;

    platform::TerminalCapabilities caps;
    platform::Renditions renditions;
    platform::PenChanges pens;
    platform::CursorMotion motion;
    platform::RowDiff diff;
    platform::CodePage codePage;
    platform::RunWriter writer;
    platform::RowOrder order;
    // What the terminal shows: blanks in the default colours, erased.
    platform::Picture picture;
};

}  // namespace renderrig
