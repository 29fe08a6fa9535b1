// The well's grid of fixed blocks: collisions, fixing a piece and removing full rows.
#include "BlockAry.h"

// The well's consistency checks are part of the game. They stay live whatever the build
// defines: a toolchain may define NDEBUG itself, after any flag of ours, and <assert.h>
// obeys what is defined where it is included.
#undef NDEBUG

#include <assert.h>
#include <stdio.h>

#include <vector>

#include "utilwin32.h"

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

// Writes the piece's type into the cells under its blocks, whatever they held.
void BlockArray::markBlocks(Shape& shape) {
    for (int i = 0; i < shape.m_numberOfBlocks; ++i) {
        int c = shape.m_centerX - shape.m_boardXOrg + shape.m_shapeOffsets[i][0];
        // clang-format off
        assert(((shape.m_centerX-shape.m_boardXOrg+shape.m_shapeOffsets[i][0])>=0) && ((shape.m_centerX-shape.m_boardXOrg+shape.m_shapeOffsets[i][0])<m_width));
        int r = shape.m_centerY - shape.m_boardYOrg + shape.m_shapeOffsets[i][1];
        assert(((shape.m_centerY-shape.m_boardYOrg+shape.m_shapeOffsets[i][1])>=0) && ((shape.m_centerY-shape.m_boardYOrg+shape.m_shapeOffsets[i][1])<m_height));
        // clang-format on
        m_blocks[r * m_width + c] = shape.m_type;
    }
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

// Rows are counted from the top; the rows that hold blocks end at the bottom row.
int BlockArray::packArrayDownward() {
    // One flag per row, full or not; the rows above the band are never full.
    std::vector<bool> full(m_height, false);

    // Rows without any block; under the band also the index of its top row.
    int emptyRow = m_height;
    for (int r = 0; r < m_height; ++r) {
        for (int c = 0; c < m_width; ++c) {
            if (m_blocks[r * m_width + c] >= 0) {
                --emptyRow;
                break;
            }
        }
    }

    int n = m_height - emptyRow;
    for (int r = m_height - 1; r >= emptyRow; --r) {
        full[r] = true;
        for (int c = 0; c < m_width; ++c) {
            if (m_blocks[r * m_width + c] < 0) {
                full[r] = false;
                --n;
                break;
            }
        }
    }

    if (n > 0) {
        // Each row that stays moves down past the full rows below it.
        int iSrc = m_height - 1;
        for (int d = m_height - 1; d >= emptyRow + n; --d) {
            while (iSrc >= emptyRow && full[iSrc]) {
                --iSrc;
            }
            // clang-format off
            assert(iSrc>=emptyRow);
            // clang-format on
            if (d != iSrc) {
                for (int c = 0; c < m_width; ++c) {
                    m_blocks[d * m_width + c] = m_blocks[iSrc * m_width + c];
                }
            }
            --iSrc;
        }
        for (int r = emptyRow + n - 1; r >= emptyRow; --r) {
            for (int c = 0; c < m_width; ++c) {
                m_blocks[r * m_width + c] = -1;
            }
        }
        draw();
    }
    return n;
}

void BlockArray::draw() {
    for (int r = 0; r < m_height; ++r) {
        gotoxy(m_xOrg, m_yOrg + r);
        for (int c = 0; c < m_width; ++c) {
            int cell = m_blocks[r * m_width + c];
            putchar(cell < 0 ? ' ' : 'a' + cell);
        }
    }
}
