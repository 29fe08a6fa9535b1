// The board's own drawing on the test console: the frame, and the side panel as it
// follows the state, the speed, the preview setting and the score.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gamebrd.h"
#include "fixed_time.h"
#include "game_fixtures.h"
#include "test_console.h"
#include "utilwin32.h"

using gamefixtures::changes;
using gamefixtures::snapshot;
using testconsole::TestConsole;

namespace {

// The panel's column and the console row of each panel row.
const int kPanel = 28;
int panelRow(int k) {
    return 5 + k;
}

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

// The panel's attributes from its column: "." the console's starting attribute (7), "k"
// key (10), "n" number (11), "w" ordinary text (15). Row 9 is never written; everything
// outside the panel is in the starting attribute.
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
            return 10;
        case 'n':
            return 11;
        case 'w':
            return 15;
        default:
            return 7;
    }
}

class Display : public ::testing::Test {
protected:
    std::vector<std::string> screenText() const {
        std::vector<std::string> rows;
        for (int row = 1; row <= 24; ++row) {
            rows.push_back(console.text(1, row, 63));
        }
        return rows;
    }

    std::string panelText(int k, int length) const {
        return console.text(kPanel, panelRow(k), length);
    }

    TestConsole console;
    testclock::FixedCalendarTime time{testclock::timeDealing({0})};
    GameBoard board{13, 15, 10, 5};
};

TEST_F(Display, TheFirstPictureCellByCellAndAttributeByAttribute) {
    for (int row = 1; row <= 24; ++row) {
        std::string expected = kFirstPicture[row - 1];
        expected.resize(63, ' ');
        EXPECT_EQ(console.text(1, row, 63), expected) << "row " << row;
        std::string codes(kPanel - 1, '.');
        if (row >= panelRow(0) && row <= panelRow(13)) {
            codes += kFirstPanelAttributes[row - panelRow(0)];
        }
        codes.resize(63, '.');
        if (row >= 5 && row <= 8) {
            codes[16 - 1] = 'w';  // the bar, drawn after the panel
        }
        if (row >= 4 && row <= 7) {
            codes[5 - 1] = 'w';  // the bar's cells where it waited, blanked when it entered
        }
        for (int column = 1; column <= 63; ++column) {
            EXPECT_EQ(console.attrAt(column, row), attributeFor(codes[column - 1]))
                << "column " << column << ", row " << row;
        }
    }
}

TEST_F(Display, TheColonsOfTheKeyRowsStandInOneColumn) {
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(console.charAt(kPanel + 18, panelRow(k)), ':') << k;
    }
    // Each arrow is two bytes in two cells.
    EXPECT_EQ(console.text(kPanel + 9, panelRow(1), 2), "\xA1\xF6");
    EXPECT_EQ(console.text(kPanel + 9, panelRow(2), 2), "\xA1\xF7");
    EXPECT_EQ(console.text(kPanel + 9, panelRow(3), 2), "\xA1\xF5");
    EXPECT_EQ(console.text(kPanel + 9, panelRow(4), 2), "\xA1\xF4");
}

TEST_F(Display, TheHeadingTakesTheStartingAttributeOnlyAtTheFirstDrawing) {
    EXPECT_EQ(console.attrAt(kPanel, panelRow(0)), 7);
    EXPECT_EQ(console.attrAt(kPanel + 13, panelRow(1)), 7);
    std::vector<std::string> before = screenText();
    // In Ready a pause redraws the panel unchanged, now in ordinary text.
    board.togglePause();
    EXPECT_EQ(board.m_state, Ready);
    for (int column = kPanel; column < kPanel + 28; ++column) {
        EXPECT_EQ(console.attrAt(column, panelRow(0)), 15) << column;
    }
    for (int column = kPanel; column < kPanel + 14; ++column) {
        EXPECT_EQ(console.attrAt(column, panelRow(1)), 15) << column;
    }
    EXPECT_EQ(screenText(), before);
}

TEST_F(Display, PausingAndResumingReplaceRow8Completely) {
    board.go();
    EXPECT_EQ(panelText(8, 20), "Press p to pause    ");
    board.togglePause();
    EXPECT_EQ(panelText(8, 20), "Press p to continue ");
    EXPECT_EQ(console.attrAt(kPanel + 6, panelRow(8)), 10);
    EXPECT_EQ(console.attrAt(kPanel + 7, panelRow(8)), 15);
    board.togglePause();
    EXPECT_EQ(panelText(8, 20), "Press p to pause    ");
    board.togglePause();
    board.go();
    EXPECT_EQ(panelText(8, 20), "Press p to pause    ");
}

TEST_F(Display, GoBlanksRow12AndChangesRow11) {
    board.go();
    EXPECT_EQ(panelText(11, 37), "Press q or <ESC> to stop the game    ");
    EXPECT_EQ(console.attrAt(kPanel + 6, panelRow(11)), 10);
    EXPECT_EQ(panelText(12, 26), std::string(26, ' '));
    for (int column = kPanel; column < kPanel + 25; ++column) {
        EXPECT_EQ(console.attrAt(column, panelRow(12)), 15) << column;
    }
    // Rows 8, 11 and 12 are the same in Paused.
    board.togglePause();
    EXPECT_EQ(panelText(11, 37), "Press q or <ESC> to stop the game    ");
    EXPECT_EQ(panelText(12, 26), std::string(26, ' '));
}

TEST_F(Display, ASpeedOf9After10LeavesNoStaleDigit) {
    board.changeSpeed(7);
    EXPECT_EQ(panelText(5, 22), "Current speed is 10   ");
    EXPECT_EQ(console.attrAt(kPanel + 17, panelRow(5)), 11);
    EXPECT_EQ(console.attrAt(kPanel + 18, panelRow(5)), 11);
    board.changeSpeed(-1);
    EXPECT_EQ(panelText(5, 22), "Current speed is 9    ");
    EXPECT_EQ(console.attrAt(kPanel + 17, panelRow(5)), 11);
    EXPECT_EQ(console.attrAt(kPanel + 18, panelRow(5)), 15);
    EXPECT_EQ(console.attrAt(kPanel + 19, panelRow(5)), 15);
}

TEST_F(Display, TheScoreRowShowsTheScore) {
    board.m_score = 123;
    board.drawDescriptions();
    EXPECT_EQ(panelText(13, 22), "Current score is 123  ");
    for (int column = kPanel + 17; column < kPanel + 20; ++column) {
        EXPECT_EQ(console.attrAt(column, panelRow(13)), 11);
    }
    EXPECT_EQ(console.attrAt(kPanel + 20, panelRow(13)), 15);
}

TEST_F(Display, RedrawsLeaveRow9AndTheFrameAlone) {
    gotoxy(kPanel, panelRow(9));
    printf("row nine");
    gotoxy(9, 4);
    putchar('#');
    board.go();
    board.togglePause();
    board.changeSpeed(1);
    board.toggleNextObjectPreview();
    EXPECT_EQ(panelText(9, 8), "row nine");
    EXPECT_EQ(console.charAt(9, 4), '#');
}

TEST_F(Display, TheClosingMessageIsInOrdinaryText) {
    console.press({'q'});
    board.run();
    EXPECT_EQ(console.text(1, 23, 12), "Game over!!!");
    for (int column = 1; column <= 12; ++column) {
        EXPECT_EQ(console.attrAt(column, 23), 15);
    }
    // Stopping does not redraw the panel.
    EXPECT_EQ(panelText(11, 36), "Press q or <ESC> to exit the program");
}

}  // namespace
