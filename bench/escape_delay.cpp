// How the keyboard fares on the real game in a pseudo-terminal of its own: how long a lone
// Escape takes to end the game, and whether an arrow whose bytes are written apart is
// still the arrow. Prints a table; never run by the tests.
//
//   blockfall_escape_bench [--game PATH] [--runs N]
//
// Escape: a new game each run, in Ready or Running, the Escape written at a random moment
// of a pass; the delay is from the write to the game's end (its terminal closes).
// Arrows apart: the left arrow as ESC, "[" and "D" in three writes with a gap between,
// at a random moment, in Ready, Running and Paused; it counts as kept when the game is
// still on and has moved the piece (Running) or left the speed alone (Ready, Paused).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "game_layout.h"
#include "game_pty.h"

#ifndef BLOCKFALL_BENCH_GAME
#define BLOCKFALL_BENCH_GAME "blockfall"
#endif

namespace bench {

namespace {

using namespace layout;
using pty::GameInPty;
using pty::kMs;
using pty::now;
using pty::sleepUntil;
using term::Screen;

const std::string ESC = "\x1b";

// A new game in the bench's terminal, its board shown.
std::unique_ptr<GameInPty> newGame(const std::string& program) {
    auto game = std::make_unique<GameInPty>(GameInPty::game(program));
    if (!game->awaitStart(3000 * kMs)) {
        throw std::runtime_error("the game showed no board");
    }
    return game;
}

// Keys sent; the game must show what they do.
void key(GameInPty& game, const std::string& bytes,
         const std::function<bool(const Screen&)>& shown) {
    if (!game.key(bytes, shown, 3000 * kMs)) {
        throw std::runtime_error("the game did not take " + bytes);
    }
}

struct Summary {
    double min = 0;
    double median = 0;
    double max = 0;
};

Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// Milliseconds from writing a lone Escape to the game's end, one game per run.
std::vector<double> escapeDelays(const std::string& program, bool running, int runs,
                                 std::mt19937& random) {
    std::uniform_int_distribution<int> phaseUs(0, 150000);
    std::vector<double> delays;
    for (int run = 0; run < runs; ++run) {
        std::unique_ptr<GameInPty> started = newGame(program);
        GameInPty& game = *started;
        if (running) {
            key(game, "g", showsRunning);
        }
        game.pumpFor(phaseUs(random) * 1000LL);
        std::int64_t written = now();
        game.send(ESC);
        game.pumpUntil(written + 3000 * kMs, [&] { return game.closed(); });
        if (!game.closed()) {
            throw std::runtime_error("the game did not end after Escape");
        }
        delays.push_back(static_cast<double>(now() - written) / kMs);
        game.waitForExit(1000 * kMs);
    }
    return delays;
}

// How many of `runs` left arrows written as ESC, "[", "D" gapMs apart the game took as
// the arrow, in one game in the given state.
int arrowsKept(const std::string& program, const std::string& state, int gapMs, int runs,
               std::mt19937& random) {
    std::uniform_int_distribution<int> phaseUs(0, 150000);
    std::unique_ptr<GameInPty> started = newGame(program);
    GameInPty& game = *started;
    if (state != "Ready") {
        key(game, "g", showsRunning);
    }
    if (state == "Paused") {
        key(game, "p", showsPaused);
    }
    int kept = 0;
    for (int run = 0; run < runs; ++run) {
        game.pumpFor(phaseUs(random) * 1000LL);
        std::vector<int> columns = letterColumns(game.picture());
        int speed = shownSpeed(game.picture());
        std::int64_t start = now();
        const char* pieces[] = {"\x1b", "[", "D"};
        for (int i = 0; i < 3; ++i) {
            sleepUntil(start + static_cast<std::int64_t>(i) * gapMs * kMs);
            game.send(pieces[i]);
        }
        bool ok;
        if (state == "Running") {
            // Left, then back with "6" for the next run.
            std::vector<int> left = columns;
            for (int& c : left) {
                c -= 1;
            }
            ok = game.waitUntilShown([&](const Screen& p) { return letterColumns(p) == left; },
                                     3000 * kMs);
            if (ok) {
                key(game, "6", [&](const Screen& p) { return letterColumns(p) == columns; });
            }
        } else {
            // The arrow is ignored; a speed step after it shows it was read, and was no "D".
            game.send("i");
            ok = game.waitUntilShown([&](const Screen& p) { return shownSpeed(p) == speed + 1; },
                                     3000 * kMs);
            if (ok) {
                key(game, "d", [&](const Screen& p) { return shownSpeed(p) == speed; });
            }
        }
        if (!ok || game.closed()) {
            // The game ended, or took something else: a new one for the next runs.
            return kept + arrowsKept(program, state, gapMs, runs - run - 1, random);
        }
        ++kept;
    }
    game.send("q");
    game.waitForExit(3000 * kMs);
    return kept;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    std::string program = BLOCKFALL_BENCH_GAME;
    int runs = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--game") {
            program = argv[i + 1];
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr, "usage: %s [--game PATH] [--runs N]\n", argv[0]);
            return 2;
        }
    }
    try {
        std::mt19937 random(20240917);
        std::printf("Escape to the game's end, %d runs each (ms):\n", runs);
        for (bool running : {true, false}) {
            bench::Summary s =
                bench::summarise(bench::escapeDelays(program, running, runs, random));
            std::printf("  %-8s min %6.1f  median %6.1f  max %6.1f\n",
                        running ? "Running" : "Ready", s.min, s.median, s.max);
        }
        std::printf("Left arrow written as ESC, [, D apart, kept as the arrow (of %d):\n", runs);
        for (const char* state : {"Ready", "Running", "Paused"}) {
            std::printf("  %-8s", state);
            for (int gapMs : {1, 10, 40}) {
                int kept = bench::arrowsKept(program, state, gapMs, runs, random);
                std::printf("  %2d ms: %3d", gapMs, kept);
            }
            std::printf("\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "blockfall_escape_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
