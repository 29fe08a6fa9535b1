// Helpers for the game's tests: pieces of a chosen type, the well as text, snapshots of
// the screen.
#pragma once

#include <stdlib.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Gamebrd.h"
#include "Shape.h"
#include "fixed_time.h"
#include "game_layout.h"
#include "test_console.h"

namespace gamefixtures {

// The board as main builds it: the game's well, at its place on the console.
struct MainBoard final : GameBoard {
    MainBoard()
        : GameBoard(layout::kWellWidth, layout::kWellHeight, layout::kWellColumn,
                    layout::kWellRow) {}
};

// Seeds the generator so that the next rand() % 6 gives the type.
inline void seedForType(int type) {
    for (unsigned seed = 1;; ++seed) {
        srand(seed);
        if (rand() % Shape::numberOfShapeTypes == type) {
            srand(seed);
            return;
        }
    }
}

// A piece of the type made by its own constructor, its type drawn from the generator,
// with the game's well origin.
inline std::unique_ptr<Shape> makeShape(GameBoard& board, int type, int column, int row,
                                        bool visible) {
    seedForType(type);
    return std::make_unique<Shape>(&board, layout::kWellColumn, layout::kWellRow, column, row,
                                   visible);
}

// The well's grid as text, one string per row from the top: "." for an empty cell, the
// type's letter otherwise.
inline std::vector<std::string> gridRows(const BlockArray& well) {
    std::vector<std::string> rows;
    for (int r = 0; r < well.m_height; ++r) {
        std::string row;
        for (int c = 0; c < well.m_width; ++c) {
            int cell = well.m_blocks[r * well.m_width + c];
            row.push_back(cell < 0 ? '.' : static_cast<char>('a' + cell));
        }
        rows.push_back(row);
    }
    return rows;
}

// Fills the grid from text: the rows given are the bottom rows of the well ("." or " "
// empty, a to f a block of that type); the rows above them are empty.
inline void setGrid(BlockArray& well, const std::vector<std::string>& bottomRows) {
    int first = well.m_height - static_cast<int>(bottomRows.size());
    for (int r = 0; r < well.m_height; ++r) {
        for (int c = 0; c < well.m_width; ++c) {
            int cell = -1;
            if (r >= first) {
                char ch = bottomRows[r - first][c];
                cell = ch == '.' || ch == ' ' ? -1 : ch - 'a';
            }
            well.m_blocks[r * well.m_width + c] = cell;
        }
    }
}

// The same bottom rows as the whole grid, with empty rows above.
inline std::vector<std::string> wholeGrid(const BlockArray& well,
                                          const std::vector<std::string>& bottomRows) {
    std::vector<std::string> rows(well.m_height - bottomRows.size(),
                                  std::string(well.m_width, '.'));
    rows.insert(rows.end(), bottomRows.begin(), bottomRows.end());
    return rows;
}

// The screen cells of the game's well as text, "." for a blank cell.
inline std::vector<std::string> screenWell(const testconsole::TestConsole& console) {
    std::vector<std::string> rows;
    for (int row = layout::kWellRow; row <= layout::kWellLastRow; ++row) {
        std::string text = console.text(layout::kWellColumn, row, layout::kWellWidth);
        for (char& ch : text) {
            if (ch == ' ') {
                ch = '.';
            }
        }
        rows.push_back(text);
    }
    return rows;
}

// Every cell of the screen buffer, to compare a whole screen before and after.
struct Snapshot {
    int width = 0;
    std::vector<platform::Cell> cells;

    bool operator==(const Snapshot& other) const { return cells == other.cells; }
};

inline Snapshot snapshot(const testconsole::TestConsole& console) {
    Snapshot shot;
    const platform::ScreenBuffer& screen = console.screen();
    shot.width = screen.width();
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            shot.cells.push_back(screen.at(x, y));
        }
    }
    return shot;
}

// Shows the cells in which a snapshot differs from the screen when a comparison fails.
inline void PrintTo(const Snapshot& shot, std::ostream* out) {
    *out << shot.cells.size() << " cells";
}

// The cells that changed between two snapshots, as "column,row 'before'/attr -> 'after'/attr"
// in 1-based game coordinates; empty when none did.
inline std::string changes(const Snapshot& before, const Snapshot& after) {
    std::string out;
    for (std::size_t i = 0; i < before.cells.size() && i < after.cells.size(); ++i) {
        const platform::Cell& a = before.cells[i];
        const platform::Cell& b = after.cells[i];
        if (a != b) {
            int column = static_cast<int>(i % before.width) + 1;
            int row = static_cast<int>(i / before.width) + 1;
            out += std::to_string(column) + "," + std::to_string(row) + " '" +
                   static_cast<char>(a.ch) + "'/" + std::to_string(a.attr) + " -> '" +
                   static_cast<char>(b.ch) + "'/" + std::to_string(b.attr) + "; ";
        }
    }
    return out;
}

// The 1-based (column, row) cells that differ between two snapshots.
inline std::vector<std::pair<int, int>> changedCells(const Snapshot& before,
                                                     const Snapshot& after) {
    std::vector<std::pair<int, int>> cells;
    for (std::size_t i = 0; i < before.cells.size() && i < after.cells.size(); ++i) {
        if (before.cells[i] != after.cells[i]) {
            cells.push_back(
                {static_cast<int>(i % before.width) + 1, static_cast<int>(i / before.width) + 1});
        }
    }
    return cells;
}

// The cells of the screen at which a piece's blocks stand.
inline std::vector<std::pair<int, int>> cellsOf(const Shape& shape) {
    std::vector<std::pair<int, int>> cells;
    for (int i = 0; i < shape.m_numberOfBlocks; ++i) {
        cells.push_back({shape.m_centerX + shape.m_shapeOffsets[i][0],
                         shape.m_centerY + shape.m_shapeOffsets[i][1]});
    }
    return cells;
}

// A game with all the drawing a game does, on the keys and the clock of `console`: the bar
// dropped into the gap of the bottom row, which removes it; then faster, the preview, a
// piece moved, turned and dropped, another dropped, a pause, and q. Its pieces are dealt
// by the calendar time it sets. Gives the score (1: the row was removed).
inline int playEveryKindOfDrawing(testconsole::TestConsole& console) {
    testclock::FixedCalendarTime calendar(testclock::timeDealing({0, 1, 2, 3, 4, 5}));
    MainBoard board;
    setGrid(board.m_blockArray, {"bbbbbb.cccccc"});
    board.m_blockArray.draw();
    console.press({'g', '2'});
    console.pressAt(2000, {'i', 'i'});
    console.pressAt(2600, {'v'});
    console.pressAt(3000, {'4', '4', '5', '2'});
    console.pressAt(4500, {'6', '2'});
    console.pressAt(6000, {'p'});
    console.pressAt(7000, {'q'});
    console.limitSleeps(3000);
    board.run();
    return board.m_score;
}

}  // namespace gamefixtures
