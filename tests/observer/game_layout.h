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
// What stands on each panel line (line 9 is never written); the texts are below.
enum PanelLine {
    kHeadingLine = 0,   // the heading
    kLeftKeyLine = 1,   // the four arrow keys, their colons in one column
    kRightKeyLine = 2,  //
    kDownKeyLine = 3,   //
    kTurnKeyLine = 4,   //
    kSpeedLine = 5,     // the speed
    kFasterLine = 6,    // the two speed keys
    kSlowerLine = 7,    //
    kStateLine = 8,     // p to pause, p to continue, or blank while Ready
    kPreviewLine = 10,  // v to preview, or to disable the preview
    kStopLine = 11,     // q or Escape to exit the program (Ready), or to stop the game
    kStartLine = 12,    // g to start the game while Ready, else blank
    kScoreLine = 13,    // the score
};
// The column of the arrow keys' colons, and where the speed and the score begin.
constexpr int kKeyColonColumn = kPanelColumn + 18;  // 46
constexpr int kNumberColumn = kPanelColumn + 17;    // 45

// The panel's texts, each as the game writes it from kPanelColumn, in one markup: a key,
// written in kKeyColour, stands in braces ("{p}"); "#" is the number (the speed, the
// score), written in kNumberColour, and the two blanks after it wipe out a digit left over
// from a longer number; the rest is in kTextColour, but for what the first drawing writes
// before its first key (the heading, the first key line up to its key), which takes the
// colour in force: the console's starting grey. "\xA1\xF6" and the like are the Big5 arrows
// (left, right, down, up), two cells each. Texts that share a line are of one width, so
// that each overwrites the other. This is the one place that spells them: the hostile
// game's model, the Windows model (through console_cells layout) and the observers below
// read them from here.
namespace panel {
inline constexpr char kHeading[] = "Use numeric keypad to play::";
inline constexpr char kLeftKey[] = "         \xA1\xF6  ({4})  : left";
inline constexpr char kRightKey[] = "         \xA1\xF7  ({6})  : right";
inline constexpr char kDownKey[] = "         \xA1\xF5  ({2})  : down";
inline constexpr char kTurnKey[] = "         \xA1\xF4 ({5},8) : rotate";
inline constexpr char kSpeed[] = "Current speed is #  ";
inline constexpr char kFaster[] = "         {i} : increase speed";
inline constexpr char kSlower[] = "         {d} : decrease speed";
inline constexpr char kReady[] = "                   ";  // the state line while Ready
inline constexpr char kRunning[] = "Press {p} to pause   ";
inline constexpr char kPaused[] = "Press {p} to continue";
inline constexpr char kPreviewOff[] = "Press {v} to preview objects";
inline constexpr char kPreviewOn[] = "Press {v} to disable preview";
inline constexpr char kExit[] = "Press {q} or <ESC> to exit the program";  // while Ready
inline constexpr char kStop[] = "Press {q} or <ESC> to stop the game   ";
inline constexpr char kStart[] = "Press {g} to start the game";  // while Ready
inline constexpr char kNoStart[] = "                         ";
inline constexpr char kScore[] = "Current score is #  ";
}  // namespace panel

// The state the panel shows (a stopped game's panel stays as it was last drawn).
enum class PanelState { Ready, Running, Paused };

// The panel's texts in a state, kHeadingLine to kScoreLine; nullptr for line 9.
std::vector<const char*> panelTexts(PanelState state, bool preview);

// A stretch of a panel text: written in the colour in force (text), as a key, or as the
// number.
struct PanelRun {
    enum Kind { Text, Key, Number };
    Kind kind;
    std::string bytes;  // a number's digits
};
// A panel text in its stretches, with `number` for its "#".
std::vector<PanelRun> panelRuns(const char* text, int number = 0);
// A panel text as the console holds it: the bytes the game writes, from kPanelColumn.
std::string panelBytes(const char* text, int number = 0);
// A panel text of ASCII alone as a terminal shows it, without the blanks at its end; and
// what comes before a text's number.
std::string shownText(const char* text);
std::string labelOf(const char* text);

// What the observers look for on a screen, from the texts above.
inline const std::string kHeading = panel::kHeading;
inline const std::string kSpeedLabel = labelOf(panel::kSpeed);  // "Current speed is "
inline const std::string kScoreLabel = labelOf(panel::kScore);
// What the state's lines say: Ready, Running, Paused.
inline const std::string kReadyText = shownText(panel::kStart);
inline const std::string kRunningText = shownText(panel::kRunning);
inline const std::string kPausedText = shownText(panel::kPaused);
inline const std::string kPreviewOnText = shownText(panel::kPreviewOn);
inline const std::string kPreviewOffText = shownText(panel::kPreviewOff);
inline const std::string kStopText = shownText(panel::kStop);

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
