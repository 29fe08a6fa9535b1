// The board's own drawing on the test console: the frame, and the side panel as it
// follows the state, the speed, the preview setting and the score.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gamebrd.h"
#include "fixed_time.h"
#include "game_fixtures.h"
#include "game_layout.h"
#include "test_console.h"
#include "utilwin32.h"

using gamefixtures::changes;
using gamefixtures::snapshot;
using layout::kPanelColumn;
using layout::kPictureHeight;
using layout::kPictureWidth;
using layout::panelRow;
using testconsole::TestConsole;

namespace {

// The first picture, rows 1 to 24 from column 1, with a bar as the first piece at the
// start position and the next piece hidden. The arrows are the Big5 bytes.
const std::vector<std::string> kFirstPicture = {
    "",
    "",
    "",
    "        +-------------+",
    "        |      a      |    Use numeric keypad to play::",
    "        |      a      |             \xA1\xF6  (4)  : left",
    "        |      a      |             \xA1\xF7  (6)  : right",
    "        |      a      |             \xA1\xF5  (2)  : down",
    "        |             |             \xA1\xF4 (5,8) : rotate",
    "        |             |    Current speed is 3  ",
    "        |             |             i : increase speed",
    "        |             |             d : decrease speed",
    "        |             |                       ",
    "        |             |",
    "        |             |    Press v to preview objects",
    "        |             |    Press q or <ESC> to exit the program",
    "        |             |    Press g to start the game",
    "        |             |    Current score is 0  ",
    "        |             |",
    "        +-------------+",
    "",
    "",
    "",
    "",
};

// The panel's attributes from its column, as the layout sheet names them: "." the frame's
// (the console's starting attribute), "k" a key's, "n" a number's, "w" other text's. Row 9 is never
// written; everything outside the panel is in the starting attribute.
const std::vector<std::string> kFirstPanelAttributes = {
    "............................", "..............kwwwwwwwww",
    "wwwwwwwwwwwwwwkwwwwwwwwww",    "wwwwwwwwwwwwwwkwwwwwwwww",
    "wwwwwwwwwwwwwkwwwwwwwwwwww",   "wwwwwwwwwwwwwwwwwnww",
    "wwwwwwwwwkwwwwwwwwwwwwwwwww",  "wwwwwwwwwkwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwww",          "",
    "wwwwwwkwwwwwwwwwwwwwwwwwww",   "wwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwkwwwwwwwwwwwwwwwwww",    "wwwwwwwwwwwwwwwwwnww",
};

std::uint16_t attributeFor(char code) {
    switch (code) {
        case 'k':
            return layout::kKeyColour;
        case 'n':
            return layout::kNumberColour;
        case 'w':
            return layout::kTextColour;
        default:
            return layout::kFrameColour;
    }
}

class Display : public ::testing::Test {
protected:
    std::vector<std::string> screenText() const {
        std::vector<std::string> rows;
        for (int row = 1; row <= kPictureHeight; ++row) {
            rows.push_back(console.text(1, row, kPictureWidth));
        }
        return rows;
    }

    std::string panelText(int k, int length) const {
        return console.text(kPanelColumn, panelRow(k), length);
    }

    TestConsole console;
    testclock::FixedCalendarTime time{testclock::timeDealing({0})};
    gamefixtures::MainBoard board;
};

TEST_F(Display, TheFirstPictureCellByCellAndAttributeByAttribute) {
    for (int row = 1; row <= kPictureHeight; ++row) {
        std::string expected = kFirstPicture[row - 1];
        expected.resize(kPictureWidth, ' ');
        EXPECT_EQ(console.text(1, row, kPictureWidth), expected) << "row " << row;
        std::string codes(kPanelColumn - 1, '.');
        if (row >= panelRow(layout::kHeadingLine) && row <= panelRow(layout::kScoreLine)) {
            codes += kFirstPanelAttributes[row - panelRow(layout::kHeadingLine)];
        }
        codes.resize(kPictureWidth, '.');
        if (row >= 5 && row <= 8) {
            codes[layout::kStartColumn - 1] = 'w';  // the bar, drawn after the panel
        }
        if (row >= 4 && row <= 7) {
            // The bar's cells where it waited, blanked when it entered.
            codes[layout::kPreviewColumn - 1] = 'w';
        }
        for (int column = 1; column <= kPictureWidth; ++column) {
            EXPECT_EQ(console.attrAt(column, row), attributeFor(codes[column - 1]))
                << "column " << column << ", row " << row;
        }
    }
}

TEST_F(Display, TheColonsOfTheKeyRowsStandInOneColumn) {
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(console.charAt(layout::kKeyColonColumn, panelRow(k)), ':') << k;
    }
    // Each arrow is two bytes in two cells.
    EXPECT_EQ(console.text(kPanelColumn + 9, panelRow(layout::kLeftKeyLine), 2), "\xA1\xF6");
    EXPECT_EQ(console.text(kPanelColumn + 9, panelRow(layout::kRightKeyLine), 2), "\xA1\xF7");
    EXPECT_EQ(console.text(kPanelColumn + 9, panelRow(layout::kDownKeyLine), 2), "\xA1\xF5");
    EXPECT_EQ(console.text(kPanelColumn + 9, panelRow(layout::kTurnKeyLine), 2), "\xA1\xF4");
}

