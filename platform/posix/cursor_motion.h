// Cursor motion on one terminal: the shortest way from where the cursor is to another cell,
// of all the terminal offers. To the row: by rows from the one the cursor is on, or by the
// row's address; then to the column: along the row, from its start after a carriage
// return, or by the column's address; or the whole address at once, or home and down. Along
// a row to the right, writing the cells in between again as they are can be shorter than
// any move.
//
// What each way costs is worked out once for the terminal: which of a move by a count and
// the same move one step at a time is shorter is decided by the count, and each of the
// terminal's sequences is formatted once for each set of numbers. The ways to a cell are
// compared by their cost alone, and only the cheapest is put together.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "posix/pen.h"
#include "posix/terminal_state.h"
#include "posix/terminfo.h"

namespace platform {

// A parameterised sequence of the terminal's (a cursor address, a move by a count),
// formatted once for each set of numbers it is asked for: the cost model asks for many.
class Sequence {
public:
    Sequence() = default;
    explicit Sequence(std::function<std::string(int, int)> format) : m_format(std::move(format)) {}
    explicit operator bool() const { return static_cast<bool>(m_format); }
    const std::string& operator()(int first, int second = 0) const;

private:
    std::function<std::string(int, int)> m_format;
    mutable std::vector<std::vector<std::string>> m_formatted;
};

// A capability of one number as a sequence of two (the second unused).
Sequence sequenceOfOne(std::function<std::string(int)> format);

class CursorMotion {
public:
    // newlineReturns: with OPOST and ONLCR a line feed also returns the carriage, and is no
    // plain move down. carriageReturnWorks: false with OPOST and OCRNL, where a carriage
    // return becomes a line feed.
    CursorMotion(const TerminalCapabilities& terminal, bool newlineReturns,
                 bool carriageReturnWorks, const Renditions& renditions);

    CursorMotion(const CursorMotion&) = delete;
    CursorMotion& operator=(const CursorMotion&) = delete;

    // What the shortest way from the cursor in `from` to (x, y) costs; `row` is row y as
    // the terminal shows it.
    std::size_t cost(const TerminalState& from, int x, int y, const ShownRow& row) const;
    // The cursor moved there the shortest way, its bytes appended to out; nothing where it
    // is there already.
    void moveTo(TerminalState& state, int x, int y, const ShownRow& row, std::string& out) const;
    // What the shortest way along the row from column `from` to column `to` costs, with
    // `pen` in force; false where the terminal has none.
    bool along(const Pen& pen, int from, int to, const ShownRow& row, std::size_t& cost) const;

    // The terminal's cursor address, its default parameters left out where it is ANSI's.
    const Sequence& cursorAddress() const { return m_cursorAddress; }

private:
    // One piece of a way to a cell.
    struct Step {
        enum Kind : std::uint8_t {
            kNone,
            kAddress,        // to (a, b) by the cursor address
            kRowAddress,     // to row a
            kColumnAddress,  // to column a
            kRows,           // a rows down (up where negative), oneByOne or by a count
            kAlong,          // along the row from column a to b: oneByOne, by a count, or
            kRewrite,        // the cells from a to b written again
            kReturn,         // to the row's start
            kHome,           // to the top row's start
            kLineFeeds,      // a rows down and to their start
        };
        Kind kind = kNone;
        bool oneByOne = false;
        int a = 0;
        int b = 0;
    };
    struct Way {
        Step steps[3];
        std::size_t cost = 0;
    };
    // A move by a count, or by one step repeated: what it costs and which it is.
    struct Counted {
        const Sequence* byCount = nullptr;
        std::string one;
    };

    Way shortest(const TerminalState& from, int x, int y, const ShownRow& row) const;
    bool counted(const Counted& move, int count, Step::Kind kind, int a, Step& step,
                 std::size_t& cost) const;
    bool vertical(int rows, Step& step, std::size_t& cost) const;
    bool horizontal(const Pen& pen, int from, int to, const ShownRow& row, Step& step,
                    std::size_t& cost) const;
    void append(const Step& step, const ShownRow& row, std::string& out) const;
    static void appendCounted(const Counted& move, int count, bool oneByOne, std::string& out);

    const Renditions& m_renditions;
    Sequence m_cursorAddress, m_columnAddress, m_rowAddress;
    Sequence m_left, m_right, m_up, m_down;
    Counted m_toLeft, m_toRight, m_toUp, m_toDown;
    std::string m_carriageReturn;  // empty where it is no use
    std::string m_home;
    bool m_lineFeedReturns = false;  // a line feed moves down and returns the carriage
};

}  // namespace platform
