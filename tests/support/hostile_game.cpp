// Whole games played from hostile keyboard bytes, with the game's rules checked every pass.
#include "hostile_game.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include "byte_fed_console.h"
#include "fixed_time.h"
#include "game_layout.h"
#include "posix/key_decoder.h"

namespace hostile {

namespace {

// The game's geometry, as main builds the board, and the pivot of the next piece.
using layout::kPanelColumn;
using layout::kPreviewColumn;
using layout::kPreviewRow;
using layout::kWellColumn;
using layout::kWellHeight;
using layout::kWellRow;
using layout::kWellWidth;
using layout::panelRow;

const long kGapsMs[7] = {0, 1, 15, 59, 60, 61, 150};
static_assert(platform::KeyDecoder::escapeTimeoutMs == 60,
              "the gaps of 59, 60 and 61 ms are to straddle the Escape timeout");
const long kLongGapUnitMs = 20;
const int kBurstMax = 32;

// Ends a game whose rules are already broken: nothing more is to be learnt from it.
struct RuleBroken {};

struct Script {
    unsigned seedSecond = 0;
    long quietMs = 0;
    long lastArrivalMs = 0;
    std::size_t byteCount = 0;
};

Script load(const std::vector<unsigned char>& input, testconsole::ByteFedConsole& console) {
    auto at = [&](std::size_t i) -> unsigned { return i < input.size() ? input[i] : 0u; };
    Script script;
    script.seedSecond = at(0) | at(1) << 8 | at(2) << 16 | at(3) << 24;
    script.quietMs = static_cast<long>(at(4)) * 250;
    long t = 0;
    std::size_t i = 5;
    while (i < input.size()) {
        unsigned header = input[i++];
        unsigned gapClass = header >> 5;
        if (gapClass == 7) {
            t += static_cast<long>(at(i++)) * kLongGapUnitMs;
        } else {
            t += kGapsMs[gapClass];
        }
        std::size_t count = (header & 31u) + 1;
        std::vector<unsigned char> bytes;
        for (; count > 0 && i < input.size(); --count) {
            bytes.push_back(input[i++]);
        }
        console.typeAt(t, bytes);
        script.byteCount += bytes.size();
    }
    script.lastArrivalMs = t;
    return script;
}

// --- what the model says the screen shows ---

const int kRotations = 4;

bool isRotationOf(const Shape& shape) {
    int offsets[4][2];
    for (int i = 0; i < 4; ++i) {
        offsets[i][0] = Shape::shapeOffsets[shape.m_type][i][0];
        offsets[i][1] = Shape::shapeOffsets[shape.m_type][i][1];
    }
    for (int turn = 0; turn < kRotations; ++turn) {
        bool same = true;
        for (int i = 0; i < 4; ++i) {
            same = same && offsets[i][0] == shape.m_shapeOffsets[i][0] &&
                   offsets[i][1] == shape.m_shapeOffsets[i][1];
        }
        if (same) {
            return true;
        }
        for (auto& offset : offsets) {
            int x = offset[0];
            offset[0] = offset[1];
            offset[1] = -x;
        }
    }
    return false;
}

// The side panel's rows 0 to 13 as the game draws them in the state given, from the
// layout sheet's texts; row 9 is never written.
std::vector<std::string> panelRows(GameState state, int speed, int score, bool preview) {
    const layout::PanelState shown = state == Paused    ? layout::PanelState::Paused
                                     : state == Running ? layout::PanelState::Running
                                                        : layout::PanelState::Ready;
    std::vector<std::string> rows;
    for (const char* text : layout::panelTexts(shown, preview)) {
        const int line = static_cast<int>(rows.size());
        rows.push_back(text == nullptr
                           ? ""
                           : layout::panelBytes(text, line == layout::kSpeedLine ? speed : score));
    }
    return rows;
}

class Checker {
public:
    Checker(GameBoard& board, testconsole::ByteFedConsole& console)
        : m_board(board), m_console(console) {
        m_lastScore = board.m_score;
        m_minSpeed = m_maxSpeed = board.m_speed;
    }

    // The rules after a pass; the first one broken, or empty.
    std::string afterPass(bool gameOverWritten) {
        std::string broken = checkModel();
        if (broken.empty()) {
            broken = checkScreen(gameOverWritten);
        }
        if (broken.empty() && m_console.waitingReads() != 0) {
            broken = "_getch waited for a key";
        }
        if (m_board.m_state != Stopped) {
            m_panelState = m_board.m_state;
        }
        m_lastScore = m_board.m_score;
        m_minSpeed = std::min(m_minSpeed, m_board.m_speed);
        m_maxSpeed = std::max(m_maxSpeed, m_board.m_speed);
        m_paused = m_paused || m_board.m_state == Paused;
        if (m_board.m_currentShape != m_lastFalling) {
            m_landed += m_lastFalling != nullptr ? 1 : 0;
            m_lastFalling = m_board.m_currentShape;
        }
        return broken;
    }