TEST_F(Display, TheHeadingTakesTheStartingAttributeOnlyAtTheFirstDrawing) {
    EXPECT_EQ(console.attrAt(kPanelColumn, panelRow(layout::kHeadingLine)), layout::kFrameColour);
    EXPECT_EQ(console.attrAt(kPanelColumn + 13, panelRow(layout::kLeftKeyLine)),
              layout::kFrameColour);
    std::vector<std::string> before = screenText();
    // In Ready a pause redraws the panel unchanged, now in ordinary text.
    board.togglePause();
    EXPECT_EQ(board.m_state, Ready);
    for (int column = kPanelColumn; column < kPanelColumn + 28; ++column) {
        EXPECT_EQ(console.attrAt(column, panelRow(layout::kHeadingLine)), layout::kTextColour)
            << column;
    }
    for (int column = kPanelColumn; column < kPanelColumn + 14; ++column) {
        EXPECT_EQ(console.attrAt(column, panelRow(layout::kLeftKeyLine)), layout::kTextColour)
            << column;
    }
    EXPECT_EQ(screenText(), before);
}

TEST_F(Display, PausingAndResumingReplaceRow8Completely) {
    board.go();
    EXPECT_EQ(panelText(layout::kStateLine, 20), "Press p to pause    ");
    board.togglePause();
    EXPECT_EQ(panelText(layout::kStateLine, 20), "Press p to continue ");
    EXPECT_EQ(console.attrAt(kPanelColumn + 6, panelRow(layout::kStateLine)), layout::kKeyColour);
    EXPECT_EQ(console.attrAt(kPanelColumn + 7, panelRow(layout::kStateLine)), layout::kTextColour);
    board.togglePause();
    EXPECT_EQ(panelText(layout::kStateLine, 20), "Press p to pause    ");
    board.togglePause();
    board.go();
    EXPECT_EQ(panelText(layout::kStateLine, 20), "Press p to pause    ");
}

TEST_F(Display, GoBlanksRow12AndChangesRow11) {
    board.go();
    EXPECT_EQ(panelText(layout::kStopLine, 37), "Press q or <ESC> to stop the game    ");
    EXPECT_EQ(console.attrAt(kPanelColumn + 6, panelRow(layout::kStopLine)), layout::kKeyColour);
    EXPECT_EQ(panelText(layout::kStartLine, 26), std::string(26, ' '));
    for (int column = kPanelColumn; column < kPanelColumn + 25; ++column) {
        EXPECT_EQ(console.attrAt(column, panelRow(layout::kStartLine)), layout::kTextColour)
            << column;
    }
    // Rows 8, 11 and 12 are the same in Paused.
    board.togglePause();
    EXPECT_EQ(panelText(layout::kStopLine, 37), "Press q or <ESC> to stop the game    ");
    EXPECT_EQ(panelText(layout::kStartLine, 26), std::string(26, ' '));
}

TEST_F(Display, ASpeedOf9After10LeavesNoStaleDigit) {
    board.changeSpeed(7);
    EXPECT_EQ(panelText(layout::kSpeedLine, 22), "Current speed is 10   ");
    EXPECT_EQ(console.attrAt(layout::kNumberColumn, panelRow(layout::kSpeedLine)),
              layout::kNumberColour);
    EXPECT_EQ(console.attrAt(kPanelColumn + 18, panelRow(layout::kSpeedLine)),
              layout::kNumberColour);
    board.changeSpeed(-1);
    EXPECT_EQ(panelText(layout::kSpeedLine, 22), "Current speed is 9    ");
    EXPECT_EQ(console.attrAt(layout::kNumberColumn, panelRow(layout::kSpeedLine)),
              layout::kNumberColour);
    EXPECT_EQ(console.attrAt(kPanelColumn + 18, panelRow(layout::kSpeedLine)), layout::kTextColour);
    EXPECT_EQ(console.attrAt(kPanelColumn + 19, panelRow(layout::kSpeedLine)), layout::kTextColour);
}

TEST_F(Display, TheScoreRowShowsTheScore) {
    board.m_score = 123;
    board.drawDescriptions();
    EXPECT_EQ(panelText(layout::kScoreLine, 22), "Current score is 123  ");
    for (int column = kPanelColumn + 17; column < kPanelColumn + 20; ++column) {
        EXPECT_EQ(console.attrAt(column, panelRow(layout::kScoreLine)), layout::kNumberColour);
    }
    EXPECT_EQ(console.attrAt(kPanelColumn + 20, panelRow(layout::kScoreLine)), layout::kTextColour);
}

TEST_F(Display, RedrawsLeaveRow9AndTheFrameAlone) {
    gotoxy(kPanelColumn, panelRow(9));
    printf("row nine");
    gotoxy(layout::kFrameLeft, layout::kFrameTop);
    putchar('#');
    board.go();
    board.togglePause();
    board.changeSpeed(1);
    board.toggleNextObjectPreview();
    EXPECT_EQ(panelText(9, 8), "row nine");
    EXPECT_EQ(console.charAt(layout::kFrameLeft, layout::kFrameTop), '#');
}

TEST_F(Display, TheClosingMessageIsInOrdinaryText) {
    console.press({'q'});
    board.run();
    EXPECT_EQ(console.text(1, layout::kGameOverRow, 12), layout::kGameOver);
    for (int column = 1; column <= 12; ++column) {
        EXPECT_EQ(console.attrAt(column, layout::kGameOverRow), layout::kTextColour);
    }
    // Stopping does not redraw the panel.
    EXPECT_EQ(panelText(layout::kStopLine, 36), "Press q or <ESC> to exit the program");
}

}  // namespace
