// What the bench reads off a picture of the game: the well's letters, the side panel's
// texts, and what changed in the well from one render to the next.
#pragma once

#include <string>
#include <vector>

#include "terminal_model.h"

namespace bench {

// The well's cells on the screen, 0-based: columns 9 to 21, rows 4 to 18.
constexpr int kWellLeft = 9;
constexpr int kWellTop = 4;
constexpr int kWellWidth = 13;
constexpr int kWellHeight = 15;
constexpr int kBlocksPerPiece = 4;

struct CellPos {
    int x;
    int y;
    bool operator==(const CellPos& o) const { return x == o.x && y == o.y; }
};

// The letters a to f in the well.
std::vector<CellPos> wellLetters(const Picture& picture);

// The columns the well's letters stand in, left to right, without repeats.
std::vector<int> letterColumns(const Picture& picture);

bool contains(const Picture& picture, const std::string& text);
bool showsSpeed(const Picture& picture, int speed);
bool showsRunning(const Picture& picture);
bool showsPaused(const Picture& picture);
// The whole picture is there: frame, panel and the falling piece.
bool showsWholeBoard(const Picture& picture);
int shownSpeed(const Picture& picture);
int shownScore(const Picture& picture);

// What one render did to the well.
enum class Step {
    None,   // nothing changed on the screen
    Down,   // one piece went one row down, and nothing else changed
    Left,   // one piece went one column left, and nothing else changed
    Right,  // one column right
    Other,  // anything else: a drop, a turn, a new piece, the panel, the preview
};

Step classify(const Picture& before, const Picture& after);
const char* stepName(Step step);

}  // namespace bench