    bool lost() const {
        return m_board.m_state == Stopped && m_board.m_nextShape == nullptr &&
               m_board.m_currentShape != nullptr;
    }
    int landed() const { return m_landed; }
    int minSpeed() const { return m_minSpeed; }
    int maxSpeed() const { return m_maxSpeed; }
    bool previewShown() const { return m_previewShown; }
    bool paused() const { return m_paused; }

    // The well, the pieces and the panel as the model holds them, for a failure message.
    std::string describe() const {
        std::ostringstream out;
        const GameBoard& b = m_board;
        out << "state " << b.m_state << ", speed " << b.m_speed << ", interval " << b.m_fallInterval
            << ", countdown " << b.m_fallCountdown << ", score " << b.m_score << ", preview "
            << b.m_nextObjectPreview << "\n";
        for (const Shape* s : {b.m_currentShape, b.m_nextShape}) {
            out << (s == b.m_currentShape ? "falling" : "next") << ": ";
            if (s == nullptr) {
                out << "none\n";
                continue;
            }
            out << "type " << s->m_type << " at " << s->m_centerX << "," << s->m_centerY
                << (s->m_visible ? " shown" : " hidden") << ", blocks";
            for (int i = 0; i < 4; ++i) {
                out << " (" << s->m_shapeOffsets[i][0] << "," << s->m_shapeOffsets[i][1] << ")";
            }
            out << "\n";
        }
        out << "well (model | screen):\n";
        for (int r = 0; r < kWellHeight; ++r) {
            for (int c = 0; c < kWellWidth; ++c) {
                int cell = b.m_blockArray.m_blocks[r * kWellWidth + c];
                out << (cell < 0 ? '.' : static_cast<char>('a' + cell));
            }
            out << " | " << m_console.text(layout::kFrameLeft, kWellRow + r, kWellWidth + 2)
                << "\n";
        }
        out << "screen:\n";
        for (int row = 1; row <= m_console.screen().height(); ++row) {
            out << m_console.text(1, row, 64) << "|\n";
        }
        return out.str();
    }

private:
    int cellAt(int c, int r) const { return m_board.m_blockArray.m_blocks[r * kWellWidth + c]; }

    static std::string str(int value) { return std::to_string(value); }

    std::string checkPiece(const Shape& s, const std::string& which) const {
        if (s.m_type < 0 || s.m_type >= Shape::numberOfShapeTypes) {
            return which + " piece of type " + str(s.m_type);
        }
        if (s.m_numberOfBlocks != 4) {
            return which + " piece of " + str(s.m_numberOfBlocks) + " blocks";
        }
        if (s.m_board != &m_board || s.m_boardXOrg != kWellColumn || s.m_boardYOrg != kWellRow) {
            return which + " piece does not belong to the board";
        }
        if (!isRotationOf(s)) {
            return which + " piece's blocks are in no orientation of its type";
        }
        return "";
    }

    // Cell values and the row band; looked at again only when the grid has changed.
    std::string checkWell() {
        const int* cells = m_board.m_blockArray.m_blocks;
        if (m_gridCopy.size() == static_cast<std::size_t>(kWellWidth * kWellHeight) &&
            std::equal(m_gridCopy.begin(), m_gridCopy.end(), cells)) {
            return "";
        }
        m_gridCopy.assign(cells, cells + kWellWidth * kWellHeight);
        ++m_gridVersion;
        bool bandStarted = false;
        for (int r = 0; r < kWellHeight; ++r) {
            bool occupied = false;
            for (int c = 0; c < kWellWidth; ++c) {
                int cell = cellAt(c, r);
                if (cell < -1 || cell >= Shape::numberOfShapeTypes) {
                    return "well cell " + str(c) + "," + str(r) + " holds " + str(cell);
                }
                occupied = occupied || cell >= 0;
            }
            if (bandStarted && !occupied) {
                return "well row " + str(r) + " is empty under an occupied row";
            }
            bandStarted = bandStarted || occupied;
        }
        return "";
    }

