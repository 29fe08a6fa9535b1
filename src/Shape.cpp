// One falling piece: the six shapes, and a piece's moves, turns and drawing.
#include "Shape.h"

#include <stdio.h>
#include <stdlib.h>

#include "Gamebrd.h"
#include "utilwin32.h"

const int Shape::numberOfShapeTypes;

const int Shape::shapeOffsets[Shape::numberOfShapeTypes][4][2] = {
    {{0, -1}, {0, 0}, {0, 1}, {0, 2}},    // a: straight bar of four, upright
    {{0, -1}, {0, 0}, {1, 0}, {1, -1}},   // b: 2 by 2 square, pivot at its lower left
    {{-1, 0}, {0, 0}, {0, 1}, {0, 2}},    // c: bar of three, one block left of the pivot
    {{1, 0}, {0, 0}, {0, 1}, {0, 2}},     // d: bar of three, one block right of the pivot
    {{1, -1}, {1, 0}, {0, 0}, {0, 1}},    // e: two upright pairs, the right one higher
    {{-1, -1}, {-1, 0}, {0, 0}, {0, 1}},  // f: two upright pairs, the left one higher
};

namespace {

// Where the cursor is left after every drawing of a piece: below the well and the panel.
const int kParkColumn = 1;
const int kParkRow = 24;

}  // namespace

Shape::Shape(GameBoard* board, int boardXOrg, int boardYOrg, int centerX, int centerY, bool visible)
    : m_board(board),
      m_boardXOrg(boardXOrg),
      m_boardYOrg(boardYOrg),
      m_centerX(centerX),
      m_centerY(centerY),
      m_visible(visible) {
    m_type = rand() % numberOfShapeTypes;
    m_numberOfBlocks = 4;
    for (int i = 0; i < m_numberOfBlocks; ++i) {
        m_shapeOffsets[i][0] = shapeOffsets[m_type][i][0];
        m_shapeOffsets[i][1] = shapeOffsets[m_type][i][1];
    }
    // No collision question: a new piece waits outside the well.
    draw();
}

void Shape::draw() {
    if (m_visible) {
        for (int i = 0; i < m_numberOfBlocks; ++i) {
            gotoxy(m_centerX + m_shapeOffsets[i][0], m_centerY + m_shapeOffsets[i][1]);
            putchar('a' + m_type);
        }
    }
    gotoxy(kParkColumn, kParkRow);
}

void Shape::erase() {
    for (int i = 0; i < m_numberOfBlocks; ++i) {
        gotoxy(m_centerX + m_shapeOffsets[i][0], m_centerY + m_shapeOffsets[i][1]);
        putchar(' ');
    }
}

int Shape::moveToward(Direction direction) {
    int dx = 0;
    int dy = 0;
    switch (direction) {
        case Right:
            dx = 1;
            break;
        case Left:
            dx = -1;
            break;
        case Down:
            dy = 1;
            break;
        case Bottom: {
            m_centerY += 1;
            int rows = 0;
            while (!m_board->checkCollision(*this)) {
                ++rows;
                m_centerY -= 1;
                erase();
                m_centerY += 1;
                draw();
                m_centerY += 1;
            }
            // Back to the lowest placement that is free.
            m_centerY -= 1;
            return rows;
        }
        default:
            return 0;
    }
    m_centerX += dx;
    m_centerY += dy;
    bool collides = m_board->checkCollision(*this);
    m_centerX -= dx;
    m_centerY -= dy;
    if (collides) {
        return 0;
    }
    erase();
    m_centerX += dx;
    m_centerY += dy;
    draw();
    return 1;
}

bool Shape::moveTo(int centerX, int centerY) {
    int oldX = m_centerX;
    int oldY = m_centerY;
    m_centerX = centerX;
    m_centerY = centerY;
    bool collides = m_board->checkCollision(*this);
    m_centerX = oldX;
    m_centerY = oldY;
    if (collides) {
        return false;
    }
    erase();
    m_centerX = centerX;
    m_centerY = centerY;
    draw();
    return true;
}

namespace {

// A quarter turn counter-clockwise on the screen, where rows grow downward: (x, y)
// becomes (y, -x).
void turn(int offsets[4][2], int count) {
    for (int i = 0; i < count; ++i) {
        int x = offsets[i][0];
        offsets[i][0] = offsets[i][1];
        offsets[i][1] = -x;
    }
}

// The turn undone: (x, y) becomes (-y, x).
void turnBack(int offsets[4][2], int count) {
    for (int i = 0; i < count; ++i) {
        int x = offsets[i][0];
        offsets[i][0] = -offsets[i][1];
        offsets[i][1] = x;
    }
}

}  // namespace

bool Shape::rotate() {
    turn(m_shapeOffsets, m_numberOfBlocks);
    bool collides = m_board->checkCollision(*this);
    turnBack(m_shapeOffsets, m_numberOfBlocks);
    if (collides) {
        return false;
    }
    erase();
    turn(m_shapeOffsets, m_numberOfBlocks);
    draw();
    return true;
}

void Shape::setVisible(bool visible) {
    m_visible = visible;
    erase();
    draw();
}
