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
    // PLACEHOLDER: pieces come with the piece flow.
}

void GameBoard::fallingDownwardRegularly() {
    if (m_fallCountdown > 0) {
        --m_fallCountdown;
        return;
    }
    // PLACEHOLDER: the step itself comes with the piece flow; there is no piece yet.
    m_fallCountdown = m_fallInterval;
}

void GameBoard::dock() {
    // PLACEHOLDER: comes with the piece flow.
}

void GameBoard::moveCurrentBlockToward(Shape::Direction /*direction*/) {
    // PLACEHOLDER: comes with the piece flow.
}

void GameBoard::rotateCurrentBlock() {
    // PLACEHOLDER: comes with the piece flow.
}

void GameBoard::toggleNextObjectPreview() {
    // PLACEHOLDER: comes with the piece flow.
}

// --- display ---

void GameBoard::draw() {
    // PLACEHOLDER: comes with the board display.
}

void GameBoard::drawBoundary() {
    // PLACEHOLDER: comes with the board display.
}

void GameBoard::drawDescriptions() {
    // PLACEHOLDER: comes with the board display.
}
