// What the bench reads off a picture of the game: the well, the panel's texts, what changed.
#include "screen_facts.h"

#include <algorithm>
#include <cstdlib>

namespace bench {

namespace {

bool isLetter(char32_t c) {
    return c >= U'a' && c <= U'f';
}

bool inWell(int x, int y) {
    return x >= kWellLeft && x < kWellLeft + kWellWidth && y >= kWellTop &&
           y < kWellTop + kWellHeight;
}

// Whether removed and added are one piece of four blocks moved one cell along (dx, dy):
// in every line along the move, one cell emptied and, further on, one filled, with the
// piece's unchanged blocks in between.
bool shiftedByOne(const Picture& after, const std::vector<CellPos>& removed,
                  const std::vector<CellPos>& added, int dx, int dy) {
    int blocks = 0;
    for (const CellPos& r : removed) {
        const CellPos* match = nullptr;
        for (const CellPos& a : added) {
            bool sameLine = dx != 0 ? a.y == r.y : a.x == r.x;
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
        for (const CellPos& other : removed) {
            bool sameLine = dx != 0 ? other.y == r.y : other.x == r.x;
            if (&other != &r && sameLine) {
                return false;  // two cells emptied in one line
            }
        }
        int distance = dx != 0 ? (match->x - r.x) * dx : (match->y - r.y) * dy;
        if (distance <= 0) {
            return false;
        }
        for (int step = 1; step < distance; ++step) {
            if (!isLetter(after.at(r.x + step * dx, r.y + step * dy).glyph)) {
                return false;
            }
        }
        blocks += distance;
    }
    return blocks == kBlocksPerPiece;
}

}  // namespace

std::vector<CellPos> wellLetters(const Picture& picture) {
    std::vector<CellPos> letters;
    for (int y = kWellTop; y < kWellTop + kWellHeight; ++y) {
        for (int x = kWellLeft; x < kWellLeft + kWellWidth; ++x) {
            if (isLetter(picture.at(x, y).glyph)) {
                letters.push_back({x, y});
            }
        }
    }
    return letters;
}

std::vector<int> letterColumns(const Picture& picture) {
    std::vector<int> columns;
    for (const CellPos& cell : wellLetters(picture)) {
        columns.push_back(cell.x);
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return columns;
}

bool contains(const Picture& picture, const std::string& text) {
    for (int y = 0; y < picture.height; ++y) {
        if (picture.row(y).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

namespace {

int numberAfter(const Picture& picture, const std::string& label) {
    for (int y = 0; y < picture.height; ++y) {
        std::string row = picture.row(y);
        std::size_t at = row.find(label);
        if (at != std::string::npos) {
            return std::atoi(row.c_str() + at + label.size());
        }
    }
    return 0;
}

}  // namespace

int shownSpeed(const Picture& picture) {
    return numberAfter(picture, "Current speed is ");
}

int shownScore(const Picture& picture) {
    return numberAfter(picture, "Current score is ");
}

bool showsSpeed(const Picture& picture, int speed) {
    return shownSpeed(picture) == speed;
}

bool showsRunning(const Picture& picture) {
    return contains(picture, "to pause");
}

bool showsPaused(const Picture& picture) {
    return contains(picture, "to continue");
}

bool showsWholeBoard(const Picture& picture) {
    return contains(picture, "Current score is 0") && contains(picture, "+-------------+") &&
           wellLetters(picture).size() == kBlocksPerPiece;
}

Step classify(const Picture& before, const Picture& after) {
    std::vector<CellPos> removed;
    std::vector<CellPos> added;
    bool anything = false;
    bool other = false;
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            const ModelCell& b = before.at(x, y);
            const ModelCell& a = after.at(x, y);
            if (a == b) {
                continue;
            }
            anything = true;
            if (!inWell(x, y)) {
                other = true;
            } else if (isLetter(b.glyph) && a.glyph == U' ') {
                removed.push_back({x, y});
            } else if (b.glyph == U' ' && isLetter(a.glyph)) {
                added.push_back({x, y});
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
