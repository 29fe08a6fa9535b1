// The game board: the main loop, gravity, fixing pieces, the score, the frame and the panel.
#include "Gamebrd.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "utilwin32.h"

namespace {

// Length of the sleep that ends a pass while the game waits: Paused or Ready.
const int kWaitingDelay = 150;

// The fall interval is this divided by the speed.
const int kFallBase = 150;

const int kSlowest = 1;
const int kFastest = 10;

}  // namespace

GameBoard::GameBoard(int width, int height, int boardXOrg, int boardYOrg)
    : CommandHandler(),
      m_nextObjectPreview(false),
      m_width(width),
      m_height(height),
      m_speed(3),
      m_state(Ready),
      m_score(0),
      m_boardXOrg(boardXOrg),
      m_boardYOrg(boardYOrg),
      // The countdown and the interval follow from the speed, below.
      m_currentShape(nullptr),
      m_nextShape(nullptr),
      m_blockArray(m_boardXOrg, m_boardYOrg, m_width, m_height),
      m_controller(this) {
    srand(static_cast<unsigned>(time(nullptr)));
    m_fallInterval = kFallBase / m_speed;
    m_fallCountdown = m_fallInterval;
    clrscr();
    draw();
    // The first call only makes the next piece; the second brings it into the well and
    // makes a new next piece.
    nextObject();
    nextObject();
}

GameBoard::~GameBoard() {
    if (m_currentShape != nullptr) {
        delete m_currentShape;
    }
    if (m_nextShape != nullptr) {
        delete m_nextShape;
    }
}

void GameBoard::run() {
    while (m_state != Stopped) {
        m_controller.dispatchUserMovement();
        m_controller.pollingUserKeys();
        if (m_state == Running) {
            fallingDownwardRegularly();
        }
        m_controller.pollingUserKeys();
        if (m_state == Paused || m_state == Ready) {
            delay(kWaitingDelay);
        } else {
            delay(msDelays);
        }
    }
    gotoxy(1, 23);
    puts("Game over!!!");
}

bool GameBoard::checkCollision(Shape& shape) {
    return m_blockArray.checkCollision(shape);
}

void GameBoard::changeSpeed(int delta) {
    // Summed wide, so that no change can overflow before it is clamped.
    long long speed = static_cast<long long>(m_speed) + delta;
    if (speed > kFastest) {
        speed = kFastest;
    } else if (speed <= 0) {
        speed = kSlowest;
    }
    m_speed = static_cast<int>(speed);
    m_fallInterval = kFallBase / m_speed;
    m_fallCountdown = m_fallInterval;
    drawDescriptions();
}

void GameBoard::togglePause() {
    if (m_state == Paused) {
        m_state = Running;
    } else if (m_state == Running) {
        m_state = Paused;
    }
    drawDescriptions();
}

void GameBoard::reset() {}

void GameBoard::quit() {
    m_state = Stopped;
    // Where the drawing of a piece also leaves the cursor.
    gotoxy(1, 24);
}

void GameBoard::go() {
    m_state = Running;
    if (m_currentShape != nullptr) {
        m_currentShape->setVisible(true);
    }
    drawDescriptions();
}

// --- piece flow ---

void GameBoard::nextObject() {
    // The falling piece's letters stay on the screen, where the well now holds its blocks.
    if (m_currentShape != nullptr) {
        delete m_currentShape;
        m_currentShape = nullptr;
    }
    if (m_nextShape != nullptr) {
        m_currentShape = m_nextShape;
        if (m_currentShape->moveTo(m_boardXOrg + m_width / 2, m_boardYOrg + 1)) {
            m_currentShape->setVisible(true);
        } else {
            // The start position is blocked: the game is lost. The piece stays where it
            // waited, and nothing is written.
            m_state = Stopped;
        }
    }
    if (m_state == Stopped) {
        // Its piece now belongs to m_currentShape.
        m_nextShape = nullptr;
    } else {
        m_nextShape = new Shape(this, m_boardXOrg, m_boardYOrg, m_boardXOrg - 5, m_boardYOrg,
                                m_nextObjectPreview);
    }
}

void GameBoard::fallingDownwardRegularly() {
    if (m_fallCountdown > 0) {
        --m_fallCountdown;
        return;
    }
    // Without a falling piece there is nothing to hold up.
    int moved = m_currentShape != nullptr ? m_currentShape->moveToward(Shape::Down) : 1;
    m_fallCountdown = m_fallInterval;
    if (moved == 0) {
        dock();
        nextObject();
    }
}

