// The static build's bytes against the glibc build's, on every terminal type of the bench:
// the static game reads the machine's terminfo entries itself (it can't use the system's
// terminal library), so on each type it must send what the build linked with the library
// sends, byte for byte.
//
//   blockfall_bench --static-bytes STATIC_GAME STATIC_DEALING   (the glibc game: --game)
//
// Both games are dealt the same pieces (their calendar time fixed, by the preload library
// and by fixed_time_exec, at a second found with each one's own C library's generator) and
// played alike, each in a pseudo-terminal of its own of 80 x 25 under the type: the start
// with the preview and the speed changed, then moves, turns and drops, each key sent
// between a resume and a pause in one write. A pass's work is then the same in both
// however the two are timed (a resumed game reads the key in the pass after the resume and
// the pause in the pass after that: two gravity ticks a key), so their pictures, and the
// bytes that draw them, must be the same. Prints a row per type; fails if any differs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixed_time.h"
#include "measurements.h"
#include "terminal_types.h"

namespace bench {

namespace {

// The pieces both games are dealt: every piece that comes in, and the one shown after.
const std::initializer_list<int> kPieces = {0, 3, 1, 5, 2, 4, 0};

// Every byte the game sent on the type, played as the comment above says.
std::string play(const std::string& type, const std::string& program,
                 const std::vector<std::string>& arguments, const std::vector<std::string>& env) {
    GameInPty::Options options;
    options.command = {program};
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    options.columns = 80;
    options.rows = 25;
    options.environment = {"TERM=" + type, "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    options.environment.insert(options.environment.end(), env.begin(), env.end());
    GameInPty game(options);
    auto settled = [&game] { game.settle(400 * kMs, 5000 * kMs); };
    settled();
    // Ready: the preview on, the speed to 10, then started and paused at once.
    for (const char* keys : {"v", "i", "i", "i", "i", "i", "i", "i", "gp"}) {
        game.send(keys);
        settled();
    }
    // Paused: each key between a resume and a pause.
    const std::vector<std::string> moves = {
        "4", "4", "5", "\x1b[D", "2", "6", "6", "8", "\x1b[C", "5", "2",      "4", "\x1b[A", "2",
        "6", "5", "5", "6",      "2", "4", "4", "4", "8",      "2", "\x1b[B", "v", "d"};
    for (const std::string& key : moves) {
        game.send("p" + key + "p");
        settled();
    }
    game.send("q");
    game.waitForExit(5000 * kMs);
    std::string bytes;
    for (const Render& render : game.renders()) {
        bytes += render.bytes;
    }
    return bytes;
}

}  // namespace

int compareStaticBytes(const Config& config, const std::string& staticGame,
                       const std::string& staticDealing) {
    const std::string glibcSeconds = std::to_string(testclock::timeDealing(kPieces));
    const std::string staticSeconds =
        std::to_string(testclock::timeDealingBy(staticDealing, kPieces));
    std::printf("The static build against this one, the same game on each terminal type:\n\n");
    std::printf("| terminal | glibc build, bytes | static build, bytes | the same |\n");
    std::printf("|---|---|---|---|\n");
    bool allSame = true;
    for (const std::string type : kTerminalTypes) {
        const std::string glibc =
            play(type, config.game, {},
                 {"LD_PRELOAD=" + config.preload, "BLOCKFALL_FIXED_TIME=" + glibcSeconds});
        const std::string statik =
            play(type, BLOCKFALL_BENCH_FIXED_TIME_EXEC, {staticSeconds, staticGame}, {});
        std::string same = glibc == statik ? "yes" : "NO";
        if (glibc != statik) {
            std::size_t at = 0;
            while (at < glibc.size() && at < statik.size() && glibc[at] == statik[at]) {
                ++at;
            }
            same += " (first difference at byte " + std::to_string(at) + ")";
            allSame = false;
        }
        std::printf("| %s | %zu | %zu | %s |\n", type.c_str(), glibc.size(), statik.size(),
                    same.c_str());
    }
    std::printf("\n%s\n", allSame ? "the same bytes on every type: met"
                                  : "NOT the same bytes on every type: not met");
    return allSame ? 0 : 1;
}

}  // namespace bench
