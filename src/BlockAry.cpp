#include "BlockAry.h"

BlockArray::BlockArray(int xOrg, int yOrg, int width, int height)
    : m_blocks(new int[width * height]),
      m_width(width),
      m_height(height),
      m_xOrg(xOrg),
      m_yOrg(yOrg) {
    for (int i = 0; i < m_width * m_height; ++i) {
        m_blocks[i] = -1;
    }
}

BlockArray::~BlockArray() {
    delete[] m_blocks;
}

bool BlockArray::checkCollision(Shape& shape) {
    // The origin is the one the piece records; the array's own serves drawing only.
    for (int i = 0; i < shape.m_numberOfBlocks; ++i) {
        int x = shape.m_centerX + shape.m_shapeOffsets[i][0];
        int y = shape.m_centerY + shape.m_shapeOffsets[i][1];
        if (x < shape.m_boardXOrg) {
            return true;
        }
        if (x >= shape.m_boardXOrg + m_width) {
            return true;
        }
        if (y < shape.m_boardYOrg) {
            return true;
        }
        if (y >= shape.m_boardYOrg + m_height) {
            return true;
        }
        if (m_blocks[(y - shape.m_boardYOrg) * m_width + (x - shape.m_boardXOrg)] >= 0) {
            return true;
        }
    }
    return false;
}