void GameBoard::dock() {
    m_blockArray.markBlocks(*m_currentShape);
    int removed = m_blockArray.packArrayDownward();
    m_score += removed;
    if (removed != 0) {
        drawDescriptions();
    }
}

void GameBoard::moveCurrentBlockToward(Shape::Direction direction) {
    if (m_state == Running && m_currentShape != nullptr) {
        m_currentShape->moveToward(direction);
    }
}

void GameBoard::rotateCurrentBlock() {
    if (m_state == Running && m_currentShape != nullptr) {
        m_currentShape->rotate();
    }
}

void GameBoard::toggleNextObjectPreview() {
    m_nextObjectPreview = !m_nextObjectPreview;
    if (m_nextShape != nullptr) {
        m_nextShape->setVisible(m_nextObjectPreview);
    }
    drawDescriptions();
}

// --- display ---

void GameBoard::draw() {
    drawBoundary();
    m_blockArray.draw();
    drawDescriptions();
}

void GameBoard::drawBoundary() {
    gotoxy(m_boardXOrg - 1, m_boardYOrg - 1);
    putchar('+');
    for (int i = 0; i < m_width; ++i) {
        putchar('-');
    }
    putchar('+');
    for (int i = 0; i < m_height; ++i) {
        gotoxy(m_boardXOrg - 1, m_boardYOrg + i);
        putchar('|');
        gotoxy(m_boardXOrg + m_width, m_boardYOrg + i);
        putchar('|');
    }
    gotoxy(m_boardXOrg - 1, m_boardYOrg + m_height);
    putchar('+');
    for (int i = 0; i < m_width; ++i) {
        putchar('-');
    }
    putchar('+');
}

namespace {

// Colours of the side panel.
const unsigned short kKeyColor = 10;
const unsigned short kNumberColor = 11;
const unsigned short kTextColor = 15;

void writeKey(char key) {
    setTextColor(kKeyColor);
    putchar(key);
    setTextColor(kTextColor);
}

// The two spaces after the number blank a digit left over from a longer one.
void writeNumber(int value) {
    setTextColor(kNumberColor);
    printf("%d", value);
    setTextColor(kTextColor);
    printf("  ");
}

}  // namespace

// Alternatives that share a row have the same width, so each overwrites the other. The
// arrows are the two-byte Big5 characters, each two columns wide, which lines up the
// colons of rows 1 to 4. No colour is set before the heading: at the first drawing it
// takes the console's own attribute.
void GameBoard::drawDescriptions() {
    const int x = m_boardXOrg + m_width + 5;
    const int y = m_boardYOrg;

    gotoxy(x, y + 0);
    printf("Use numeric keypad to play::");
    gotoxy(x, y + 1);
    printf("         \xA1\xF6  (");
    writeKey('4');
    printf(")  : left");
    gotoxy(x, y + 2);
    printf("         \xA1\xF7  (");
    writeKey('6');
    printf(")  : right");
    gotoxy(x, y + 3);
    printf("         \xA1\xF5  (");
    writeKey('2');
    printf(")  : down");
    gotoxy(x, y + 4);
    printf("         \xA1\xF4 (");
    writeKey('5');
    printf(",8) : rotate");
    gotoxy(x, y + 5);
    printf("Current speed is ");
    writeNumber(m_speed);
    gotoxy(x, y + 6);
    printf("         ");
    writeKey('i');
    printf(" : increase speed");
    gotoxy(x, y + 7);
    printf("         ");
    writeKey('d');
    printf(" : decrease speed");

    gotoxy(x, y + 8);
    if (m_state == Paused) {
        printf("Press ");
        writeKey('p');
        printf(" to continue");
    } else if (m_state == Running) {
        printf("Press ");
        writeKey('p');
        printf(" to pause   ");
    } else if (m_state == Ready) {
        printf("                   ");
    }

    gotoxy(x, y + 10);
    printf("Press ");
    writeKey('v');
    if (m_nextObjectPreview) {
        printf(" to disable preview");
    } else {
        printf(" to preview objects");
    }

    gotoxy(x, y + 11);
    if (m_state == Running || m_state == Paused) {
        printf("Press ");
        writeKey('q');
        printf(" or <ESC> to stop the game   ");
    } else if (m_state == Ready) {
        printf("Press ");
        writeKey('q');
        printf(" or <ESC> to exit the program");
    }

    gotoxy(x, y + 12);
    if (m_state == Ready) {
        printf("Press ");
        writeKey('g');
        printf(" to start the game");
    } else if (m_state == Running || m_state == Paused) {
        printf("                         ");
    }

    gotoxy(x, y + 13);
    printf("Current score is ");
    writeNumber(m_score);
}
