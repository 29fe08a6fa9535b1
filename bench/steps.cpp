// What one render did to the well: a piece one cell down, left or right, or anything else.
#include "steps.h"

#include <cmath>
#include <string>
#include <vector>

#include "game_layout.h"

namespace bench {

namespace {

using term::Position;

// Whether removed and added are one piece of four blocks moved one cell along (dx, dy):
// in every line along the move, one cell emptied and, further on, one filled, with the
// piece's unchanged blocks in between.
bool shiftedByOne(const term::Screen& after, const std::vector<Position>& removed,
                  const std::vector<Position>& added, int dx, int dy) {
    int blocks = 0;
    for (const Position& r : removed) {
        const Position* match = nullptr;
        for (const Position& a : added) {
            bool sameLine = dx != 0 ? a.row == r.row : a.column == r.column;
            if (!sameLine) {
                continue;
            }
            if (match != nullptr) {
                return false;  // two cells filled in one line
            }
            match = &a;
        }
        if (match == nullptr) {
            return false;
        }
        for (const Position& other : removed) {
            bool sameLine = dx != 0 ? other.row == r.row : other.column == r.column;
            if (&other != &r && sameLine) {
                return false;  // two cells emptied in one line
            }
        }
        int distance = dx != 0 ? (match->column - r.column) * dx : (match->row - r.row) * dy;
        if (distance <= 0) {
            return false;
        }
        for (int step = 1; step < distance; ++step) {
            if (!layout::isPieceLetter(after.at(r.column + step * dx, r.row + step * dy).ch)) {
                return false;
            }
        }
        blocks += distance;
    }
    return blocks == layout::kBlocksPerPiece;
}

}  // namespace

Step classify(const term::Screen& before, const term::Screen& after) {
    std::vector<Position> removed;
    std::vector<Position> added;
    bool anything = false;
    bool other = false;
    for (int row = 1; row <= after.height(); ++row) {
        for (int column = 1; column <= after.width(); ++column) {
            const term::Cell& b = before.at(column, row);
            const term::Cell& a = after.at(column, row);
            if (a == b) {
                continue;
            }
            anything = true;
            if (!layout::inWell(column, row)) {
                other = true;
            } else if (layout::isPieceLetter(b.ch) && a.ch == " ") {
                removed.push_back({column, row});
            } else if (b.ch == " " && layout::isPieceLetter(a.ch)) {
                added.push_back({column, row});
            } else {
                other = true;
            }
        }
    }
    if (!anything) {
        return Step::None;
    }
    if (other || removed.empty() || removed.size() != added.size()) {
        return Step::Other;
    }
    if (shiftedByOne(after, removed, added, 0, 1)) {
        return Step::Down;
    }
    if (shiftedByOne(after, removed, added, 1, 0)) {
        return Step::Right;
    }
    if (shiftedByOne(after, removed, added, -1, 0)) {
        return Step::Left;
    }
    return Step::Other;
}

double meanBytes(const BytesByStep& bytes, std::initializer_list<Step> steps) {
    double sum = 0;
    std::size_t count = 0;
    for (Step step : steps) {
        auto found = bytes.find(step);
        if (found != bytes.end()) {
            for (double b : found->second) {
                sum += b;
            }
            count += found->second.size();
        }
    }
    return count == 0 ? NAN : sum / static_cast<double>(count);
}

const char* stepName(Step step) {
    switch (step) {
        case Step::None:
            return "none";
        case Step::Down:
            return "down";
        case Step::Left:
            return "left";
        case Step::Right:
            return "right";
        case Step::Other:
            return "other";
    }
    return "?";
}

}  // namespace bench
