// What can be read off a terminal's screen of the game.
#include "game_layout.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace layout {

namespace {

// Whether the panel line starts with the text on this screen.
bool lineStarts(const term::Screen& screen, int line, const std::string& text) {
    return screen.height() >= panelRow(line) &&
           screen.textAt(kPanelColumn, panelRow(line), static_cast<int>(text.size())) == text;
}

// The number after a label at the start of a panel line, or -1 when the line has no such
// label.
int numberOn(const term::Screen& screen, int line, const std::string& label) {
    if (!lineStarts(screen, line, label)) {
        return -1;
    }
    const std::string digits =
        screen.textAt(kPanelColumn + static_cast<int>(label.size()), panelRow(line), 3);
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') {
        return -1;
    }
    return std::atoi(digits.c_str());
}

}  // namespace

std::vector<const char*> panelTexts(PanelState state, bool preview) {
    namespace p = panel;
    const bool ready = state == PanelState::Ready;
    const char* const stateLine = ready                          ? p::kReady
                                  : state == PanelState::Running ? p::kRunning
                                                                 : p::kPaused;
    return {p::kHeading,
            p::kLeftKey,
            p::kRightKey,
            p::kDownKey,
            p::kTurnKey,
            p::kSpeed,
            p::kFaster,
            p::kSlower,
            stateLine,
            nullptr,
            preview ? p::kPreviewOn : p::kPreviewOff,
            ready ? p::kExit : p::kStop,
            ready ? p::kStart : p::kNoStart,
            p::kScore};
}

std::vector<PanelRun> panelRuns(const char* text, int number) {
    std::vector<PanelRun> runs;
    auto addText = [&runs](char c) {
        if (runs.empty() || runs.back().kind != PanelRun::Text) {
            runs.push_back({PanelRun::Text, ""});
        }
        runs.back().bytes += c;
    };
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '{' && p[1] != '\0' && p[2] == '}') {
            runs.push_back({PanelRun::Key, std::string(1, p[1])});
            p += 2;
        } else if (*p == '#') {
            runs.push_back({PanelRun::Number, std::to_string(number)});
        } else {
            addText(*p);
        }
    }
    return runs;
}

std::string panelBytes(const char* text, int number) {
    std::string bytes;
    for (const PanelRun& run : panelRuns(text, number)) {
        bytes += run.bytes;
    }
    return bytes;
}

std::string shownText(const char* text) {
    std::string shown = panelBytes(text);
    shown.erase(shown.find_last_not_of(' ') + 1);
    return shown;
}

std::string labelOf(const char* text) {
    const std::string markup = text;
    return panelBytes(markup.substr(0, markup.find('#')).c_str());
}

bool isPieceLetter(const std::string& ch) {
    return ch.size() == 1 && ch[0] >= 'a' && ch[0] <= 'f';
}

std::string missingFromPicture(const term::Screen& s) {
    if (s.width() < kPictureWidth || s.height() < kPictureHeight) {
        return "room for the picture";
    }
    const std::string edge = "+" + std::string(kWellWidth, '-') + "+";
    if (s.textAt(kFrameLeft, kFrameTop, kWellWidth + 2) != edge ||
        s.textAt(kFrameLeft, kFrameBottom, kWellWidth + 2) != edge) {
        return "the frame";
    }
    for (int row = kWellRow; row <= kWellLastRow; ++row) {
        if (s.at(kFrameLeft, row).ch != "|" || s.at(kFrameRight, row).ch != "|") {
            return "the wall at row " + std::to_string(row);
        }
    }
    if (!lineStarts(s, kHeadingLine, kHeading) || !lineStarts(s, kSpeedLine, kSpeedLabel) ||
        !lineStarts(s, kScoreLine, kScoreLabel)) {
        return "the panel";
    }
    return "";
}

int shownSpeed(const term::Screen& screen) {
    return numberOn(screen, kSpeedLine, kSpeedLabel);
}

int shownScore(const term::Screen& screen) {
    return numberOn(screen, kScoreLine, kScoreLabel);
}

bool showsRunning(const term::Screen& screen) {
    return lineStarts(screen, kStateLine, kRunningText);
}

bool showsPaused(const term::Screen& screen) {
    return lineStarts(screen, kStateLine, kPausedText);
}

std::string wellRow(const term::Screen& screen, int row) {
    return screen.textAt(kWellColumn, row, kWellWidth);
}

std::vector<term::Position> wellLetters(const term::Screen& screen) {
    std::vector<term::Position> letters;
    for (int row = kWellRow; row <= kWellLastRow && row <= screen.height(); ++row) {
        for (int column = kWellColumn; column <= kWellLastColumn && column <= screen.width();
             ++column) {
            if (isPieceLetter(screen.at(column, row).ch)) {
                letters.push_back({column, row});
            }
        }
    }
    return letters;
}

std::vector<int> letterColumns(const term::Screen& screen) {
    std::vector<int> columns;
    for (const term::Position& cell : wellLetters(screen)) {
        columns.push_back(cell.column);
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return columns;
}

bool startShown(const term::Screen& screen) {
    return pictureShown(screen) && shownScore(screen) == 0 &&
           wellLetters(screen).size() == kBlocksPerPiece;
}

}  // namespace layout
