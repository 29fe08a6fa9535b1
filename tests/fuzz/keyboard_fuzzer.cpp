// libFuzzer target: every input is a whole game played from hostile keyboard bytes at
// hostile times (the format is in hostile_game.h). A broken rule of the game aborts with
// the pass, the rule and the screen, so libFuzzer keeps the input; put it into
// tests/fuzz/corpus/ and the unit tests replay it from then on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hostile_game.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> input(data, data + size);
    hostile::Outcome outcome = hostile::play(input);
    if (!outcome.failure.empty()) {
        std::fprintf(stderr, "blockfall broke a rule of the game:\n%s\n", outcome.failure.c_str());
        std::abort();
    }
    return 0;
}
