// Shows the screen buffer on a terminal. The renderer remembers what the terminal shows
// (every cell, the cursor, the colours in force) and turns the difference between that and
// the buffer into the bytes that bring the terminal up to date: cursor moves, colour
// changes only where the attribute changes, runs of characters and finally the cursor
// where the buffer has it. It writes nothing itself, so it can be tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "posix/charset.h"
#include "posix/screen_buffer.h"

namespace platform {

class Renderer {
public:
    // The game's picture needs this many columns and rows; a smaller window shows a note
    // asking for a larger one instead.
    static constexpr int kMinimumWidth = 63;
    static constexpr int kMinimumHeight = 24;

    struct Options {
        // The terminal's character set as iconv names it ("UTF-8", "BIG5", ...). An empty
        // name, or one of ASCII's names, means the terminal shows plain ASCII only.
        std::string charset;
        // What the terminal's output processing does to a line feed and a carriage return:
        // with OPOST and ONLCR a line feed also returns the carriage; with OPOST and OCRNL a
        // carriage return becomes a line feed and is no use for moving the cursor.
        bool newlineReturns = false;
        bool carriageReturnWorks = true;
    };

    explicit Renderer(Options options);
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The terminal window's size. The next render repaints everything.
    void setWindow(int width, int height);
    int windowWidth() const { return m_width; }
    int windowHeight() const { return m_height; }

    // Forget what the terminal shows (it was resized, or handed to another program for a
    // while): the next render repaints everything.
    void invalidate();

    // The bytes that bring the terminal up to date with the buffer. Empty when nothing
    // changed since the last render.
    std::string render(const ScreenBuffer& screen);

    // The bytes that hand the terminal back: default colours, cursor visible. The renderer
    // takes note that the default colours are in force.
    std::string leave();

    // Whether a window of that size can show the game's picture.
    static bool windowLargeEnough(int width, int height) {
        return width >= kMinimumWidth && height >= kMinimumHeight;
    }

    // The note shown in a window too small for the picture.
    static std::string smallWindowNote(int width, int height);

private:
    enum Kind : std::uint8_t { kSingle, kLead, kTrail };

    struct Shown {
        Cell cell;
        Kind kind = kSingle;
        bool known = false;
    };

    void composeRow(const ScreenBuffer& screen, int y);
    void emitRow(int y);
    void emitPair(int x, int y);
    void clearAll();

    // Cursor motion and colour.
    void moveTo(int x, int y);
    std::string horizontal(int from, int to, int y) const;
    void setAttribute(std::uint16_t attr);
    void advance(int cells);

    bool sgrAllowsRewrite(std::uint16_t attr) const;

    Options m_options;
    CodePage m_codePage;

    int m_width = 80;
    int m_height = 25;
    bool m_repaint = true;
    bool m_rendered = false;
    std::uint64_t m_version = 0;
    const ScreenBuffer* m_screen = nullptr;

    std::vector<Shown> m_shown;  // what the terminal shows, row after row
    // The row being rendered, as the terminal should show it.
    std::vector<Cell> m_rowCells;
    std::vector<Kind> m_rowKinds;
    std::vector<bool> m_dirty;
    std::vector<std::string> m_note;  // lines of the small-window note

    // The terminal's cursor; a column that is not known (after a character of unsure width,
    // or after the last column, where a terminal waits to wrap) is reached absolutely.
    int m_cursorX = 0;
    int m_cursorY = 0;
    bool m_rowKnown = false;
    bool m_columnKnown = false;
    // The attribute whose colours are in force on the terminal.
    std::uint16_t m_sgr = ScreenBuffer::kStartingAttribute;
    bool m_sgrKnown = false;

    std::string m_out;
};

}  // namespace platform
