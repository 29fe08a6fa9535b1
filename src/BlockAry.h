// The well: a grid of fixed blocks, each cell holding the shape type of the piece it came
// from, or -1 when empty (any negative value counts as empty).
#pragma once

#include "Shape.h"

class BlockArray {
public:
    // Console column and row of cell (0, 0), then the well's size in cells. Every cell
    // starts empty; nothing is drawn.
    BlockArray(int xOrg, int yOrg, int width, int height);
    ~BlockArray();

    BlockArray(const BlockArray&) = delete;
    BlockArray& operator=(const BlockArray&) = delete;

    // True when a block of the piece, placed from the well's origin that the piece
    // records, lies outside the well or on an occupied cell. Changes nothing.
    bool checkCollision(Shape& shape);
    // Fixes the piece: its type goes into the cells under its blocks. The piece must lie
    // inside the well. Draws nothing: the piece's letters already stand there.
    void markBlocks(Shape& shape);
    // Removes every full row and lets the rows above move down; redraws the grid when it
    // removed any, and answers their number. The rows that hold blocks must form one
    // unbroken band ending at the bottom row, as play keeps them.
    int packArrayDownward();
    // Writes the whole grid: a space for an empty cell, "a" plus the type otherwise.
    void draw();

    // Cells, row-major from the top row: cell (c, r) is m_blocks[r * m_width + c].
    int* m_blocks;
    int m_width;
    int m_height;
    int m_xOrg;
    int m_yOrg;
};