    std::string checkModel() {
        const GameBoard& b = m_board;
        if (b.m_width != kWellWidth || b.m_height != kWellHeight || b.m_boardXOrg != kWellColumn ||
            b.m_boardYOrg != kWellRow) {
            return "the well's geometry changed";
        }
        if (b.m_state != Paused && b.m_state != Running && b.m_state != Ready &&
            b.m_state != Stopped) {
            return "state " + str(b.m_state);
        }
        if (b.m_speed < 1 || b.m_speed > 10) {
            return "speed " + str(b.m_speed) + " outside 1 to 10";
        }
        if (b.m_fallInterval != 150 / b.m_speed) {
            return "interval " + str(b.m_fallInterval) + " at speed " + str(b.m_speed);
        }
        if (b.m_fallCountdown < 0 || b.m_fallCountdown > b.m_fallInterval) {
            return "countdown " + str(b.m_fallCountdown) + " outside 0 to " + str(b.m_fallInterval);
        }
        if (b.m_score < m_lastScore || b.m_score > m_lastScore + 4) {
            return "score went from " + str(m_lastScore) + " to " + str(b.m_score) + " in one pass";
        }
        if (b.m_currentShape == nullptr) {
            return "no falling piece";
        }
        if (b.m_nextShape == nullptr && b.m_state != Stopped) {
            return "no next piece while the game goes on";
        }
        if (b.m_nextShape == b.m_currentShape) {
            return "the next piece is the falling piece";
        }
        std::string broken = checkPiece(*b.m_currentShape, "falling");
        if (broken.empty() && b.m_nextShape != nullptr) {
            broken = checkPiece(*b.m_nextShape, "next");
        }
        if (broken.empty()) {
            broken = checkWell();
        }
        if (!broken.empty()) {
            return broken;
        }

        // Where the pieces stand.
        const Shape& falling = *b.m_currentShape;
        if (lost()) {
            if (falling.m_centerX != kPreviewColumn || falling.m_centerY != kPreviewRow) {
                return "the piece that found the start blocked moved to " + str(falling.m_centerX) +
                       "," + str(falling.m_centerY);
            }
            return "";
        }
        for (int i = 0; i < 4; ++i) {
            int c = falling.m_centerX + falling.m_shapeOffsets[i][0] - kWellColumn;
            int r = falling.m_centerY + falling.m_shapeOffsets[i][1] - kWellRow;
            if (c < 0 || c >= kWellWidth || r < 0 || r >= kWellHeight) {
                return "falling piece's block " + str(i) + " outside the well at " + str(c) + "," +
                       str(r);
            }
            if (cellAt(c, r) >= 0) {
                return "falling piece's block " + str(i) + " on a fixed block at " + str(c) + "," +
                       str(r);
            }
        }
        if (!falling.m_visible) {
            return "the falling piece is hidden";
        }
        const Shape& next = *b.m_nextShape;
        if (next.m_centerX != kPreviewColumn || next.m_centerY != kPreviewRow) {
            return "next piece at " + str(next.m_centerX) + "," + str(next.m_centerY);
        }
        if (next.m_visible != b.m_nextObjectPreview) {
            return std::string("next piece ") + (next.m_visible ? "shown" : "hidden") +
                   " with the preview " + (b.m_nextObjectPreview ? "on" : "off");
        }
        if (std::memcmp(next.m_shapeOffsets, Shape::shapeOffsets[next.m_type],
                        sizeof next.m_shapeOffsets) != 0) {
            return "the next piece has been turned";
        }
        return "";
    }

    // A cheap summary of everything the screen depends on, to skip comparing a screen
    // that cannot have changed.
    std::uint64_t fingerprint() const {
        std::uint64_t h = 1469598103934665603ull;
        auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        const GameBoard& b = m_board;
        mix(m_console.screen().version());
        mix(static_cast<std::uint64_t>(b.m_state));
        mix(static_cast<std::uint64_t>(m_panelState));
        mix(static_cast<std::uint64_t>(b.m_speed));
        mix(static_cast<std::uint64_t>(b.m_score));
        mix(b.m_nextObjectPreview);
        for (const Shape* s : {b.m_currentShape, b.m_nextShape}) {
            mix(reinterpret_cast<std::uintptr_t>(s));
            if (s != nullptr) {
                mix(static_cast<std::uint64_t>(s->m_type));
                mix(static_cast<std::uint64_t>(s->m_centerX));
                mix(static_cast<std::uint64_t>(s->m_centerY));
                mix(s->m_visible);
                for (int i = 0; i < 4; ++i) {
                    mix(static_cast<std::uint64_t>(s->m_shapeOffsets[i][0] + 8 * i));
                    mix(static_cast<std::uint64_t>(s->m_shapeOffsets[i][1] + 8 * i));
                }
            }
        }
        mix(m_gridVersion);
        return h;
    }

