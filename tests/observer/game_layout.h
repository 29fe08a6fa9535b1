// Where the game draws what, for everything that looks at it: the well, its frame, the
// pieces' two places, the side panel row by row, the closing message; and what can be
// read off a terminal's screen of it. Columns and rows are 1-based, as the game gives
// them to gotoxy; the geometry is the one main builds the board with:
//
//     GameBoard board(layout::kWellWidth, layout::kWellHeight, layout::kWellColumn,
//                     layout::kWellRow);
//
//   columns  1       9 10        22 23    28
//   row  4           +-------------+
//   rows 5-19   (p)  |    well     |     panel line 0 to 13 on rows 5 to 18
//   row 20           +-------------+
//   row 23   Game over!!!
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terminal.h"

namespace layout {

// The well: 13 cells by 15, its top-left cell at column 10, row 5.
constexpr int kWellWidth = 13;
constexpr int kWellHeight = 15;
constexpr int kWellColumn = 10;
constexpr int kWellRow = 5;
constexpr int kWellLastColumn = kWellColumn + kWellWidth - 1;  // 22
constexpr int kWellLastRow = kWellRow + kWellHeight - 1;       // 19
// Whether a cell is one of the well's.
constexpr bool inWell(int column, int row) {
    return column >= kWellColumn && column <= kWellLastColumn && row >= kWellRow &&
           row <= kWellLastRow;
}

// The frame, one cell around the well: "+-------------+" above and below it, "|" beside
// each of its rows.
constexpr int kFrameLeft = kWellColumn - 1;       // 9
constexpr int kFrameRight = kWellLastColumn + 1;  // 23
constexpr int kFrameTop = kWellRow - 1;           // 4
constexpr int kFrameBottom = kWellLastRow + 1;    // 20
// The first row below the picture: where the shell's next words belong.
constexpr int kBelowThePicture = kFrameBottom + 1;  // 21

// A piece is four blocks, each shown as the letter of its type, a to f.
constexpr int kBlocksPerPiece = 4;
// The pivot of a piece that enters the well, and of the next piece waiting left of it.
constexpr int kStartColumn = kWellColumn + kWellWidth / 2;  // 16
constexpr int kStartRow = kWellRow + 1;                     // 6
constexpr int kPreviewColumn = kWellColumn - 5;             // 5
constexpr int kPreviewRow = kWellRow;                       // 5

// The side panel: its lines start at column 28, line k on row 5 + k.
constexpr int kPanelColumn = kWellColumn + kWellWidth + 5;  // 28
constexpr int panelRow(int line) {
    return kWellRow + line;
}
// What stands on each panel line (line 9 is never written).
enum PanelLine {
    kHeadingLine = 0,   // "Use numeric keypad to play::"
    kLeftKeyLine = 1,   // the four arrow keys, their colons in one column
    kRightKeyLine = 2,  //
    kDownKeyLine = 3,   //
    kTurnKeyLine = 4,   //
    kSpeedLine = 5,     // "Current speed is 3  "
    kFasterLine = 6,    // "         i : increase speed"
    kSlowerLine = 7,    // "         d : decrease speed"
    kStateLine = 8,     // "Press p to pause   " / "Press p to continue" / blank while Ready
    kPreviewLine = 10,  // "Press v to preview objects" / "Press v to disable preview"
    kStopLine = 11,     // "Press q or <ESC> to exit the program" / "... to stop the game   "
    kStartLine = 12,    // "Press g to start the game" while Ready, else blank
    kScoreLine = 13,    // "Current score is 0  "
};
// The column of the arrow keys' colons, and where the speed and the score begin.
constexpr int kKeyColonColumn = kPanelColumn + 18;  // 46
constexpr int kNumberColumn = kPanelColumn + 17;    // 45

inline constexpr char kHeading[] = "Use numeric keypad to play::";
inline constexpr char kSpeedLabel[] = "Current speed is ";
inline constexpr char kScoreLabel[] = "Current score is ";
// What the state's lines say: Ready, Running, Paused.
inline constexpr char kReadyText[] = "Press g to start the game";
inline constexpr char kRunningText[] = "Press p to pause";
inline constexpr char kPausedText[] = "Press p to continue";

// The closing message, at column 1.
constexpr int kGameOverRow = 23;
inline constexpr char kGameOver[] = "Game over!!!";

// The console attributes the game draws in: on the panel keys in bright green, numbers
// in bright cyan and the rest of its text, like the pieces and "Game over!!!", in bright
// white; the frame (and, in the first picture, the heading and the first key line up to
// its key) in the console's starting grey.
constexpr std::uint16_t kKeyColour = 10;
constexpr std::uint16_t kNumberColour = 11;
constexpr std::uint16_t kTextColour = 15;
constexpr std::uint16_t kFrameColour = 7;

// The whole picture fits in 63 columns by 24 rows; after a piece moves the cursor parks at
// column 1 of row 24.
constexpr int kPictureWidth = 63;
constexpr int kPictureHeight = 24;

// --- read off a terminal's screen ----------------------------------------------------

// Whether a cell's character is a piece's letter, a to f.
bool isPieceLetter(const std::string& ch);

// What of the game's picture is not on the screen: "" when the frame and its walls stand
// around the well and the panel shows its heading and its speed and score labels, else
// the first thing missing ("the frame", "the wall at row 7", "the panel").
std::string missingFromPicture(const term::Screen& screen);
inline bool pictureShown(const term::Screen& screen) {
    return missingFromPicture(screen).empty();
}

// The speed and the score the panel shows; -1 while it shows none.
int shownSpeed(const term::Screen& screen);
int shownScore(const term::Screen& screen);

// The state the panel's state line tells.
bool showsRunning(const term::Screen& screen);
bool showsPaused(const term::Screen& screen);

// The well's cells of a row, as text.
std::string wellRow(const term::Screen& screen, int row);
// The well's cells with a piece's letter in them, in reading order; and the columns they
// stand in, left to right, each once.
std::vector<term::Position> wellLetters(const term::Screen& screen);
std::vector<int> letterColumns(const term::Screen& screen);

// A new game's picture is complete: the whole picture, score 0, and the first piece in
// the well.
bool startShown(const term::Screen& screen);

}  // namespace layout
