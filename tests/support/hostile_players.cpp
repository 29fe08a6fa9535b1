// The hostile games' players: a random typist and a player who watches the well.
#include "hostile_players.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>

namespace hostile {

namespace {

using testconsole::ByteFedConsole;

// Produces keyboard input for the hostile games in two ways. The random typist strings keys and
// broken sequences into bursts without seeing the game. The watching player is called back during
// play: for a new piece it scores the landing of each turn and column that fits, then types the
// keys while recording the same bursts, which are encoded afterwards. Both draw from one kind of
// seeded generator, so adding or removing a draw shifts the ones after it.
const std::string ESC = "\x1b";

}  // namespace

std::vector<unsigned char> RandomTyping::game() {
    std::vector<Burst> bursts;
    if (pick(3) != 0) {
        bursts.push_back({0, "g"});
    }
    int count = 50 + pick(400);
    for (int i = 0; i < count; ++i) {
        Burst burst{gap(), ""};
        // Three bursts in four hold a single key; the rest hold 1 to 12, typed at one moment.
        int keys = 1 + (pick(4) == 0 ? pick(12) : 0);
        for (int k = 0; k < keys; ++k) {
            burst.bytes += key();
        }
        bursts.push_back(burst);
    }
    return hostile::encode(static_cast<unsigned>(m_rng()), pick(64), bursts);
}

long RandomTyping::gap() {
    // Each value is a gap a burst header can say exactly; repeated entries are weights, so 0 comes
    // up three times in eleven.
    static const long gaps[] = {0, 0, 0, 1, 15, 15, 59, 60, 61, 150, 150};
    if (pick(6) == 0) {
        return 20L * pick(120);
    }
    return gaps[pick(static_cast<int>(std::size(gaps)))];
}

std::string RandomTyping::key() {
    static const char* gameKeys[] = {"2", "4", "4", "6", "6", "5", "8", "i", "d", "p",
                                     "v", "r", "g", "G", "I", "D", "P", "V", "R"};
    static const char* arrows[] = {"[A", "[B", "[C", "[D", "OA", "OB", "OC", "OD"};
    static const char* sequences[] = {
        "[H", "[F", "[1~", "[2~", "[3~", "[5~", "[6~", "OP", "[15~", "[24~", "[[A", "[[E", "[1;5A",
        "[1;2D", "[<0;10;5M", "[M !!", "[200~paste", "[201~", "[I", "[O", "[?1;2c", "O5A",
        "[99999999~", "[1;2;3;4;5;6;7m", "[", "O", "[12", "[[", "x", "\x7f",
        // Alt with a sequence, and old-style mouse reports of any bytes.
        "\x1b[D", "\x1bOA", "\x1b[1;3C", "[M#4q", "[M\xff\xe0\x1b", "\x1b[M !!"};
    // Out of 100: 55 game keys, 15 arrows, 15 other sequences, and 15 for a single byte, where 85
    // turns into a quit one time in twenty. That makes a deliberate quit about one key in 2000.
    int kind = pick(100);
    if (kind < 55) {
        return gameKeys[pick(static_cast<int>(std::size(gameKeys)))];
    }
    if (kind < 70) {
        return ESC + arrows[pick(static_cast<int>(std::size(arrows)))];
    }
    if (kind < 85) {
        return ESC + sequences[pick(static_cast<int>(std::size(sequences)))];
    }
    if (kind == 85 && pick(20) == 0) {
        static const char* quits[] = {"q", "Q", "\x1b"};
        return quits[pick(3)];
    }
    return anyByteButAQuit();
}

std::string RandomTyping::anyByteButAQuit() {
    for (;;) {
        char byte = static_cast<char>(pick(256));
        if (byte != 'q' && byte != 'Q' && byte != '\x1b') {
            // Built from a count and a character, so a zero byte still gives a string of length
            // one.
            return std::string(1, byte);
        }
    }
}

void WatchingPlayer::operator()(const GameBoard& board, ByteFedConsole& console) {
    if (m_piecesLeft == 0) {
        return;
    }
    if (board.m_state == Ready) {
        type(console, "g");
        return;
    }
    const Shape* falling = board.m_currentShape;
    // A piece is recognised by its address, so it is planned once. Waiting for the typed bytes to
    // be used up keeps the keys of two pieces from mixing.
    if (board.m_state != Running || falling == m_planned || falling == nullptr ||
        falling->m_centerY < board.m_boardYOrg + 3 || console.inputLeft()) {
        return;
    }
    m_planned = falling;
    --m_piecesLeft;
    Placement best = bestPlacement(board);
    // The turns go first because the chosen column was tested with the piece already turned; the
    // drop goes last because it ends the steering.
    std::vector<std::string> keys(best.turns, "5");
    int dx = best.column - falling->m_centerX;
    keys.insert(keys.end(), static_cast<std::size_t>(std::abs(dx)), dx < 0 ? "4" : "6");
    keys.push_back("2");
    for (const std::string& key : keys) {
        std::string bytes = key;
        if (m_typing.pick(4) == 0) {
            // Noise that changes nothing in the game: dropped bytes and sequences.
            bytes += m_typing.pick(2) == 0 ? m_typing.anyByteButAQuit() : ESC + "[1;5A";
        }
        type(console, bytes);
    }
}

void WatchingPlayer::type(ByteFedConsole& console, const std::string& bytes) {
    long at = std::max(console.now(), m_lastMs);
    // Rounded up to a multiple of 20 so the burst never lands before the console's time: with the
    // last burst at 100 and now 130, the gap is 40 and the time 140.
    long gap = (at - m_lastMs + 19) / 20 * 20;
    static const long extra[] = {0, 0, 1, 15, 59, 60, 61, 150};
    long more = extra[m_typing.pick(8)];
    // A sum such as 40 + 59 has no header of its own, so it is split in two bursts; when either
    // part is 0 the other can be said alone.
    if (gap == 0 || more == 0) {
        gap += more;
    } else {
        m_typed.push_back({gap, "0"});  // a dropped key, so both gaps can be said
        console.typeAt(m_lastMs + gap, "0");
        m_lastMs += gap;
        gap = more;
    }
    m_lastMs += gap;
    m_typed.push_back({gap, bytes});
    console.typeAt(m_lastMs, bytes);
}

WatchingPlayer::Placement WatchingPlayer::bestPlacement(const GameBoard& board) const {
    const Shape& s = *board.m_currentShape;
    const BlockArray& well = board.m_blockArray;
    int offsets[4][2];
    // A copy, since the search turns the offsets in place while the board's piece must stay as it
    // is.
    std::copy(&s.m_shapeOffsets[0][0], &s.m_shapeOffsets[0][0] + 8, &offsets[0][0]);
    Placement best;
    long bestValue = -1000000;
    for (int turns = 0; turns < 4; ++turns) {
        for (int column = well.m_xOrg; column < well.m_xOrg + well.m_width; ++column) {
            // Negative cells are free, zero and above are occupied. Leaving the well on any side
            // counts as blocked, which also ends the fall below at the floor.
            auto freeAt = [&](int x, int y) {
                for (auto& o : offsets) {
                    int c = x + o[0] - well.m_xOrg;
                    int r = y + o[1] - well.m_yOrg;
                    if (c < 0 || c >= well.m_width || r < 0 || r >= well.m_height ||
                        well.m_blocks[r * well.m_width + c] >= 0) {
                        return false;
                    }
                }
                return true;
            };
            if (!freeAt(column, s.m_centerY)) {
                continue;
            }
            int y = s.m_centerY;
            while (freeAt(column, y + 1)) {
                ++y;
            }
            long value = evaluate(well, offsets, column, y);
            // Strictly greater, so a tie keeps the fewer turns, then the column further left.
            if (value > bestValue) {
                bestValue = value;
                best = {turns, column};
            }
        }
        // A quarter turn: (1,0) becomes (0,-1), then (-1,0), then (0,1). It has to match what one
        // "5" does in the game, because the loop count is typed as that many keys.
        for (auto& o : offsets) {
            int x = o[0];
            o[0] = o[1];
            o[1] = -x;
        }
    }
    return best;
}

// Expects a position that fits, as the caller has checked; the cell indexes are not tested here.
long WatchingPlayer::evaluate(const BlockArray& well, int offsets[4][2], int x, int y) {
    std::vector<int> cells(well.m_blocks, well.m_blocks + well.m_width * well.m_height);
    int lowest = 0;
    for (int i = 0; i < 4; ++i) {
        int r = y + offsets[i][1] - well.m_yOrg;
        cells[r * well.m_width + x + offsets[i][0] - well.m_xOrg] = 0;
        lowest += r;
    }
    int full = 0;
    int holes = 0;
    for (int r = 0; r < well.m_height; ++r) {
        bool isFull = true;
        for (int c = 0; c < well.m_width; ++c) {
            isFull = isFull && cells[r * well.m_width + c] >= 0;
        }
        full += isFull ? 1 : 0;
    }
    for (int c = 0; c < well.m_width; ++c) {
        bool covered = false;
        for (int r = 0; r < well.m_height; ++r) {
            bool occupied = cells[r * well.m_width + c] >= 0;
            // A hole is an empty cell with an occupied one somewhere above it in its column. Full
            // rows are still in place when holes are counted.
            holes += covered && !occupied ? 1 : 0;
            covered = covered || occupied;
        }
    }
    // One full row, two holes and cells in rows 18, 18, 18 and 19 give 1000 - 120 + 146 = 1026. A
    // hole costs more than landing seven rows lower gains (4 x 7 x 2 = 56).
    return full * 1000L - holes * 60L + lowest * 2L;
}

std::vector<unsigned char> watchedGame(unsigned seed, int pieces, unsigned second, int quiet) {
    WatchingPlayer player(seed, pieces);
    Hooks hooks;
    // By reference, because std::function would copy the player and the recorded bursts would stay
    // in the copy.
    hooks.typist = std::ref(player);
    play(encode(second, quiet, {}), hooks);
    return encode(second, quiet, player.typed());
}

}  // namespace hostile
