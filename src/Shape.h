// One piece of four blocks: its type, the screen position of its pivot, the offsets of
// its blocks in their present orientation and whether it is shown. A piece moves and
// turns itself, asking its board before every change whether the new placement
// collides, and keeps its own four cells on the screen up to date.
#pragma once

class GameBoard;

class Shape {
public:
    // The movement asked of moveToward. Held in 32 bits; any other value is ignored.
    enum Direction : int {
        Right = 0,   // one column right
        Left = 1,    // one column left
        Down = 2,    // one row down
        Bottom = 3,  // down row by row until blocked
    };

    static const int numberOfShapeTypes = 6;
    // For each type, the (column, row) offsets of its four blocks from the pivot in the
    // initial orientation.
    static const int shapeOffsets[numberOfShapeTypes][4][2];

    Shape(GameBoard* board, int boardXOrg, int boardYOrg, int centerX, int centerY, bool visible);

    void draw();
    void erase();
    // 1 or 0 for a one-step move, the number of rows for a drop.
    int moveToward(Direction direction);
    bool moveTo(int centerX, int centerY);
    bool rotate();
    void setVisible(bool visible);

    // The well reads these directly to test collisions and to fix the piece.
    GameBoard* m_board;
    int m_boardXOrg;
    int m_boardYOrg;
    int m_type;
    int m_centerX;
    int m_centerY;
    bool m_visible;
    int m_numberOfBlocks;
    int m_shapeOffsets[4][2];
};
