// Writes the keyboard fuzzer's starting points into its corpus: three games of the player
// who watches the well (rows filled and removed, the well packed down again and again) and
// three random games, as hostile_game.h's input format has them. The fuzzer grows the corpus
// from them, and the unit tests replay every file of it.
//
//   build/tests/corpus_seeds DIR      writes DIR/watched-game-11.bin ... random-game-103.bin
//
// Run it on tests/fuzz/corpus after a change to the players (tests/support/
// hostile_players.h) or to the input format; the same build writes the same bytes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hostile_game.h"
#include "hostile_players.h"

namespace {

bool write(const std::string& path, const std::vector<unsigned char>& input) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR   (the fuzzer's corpus: tests/fuzz/corpus)\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool written = true;
    for (unsigned seed : {11u, 12u, 13u}) {
        written = written && write(dir + "/watched-game-" + std::to_string(seed) + ".bin",
                                   hostile::watchedGame(seed, 40 * static_cast<int>(seed - 10),
                                                        1700000000 + seed, 20));
    }
    for (unsigned seed : {101u, 102u, 103u}) {
        written = written && write(dir + "/random-game-" + std::to_string(seed) + ".bin",
                                   hostile::RandomTyping(seed).game());
    }
    if (!written) {
        std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