    std::string checkScreen(bool gameOverWritten) {
        std::uint64_t print = fingerprint() ^ (gameOverWritten ? 0x9e3779b97f4a7c15ull : 0);
        if (m_checkedOnce && print == m_lastPrint) {
            return "";
        }
        const GameBoard& b = m_board;
        const platform::ScreenBuffer& screen = m_console.screen();
        const int width = screen.width();
        const int height = screen.height();
        // Expected character of every cell, and whether it is a block (drawn in 15).
        m_expected.assign(static_cast<std::size_t>(width * height), ' ');
        m_block.assign(static_cast<std::size_t>(width * height), 0);
        auto index = [width](int column, int row) {
            return static_cast<std::size_t>((row - 1) * width + column - 1);
        };
        auto put = [&](int column, int row, const std::string& text) {
            std::copy(text.begin(), text.end(), m_expected.begin() + index(column, row));
        };
        auto putBlock = [&](int column, int row, int type) {
            m_expected[index(column, row)] = static_cast<char>('a' + type);
            m_block[index(column, row)] = 1;
        };
        std::string edge = "+" + std::string(kWellWidth, '-') + "+";
        put(layout::kFrameLeft, layout::kFrameTop, edge);
        put(layout::kFrameLeft, layout::kFrameBottom, edge);
        for (int r = 0; r < kWellHeight; ++r) {
            put(layout::kFrameLeft, kWellRow + r, "|");
            put(layout::kFrameRight, kWellRow + r, "|");
            for (int c = 0; c < kWellWidth; ++c) {
                if (cellAt(c, r) >= 0) {
                    putBlock(kWellColumn + c, kWellRow + r, cellAt(c, r));
                }
            }
        }
        for (const Shape* s : {b.m_currentShape, b.m_nextShape}) {
            if (s == nullptr || !s->m_visible) {
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                putBlock(s->m_centerX + s->m_shapeOffsets[i][0],
                         s->m_centerY + s->m_shapeOffsets[i][1], s->m_type);
            }
        }
        m_previewShown = m_previewShown || (b.m_nextShape != nullptr && b.m_nextShape->m_visible);
        // The panel is drawn only while the game goes on: once stopped it stays as it was
        // last drawn, in the state before the stop (a lost game is lost while Running).
        GameState shown = b.m_state != Stopped ? b.m_state : lost() ? Running : m_panelState;
        std::vector<std::string> panel =
            panelRows(shown, b.m_speed, b.m_score, b.m_nextObjectPreview);
        for (int k = 0; k < int(panel.size()); ++k) {
            put(kPanelColumn, panelRow(k), panel[k]);
        }
        if (gameOverWritten) {
            put(1, layout::kGameOverRow, layout::kGameOver);
        }

        std::ostringstream out;
        for (int row = 1; row <= height && out.str().empty(); ++row) {
            for (int column = 1; column <= width; ++column) {
                const platform::Cell& cell = screen.at(column - 1, row - 1);
                char want = m_expected[index(column, row)];
                if (static_cast<char>(cell.ch) != want) {
                    out << "screen cell " << column << "," << row << " shows '"
                        << static_cast<char>(cell.ch) << "' where the model has '" << want << "'";
                    break;
                }
                if (m_block[index(column, row)] && cell.attr != 15) {
                    out << "block at " << column << "," << row << " in attribute " << cell.attr;
                    break;
                }
            }
        }
        if (out.str().empty()) {
            if (m_console.attrAt(layout::kNumberColumn, panelRow(layout::kSpeedLine)) != 11 ||
                m_console.attrAt(layout::kNumberColumn, panelRow(layout::kScoreLine)) != 11) {
                out << "the speed or the score is not drawn as a number";
            }
        }
        m_checkedOnce = true;
        m_lastPrint = print;
        return out.str();
    }

