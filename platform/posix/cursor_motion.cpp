// Cursor motion: the cost of every way to a cell, and the cheapest put together.
#include "posix/cursor_motion.h"

#include <algorithm>

namespace platform {

namespace {

// Whether a cursor address is ANSI's, ESC [ row ; column H, both counted from 1.
bool isAnsiCursorAddress(const std::function<std::string(int, int)>& address) {
    if (!address) {
        return false;
    }
    for (const auto& [row, column] : {std::pair{0, 0}, std::pair{4, 9}, std::pair{23, 79}}) {
        if (address(row, column) !=
            "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H") {
            return false;
        }
    }
    return true;
}

// ANSI's cursor address with the parameters that are 1, the default, left out: ESC [ 24 H
// for row 24, column 1; ESC [ ; 16 H for row 1, column 16.
std::string ansiCursorAddress(int row, int column) {
    return "\x1b[" + (row > 0 ? std::to_string(row + 1) : std::string()) +
           (column > 0 ? ";" + std::to_string(column + 1) : std::string()) + "H";
}

}  // namespace

const std::string& Sequence::operator()(int first, int second) const {
    // The numbers are counts and positions in the window: small and not negative.
    const std::size_t a = std::size_t(std::max(first, 0));
    const std::size_t b = std::size_t(std::max(second, 0));
    if (a >= m_formatted.size()) {
        m_formatted.resize(a + 1);
    }
    std::vector<std::string>& row = m_formatted[a];
    if (b >= row.size()) {
        row.resize(b + 1);
    }
    if (row[b].empty()) {
        row[b] = m_format(first, second);
    }
    return row[b];
}

Sequence sequenceOfOne(std::function<std::string(int)> format) {
    if (!format) {
        return Sequence();
    }
    return Sequence([format = std::move(format)](int first, int) { return format(first); });
}

CursorMotion::CursorMotion(const TerminalCapabilities& t, bool newlineReturns,
                           bool carriageReturnWorks, const Renditions& renditions)
    : m_renditions(renditions),
      m_cursorAddress(isAnsiCursorAddress(t.cursorAddress) ? Sequence(ansiCursorAddress)
                                                           : Sequence(t.cursorAddress)),
      m_columnAddress(sequenceOfOne(t.columnAddress)),
      m_rowAddress(sequenceOfOne(t.rowAddress)),
      m_left(sequenceOfOne(t.left)),
      m_right(sequenceOfOne(t.right)),
      m_up(sequenceOfOne(t.up)),
      m_down(sequenceOfOne(t.down)),
      m_carriageReturn(carriageReturnWorks ? t.carriageReturn : std::string()),
      m_home(t.home),
      m_lineFeedReturns(newlineReturns && (t.down1 == "\n" || t.scrollForward == "\n")) {
    m_toLeft = Counted{&m_left, t.left1};
    m_toRight = Counted{&m_right, t.right1};
    // A line feed that also returns the carriage is no plain move down.
    m_toDown = Counted{&m_down, t.down1 == "\n" && newlineReturns ? std::string() : t.down1};
    // A reverse index is a move up wherever there is a row above (the cursor is never
    // moved up from the top row).
    m_toUp = Counted{&m_up, t.up1};
    if (!t.scrollReverse.empty() &&
        (m_toUp.one.empty() || t.scrollReverse.size() < m_toUp.one.size())) {
        m_toUp.one = t.scrollReverse;
    }
}

bool CursorMotion::counted(const Counted& move, int count, Step::Kind kind, int a, Step& step,
                           std::size_t& cost) const {
    // The shorter of a move by a count (where the terminal has one) and the same move one
    // step at a time; by the count where they cost the same.
    bool found = false;
    if (*move.byCount) {
        cost = (*move.byCount)(count).size();
        found = cost > 0;
    }
    const bool oneByOne =
        !move.one.empty() && (!found || move.one.size() * std::size_t(count) < cost);
    if (oneByOne) {
        cost = move.one.size() * std::size_t(count);
    }
    step = Step{kind, oneByOne, a, 0};
    return found || oneByOne;
}

bool CursorMotion::vertical(int rows, Step& step, std::size_t& cost) const {
    if (rows == 0) {
        step = Step();
        cost = 0;
        return true;
    }
    return counted(rows > 0 ? m_toDown : m_toUp, rows > 0 ? rows : -rows, Step::kRows, rows, step,
                   cost);
}

bool CursorMotion::horizontal(const Pen& pen, int from, int to, const ShownRow& row, Step& step,
                              std::size_t& cost) const {
    if (to == from) {
        step = Step();
        cost = 0;
        return true;
    }
    const int count = to > from ? to - from : from - to;
    bool found = counted(to > from ? m_toRight : m_toLeft, count, Step::kAlong, from, step, cost);
    step.b = to;
    if (to > from && (!found || std::size_t(count) < cost)) {
        // Writing the cells in between again, as they are, can be shorter than the move: a
        // blank in the colours in force, anything else in its own.
        for (int x = from; x < to; ++x) {
            const Shown& shown = row[x];
            const bool asItIs =
                isBlank(shown) ? pen.known && m_renditions.of(shown.cell.attr).bg == pen.look.bg
                               : shown.known && shown.kind == CellKind::Single &&
                                     pen.shows(m_renditions.of(shown.cell.attr));
            if (!asItIs) {
                return found;
            }
        }
        step = Step{Step::kRewrite, false, from, to};
        cost = std::size_t(count);
        found = true;
    }
    return found;
}

bool CursorMotion::along(const Pen& pen, int from, int to, const ShownRow& row,
                         std::size_t& cost) const {
    Step step;
    return horizontal(pen, from, to, row, step, cost);
}

CursorMotion::Way CursorMotion::shortest(const TerminalState& state, int x, int y,
                                         const ShownRow& row) const {
    const CursorPlace& cursor = state.cursor;
    Way best;
    best.steps[0] = Step{Step::kAddress, false, y, x};
    best.cost = m_cursorAddress(y, x).size();
    auto consider = [&best](std::size_t cost, const Step& a, const Step& b, const Step& c) {
        if (cost < best.cost) {
            best = Way{{a, b, c}, cost};
        }
    };
    const Step none;
    // To the row: by rows from the one the cursor is on, or by the row's address.
    Step toRow[2];
    std::size_t toRowCost[2] = {0, 0};
    bool toRowFound[2] = {cursor.rowKnown && vertical(y - cursor.y, toRow[0], toRowCost[0]),
                          m_rowAddress && !(cursor.rowKnown && y == cursor.y)};
    if (toRowFound[1]) {
        toRow[1] = Step{Step::kRowAddress, false, y, 0};
        toRowCost[1] = m_rowAddress(y).size();
    }
    // The ways to the column, each worked out once: along the row from the cursor, from the
    // row's start, and by the column's address.
    Step along, fromStart;
    std::size_t alongCost = 0, fromStartCost = 0;
    const bool alongFound =
        cursor.columnKnown && horizontal(state.pen, cursor.x, x, row, along, alongCost);
    const bool fromStartFound = horizontal(state.pen, 0, x, row, fromStart, fromStartCost);
    const Step back{Step::kReturn, false, 0, 0};
    for (int k = 0; k < 2; ++k) {
        if (!toRowFound[k]) {
            continue;
        }
        if (alongFound) {
            consider(toRowCost[k] + alongCost, toRow[k], along, none);
        }
        if (!m_carriageReturn.empty() && fromStartFound) {
            consider(m_carriageReturn.size() + toRowCost[k] + fromStartCost, back, toRow[k],
                     fromStart);
        }
        if (m_columnAddress) {
            consider(toRowCost[k] + m_columnAddress(x).size(), toRow[k],
                     Step{Step::kColumnAddress, false, x, 0}, none);
        }
    }
    // Where the terminal's output processing has a line feed return the carriage too.
    const int dy = y - cursor.y;
    if (cursor.rowKnown && m_lineFeedReturns && dy > 0 && fromStartFound) {
        consider(std::size_t(dy) + fromStartCost, Step{Step::kLineFeeds, false, dy, 0}, fromStart,
                 none);
    }
    Step down;
    std::size_t downCost = 0;
    if (!m_home.empty() && m_home.size() < best.cost && fromStartFound &&
        vertical(y, down, downCost)) {
        consider(m_home.size() + downCost + fromStartCost, Step{Step::kHome, false, 0, 0}, down,
                 fromStart);
    }
    return best;
}

std::size_t CursorMotion::cost(const TerminalState& from, int x, int y, const ShownRow& row) const {
    return shortest(from, x, y, row).cost;
}

void CursorMotion::moveTo(TerminalState& state, int x, int y, const ShownRow& row,
                          std::string& out) const {
    if (state.cursor.isAt(x, y)) {
        return;
    }
    const Way way = shortest(state, x, y, row);
    for (const Step& step : way.steps) {
        append(step, row, out);
    }
    state.cursor.placeAt(x, y);
}

void CursorMotion::appendCounted(const Counted& move, int count, bool oneByOne, std::string& out) {
    if (!oneByOne) {
        out += (*move.byCount)(count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        out += move.one;
    }
}

void CursorMotion::append(const Step& step, const ShownRow& row, std::string& out) const {
    switch (step.kind) {
        case Step::kNone:
            break;
        case Step::kAddress:
            out += m_cursorAddress(step.a, step.b);
            break;
        case Step::kRowAddress:
            out += m_rowAddress(step.a);
            break;
        case Step::kColumnAddress:
            out += m_columnAddress(step.a);
            break;
        case Step::kRows:
            appendCounted(step.a > 0 ? m_toDown : m_toUp, step.a > 0 ? step.a : -step.a,
                          step.oneByOne, out);
            break;
        case Step::kAlong:
            appendCounted(step.b > step.a ? m_toRight : m_toLeft,
                          step.b > step.a ? step.b - step.a : step.a - step.b, step.oneByOne, out);
            break;
        case Step::kRewrite:
            for (int x = step.a; x < step.b; ++x) {
                out += singleGlyph(row[x].cell.ch);
            }
            break;
        case Step::kReturn:
            out += m_carriageReturn;
            break;
        case Step::kHome:
            out += m_home;
            break;
        case Step::kLineFeeds:
            out.append(std::size_t(step.a), '\n');
            break;
    }
}

}  // namespace platform
