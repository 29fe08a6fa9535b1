// The first calendar second, counting from 1, at which this C library's generator, seeded
// with it as the game seeds its own (srand of the time), deals the given piece types
// first: what the end-to-end tests and the benchmarks fix the game's time at for a known
// game. Built with the game's C library, wherever the game is built (each C library has
// its own generator: a statically linked game's is not the tests').
//
//   dealing TYPE...      (each 0 to 5, as the game numbers its six shapes)
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    std::vector<int> types;
    for (int i = 1; i < argc; ++i) {
        types.push_back(std::atoi(argv[i]));
    }
    for (unsigned long seconds = 1; seconds < 0xFFFFFFFFul; ++seconds) {
        std::srand(static_cast<unsigned>(seconds));
        bool deals = true;
        for (int type : types) {
            if (std::rand() % 6 != type) {
                deals = false;
                break;
            }
        }
        if (deals) {
            std::printf("%lu\n", seconds);
            return 0;
        }
    }
    return 1;
}