    GameBoard& m_board;
    testconsole::ByteFedConsole& m_console;
    GameState m_panelState = Ready;
    int m_lastScore = 0;
    int m_minSpeed = 0;
    int m_maxSpeed = 0;
    int m_landed = 0;
    const Shape* m_lastFalling = nullptr;
    bool m_previewShown = false;
    bool m_paused = false;
    bool m_checkedOnce = false;
    std::uint64_t m_lastPrint = 0;
    std::vector<char> m_expected;
    std::vector<unsigned char> m_block;
    std::vector<int> m_gridCopy;
    std::uint64_t m_gridVersion = 0;
};

}  // namespace

Outcome play(const std::vector<unsigned char>& input, const Hooks& hooks) {
    Outcome outcome;
    testconsole::ByteFedConsole console;
    Script script = load(input, console);
    testclock::FixedCalendarTime calendar(static_cast<time_t>(script.seedSecond));

    GameBoard board(kWellWidth, kWellHeight, kWellColumn, kWellRow);
    Checker checker(board, console);
    // Arrival of every byte, and then one pass per byte at most, and the quiet time, all
    // at the shortest pass: more passes than that and the game has stopped listening.
    long allowedPasses = (script.lastArrivalMs + script.quietMs) / GameBoard::msDelays +
                         static_cast<long>(script.byteCount) + 100;
    if (hooks.typist) {
        allowedPasses = 2000000;  // a typist's game lasts as long as it types
    }
    console.limitSleeps(static_cast<std::size_t>(allowedPasses));

    bool quitTyped = false;
    console.onSleep([&](DWORD) {
        long pass = static_cast<long>(console.sleeps().size()) + 1;
        if (hooks.tamper) {
            hooks.tamper(board, console, pass);
        }
        if (outcome.failure.empty()) {
            std::string broken = checker.afterPass(false);
            if (!broken.empty()) {
                outcome.failure = "pass " + std::to_string(pass) + " (" +
                                  std::to_string(console.now()) + " ms): " + broken + "\n" +
                                  checker.describe();
                throw RuleBroken{};
            }
        }
        if (hooks.typist && !quitTyped) {
            hooks.typist(board, console);
        }
        // Everything has been typed, the keyboard has made up its mind about the last
        // key, and the quiet time has passed: the player stops the game. The q is no
        // byte of an unfinished key.
        if (!quitTyped && console.bytesUnread() == 0 && !console.keyUnfinished() &&
            console.now() >= console.lastArrivalMs() + script.quietMs) {
            console.typeAt(console.now() + 30, "q");
            quitTyped = true;
        }
    });

    try {
        board.run();
    } catch (const RuleBroken&) {
    } catch (const testconsole::ScriptExhausted& e) {
        if (outcome.failure.empty()) {
            outcome.failure =
                std::string("the game did not end: ") + e.what() + "\n" + checker.describe();
        }
    }
    if (outcome.failure.empty() && board.m_state == Stopped) {
        std::string broken = checker.afterPass(true);
        if (!broken.empty()) {
            outcome.failure = "after the game: " + broken + "\n" + checker.describe();
        }
    }
    outcome.passes = static_cast<long>(console.sleeps().size());
    outcome.lost = checker.lost();
    outcome.score = board.m_score;
    outcome.piecesLanded = checker.landed();
    outcome.minSpeed = checker.minSpeed();
    outcome.maxSpeed = checker.maxSpeed();
    outcome.previewShown = checker.previewShown();
    outcome.paused = checker.paused();
    return outcome;
}

std::vector<unsigned char> encode(unsigned seedSecond, int quietSeconds,
                                  const std::vector<Burst>& bursts) {
    std::vector<unsigned char> out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(seedSecond >> (8 * i)));
    }
    out.push_back(static_cast<unsigned char>(std::clamp(quietSeconds * 4, 0, 255)));
    for (Burst burst : bursts) {
        while (burst.gapMs > 255 * kLongGapUnitMs) {
            out.push_back(7 << 5);
            out.push_back(255);
            out.push_back('0');
            burst.gapMs -= 255 * kLongGapUnitMs;
        }
        std::size_t done = 0;
        bool first = true;
        do {
            std::size_t count = std::min<std::size_t>(burst.bytes.size() - done, kBurstMax);
            if (count == 0) {
                count = 1;  // a burst is at least one byte: an empty one types a 0
            }
            long gap = first ? burst.gapMs : 0;
            unsigned gapClass = 7;
            for (unsigned g = 0; g < 7; ++g) {
                if (kGapsMs[g] == gap) {
                    gapClass = g;
                }
            }
            out.push_back(static_cast<unsigned char>(gapClass << 5 | (count - 1)));
            if (gapClass == 7) {
                out.push_back(static_cast<unsigned char>(std::min(gap / kLongGapUnitMs, 255L)));
            }
            for (std::size_t i = 0; i < count; ++i) {
                out.push_back(done + i < burst.bytes.size()
                                  ? static_cast<unsigned char>(burst.bytes[done + i])
                                  : 0);
            }
            done += count;
            first = false;
        } while (done < burst.bytes.size());
    }
    return out;
}

}  // namespace hostile
