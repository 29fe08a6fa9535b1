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

    // True when a block of the piece lies outside the well or on an occupied cell.
    bool checkCollision(Shape& shape);

    // Cells, row-major from the top row: cell (c, r) is m_blocks[r * m_width + c].
    int* m_blocks;
    int m_width;
    int m_height;
    int m_xOrg;
    int m_yOrg;
};
