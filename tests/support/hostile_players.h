// The players of the hostile games (hostile_game.h): a random typist, and a player who
// watches the well and fills rows. The unit tests play their games, and the fuzzer's seed
// writer (tests/fuzz/corpus_seeds.cpp) keeps some of them as starting points.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "Gamebrd.h"
#include "byte_fed_console.h"
#include "hostile_game.h"

namespace hostile {

// A random game as the player, a cat on the keyboard and a confused terminal would type
// it: mostly game keys, with every kind of escape sequence, whole, broken off or cut by
// the Escape timeout, and any byte at all, at gaps around the pass lengths and the
// timeout. A quit (q, Q, a lone Escape) is rare, so that games go on long enough to be
// lost.
class RandomTyping {
public:
    explicit RandomTyping(unsigned seed) : m_rng(seed) {}

    // A whole game's input.
    std::vector<unsigned char> game();

    // 0 to n - 1.
    int pick(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }
    long gap();
    std::string key();
    std::string anyByteButAQuit();

private:
    std::mt19937 m_rng;
};

// A player who watches the well: for every new piece, once it has fallen two rows, it
// picks the placement that fills rows best and types the turns, the moves and the drop,
// with random bytes, escape sequences and pauses typed in between. Everything it types is
// recorded as bursts at gaps the input format can say, so its game can be kept as a
// fuzzer input. It is a Typist (hostile_game.h): pass it with std::ref.
class WatchingPlayer {
public:
    WatchingPlayer(unsigned seed, int pieces) : m_typing(seed), m_piecesLeft(pieces) {}

    void operator()(const GameBoard& board, testconsole::ByteFedConsole& console);

    const std::vector<Burst>& typed() const { return m_typed; }

private:
    struct Placement {
        int turns = 0;
        int column = 0;
    };

    // Types at the console's time or later, at a gap from the previous burst that the
    // input format says exactly (a multiple of 20 ms), and sometimes a little later.
    void type(testconsole::ByteFedConsole& console, const std::string& bytes);
    Placement bestPlacement(const GameBoard& board) const;
    // Full rows first, then few holes, then low.
    static long evaluate(const BlockArray& well, int offsets[4][2], int x, int y);

    RandomTyping m_typing;
    int m_piecesLeft;
    const Shape* m_planned = nullptr;
    long m_lastMs = 0;
    std::vector<Burst> m_typed;
};

// The input of a watched game: the player's game of that many pieces from that calendar
// second, with the quiet at its end as encode() takes it.
std::vector<unsigned char> watchedGame(unsigned seed, int pieces, unsigned second, int quiet);

}  // namespace hostile
