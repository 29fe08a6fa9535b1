// The bench's measurements of the real game, each run in a pseudo-terminal of its own, and
// what each found. A measurement throws std::runtime_error when it cannot be made.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game_pty.h"
#include "ncurses_replay.h"
#include "report.h"
#include "steps.h"
#include "terminal.h"
#include "terminal_types.h"

namespace bench {

// The game in a pseudo-terminal of its own (tests/support/game_pty.h).
using pty::GameInPty;
using pty::kColumns;
using pty::kMs;
using pty::kRows;
using pty::kTerm;
using pty::now;
using pty::Render;

struct Config {
    std::string game;
    std::string preload;    // the library that fixes the game's calendar time
    std::string bareLoop;   // the console's pace without the game
    std::string plainLoop;  // the same pace with no console at all
    std::string out;
    bool quick = false;
    double cpuSeconds = 60;
    int gravityIntervals = 20;
    double gravitySeconds = 15;
    int latencyKeys = 300;
    int startupRuns = 20;
    int burstKeys = 10000;
    std::string only;  // only the measurements whose name has this in it
};

// The game's own numbers: a pass sleeps 15 ms while Running, and gravity waits
// 150 / speed + 1 passes.
constexpr double kPassMs = 15.0;
inline int passesPerStep(int speed) {
    return 150 / speed + 1;
}
constexpr std::array<int, 3> kGravitySpeeds = {1, 3, 10};

// The static build's bytes against config.game's on every terminal type: 0 where they are
// the same on all (static_bytes.cpp).
int compareStaticBytes(const Config& config, const std::string& staticGame,
                       const std::string& staticDealing);

double mean(const std::vector<double>& values);
// Nearest rank; NaN for no values.
double percentile(std::vector<double> values, double p);

struct StartupResult {
    std::string error;  // why it could not be measured
    std::vector<double> ms;
    long maxRssKiB = 0;

    double medianMs() const { return percentile(ms, 50); }
    double maxMs() const { return percentile(ms, 100); }
    void json(JsonObject& out) const;
};

struct IdleResult {
    std::string error;
    std::uint64_t readyBytes = 0;
    std::uint64_t pausedBytes = 0;
    double seconds = 1.0;
    long maxRssKiB = 0;

    void json(JsonObject& out) const;
};

struct GravityResult {
    GravityResult() = default;
    // At a speed: what a step waits is known before anything is measured.
    explicit GravityResult(int speed) : passes(passesPerStep(speed)) {}

    std::string error;
    int passes = 0;
    std::vector<double> periodsMs;  // between consecutive one-row steps of one piece
    double workPerPassMs = NAN;     // CPU time of the game per pass
    long maxRssKiB = 0;

    double nominalMs() const { return passes * kPassMs; }
    double expectedMs() const { return passes * (kPassMs + workPerPassMs); }
    double periodMs() const { return mean(periodsMs); }
    double deviationPercent() const { return (periodMs() / expectedMs() - 1.0) * 100.0; }
    // What is left of a pass beyond its sleep and its work: how late the sleep ended.
    double overrunPerPassMs() const { return periodMs() / passes - kPassMs - workPerPassMs; }
    void json(JsonObject& out) const;
};

struct LatencyResult {
    std::string error;
    std::vector<double> ms;
    int lost = 0;
    long maxRssKiB = 0;

    double p50Ms() const { return percentile(ms, 50); }
    double p99Ms() const { return percentile(ms, 99); }
    double maxMs() const { return percentile(ms, 100); }
    void json(JsonObject& out) const;
};

// The process whose CPU time is taken: the game waiting for g, the game Running, the bare
// loop of the game's pace on the console, or the plain one without it.
enum class CpuRun { Ready, Running, BareLoop, PlainLoop };

struct CpuResult {
    std::string error;
    double seconds = 0;
    double cpuMs = 0;
    long maxRssKiB = 0;

    double percent() const { return error.empty() ? cpuMs / (seconds * 1000.0) * 100.0 : NAN; }
    void json(JsonObject& out) const;
};

// The window sizes a burst of keys is sent in.
struct WindowSize {
    int columns;
    int rows;
};
constexpr std::array<WindowSize, 2> kBurstWindows = {{{80, 24}, {300, 100}}};

// A burst of keys typed at once while the game runs, every other one a command: the game
// carries out one a pass, so the burst and the p after it take a pass each at the least.
struct BurstResult {
    BurstResult() = default;
    BurstResult(WindowSize window, int keys) : window(window), keys(keys) {}

    std::string error;
    WindowSize window{0, 0};
    int keys = 0;
    double ms = NAN;          // from the write to the render that shows the pause
    double cpuMs = NAN;       // the game's CPU time meanwhile
    std::size_t renders = 0;  // meanwhile
    long maxRssKiB = 0;

    int passes() const { return keys / 2 + 1; }  // the commands and the p
    double floorMs() const { return passes() * kPassMs; }
    double overFloorPercent() const { return (ms / floorMs() - 1.0) * 100.0; }
    double cpuPerRenderUs() const { return renders == 0 ? NAN : cpuMs * 1000.0 / renders; }
    std::string name() const {
        return std::to_string(window.columns) + "x" + std::to_string(window.rows);
    }
    void json(JsonObject& out) const;
};

// A whole game played from a fixed seed, its renders, and the same screens through ncurses.
struct PlayedGame {
    std::string error;
    std::string seedTime;  // the calendar time it was dealt from
    int pieces = 0;
    bool lost = false;  // ended by a lost game rather than by q
    std::uint64_t bytes = 0;
    BytesByStep bytesByStep;
    std::vector<std::string> renderBytes;  // each render's, as counted
    std::vector<term::Screen> screens;     // after each render
    std::vector<int> scores;               // the score each time the panel showed a new one
    ReplayResult ncurses;
    // The same screens drawn for each of kTerminalTypes, by our renderer and by ncurses.
    std::vector<TypeReplay> types;
    long maxRssKiB = 0;
    std::vector<std::string> notUnderstood;  // by the terminal in memory

    std::size_t renders() const { return screens.size(); }
    // The last score shown; 0 while none was.
    int score() const { return scores.empty() ? 0 : scores.back(); }
    double average(Step step) const;
    std::size_t count(Step step) const;
    double bytesPerSidewaysMove() const;
    // Ours over ncurses's; NaN without a replay.
    double overNcurses() const;
    void json(JsonObject& out) const;
};

// Everything one run of the bench found.
struct Results {
    Results();

    StartupResult startup;
    IdleResult idle;
    std::array<GravityResult, kGravitySpeeds.size()> gravity;  // in the order of the speeds
    LatencyResult latency;
    CpuResult cpuReady;
    CpuResult cpuRunning;
    CpuResult cpuBareLoop;
    CpuResult cpuPlainLoop;
    std::array<BurstResult, kBurstWindows.size()> bursts;  // in the order of the windows
    PlayedGame scripted;
    PlayedGame rowRemoving;

    // The game's CPU while Running over the bare loop's, and over the plain loop's.
    double runningOverBareLoop() const { return cpuRunning.percent() / cpuBareLoop.percent(); }
    double runningOverPlainLoop() const { return cpuRunning.percent() / cpuPlainLoop.percent(); }
    // The CPU per render in the largest window over that in the smallest.
    double cpuPerRenderGrowth() const {
        return bursts.back().cpuPerRenderUs() / bursts.front().cpuPerRenderUs();
    }
    // The largest peak memory of all the game's runs without the preload library.
    long maxRssKiB() const;
    // The figures' details, under the keys other tools read.
    JsonObject json(const Config& config) const;
};

// The time from exec to the first complete picture, over several starts.
StartupResult measureStartup(const Config& config);
// What the game writes in a second with nothing changing, in Ready and in Paused.
IdleResult measureIdle(const Config& config);
// The time between gravity steps of one piece at a speed.
GravityResult measureGravity(const Config& config, int speed);
// From a key written to the terminal to the first read of the render that shows its move.
LatencyResult measureLatency(const Config& config);
// The CPU time one process takes over the configured time.
CpuResult measureCpu(const Config& config, CpuRun run);
// A burst of keys worked off in a window of that size.
// The burst in window kBurstWindows[which], beside the other windows' bursts.
BurstResult measureBurst(const Config& config, std::size_t which);
// A whole game with pieces placed where the well is lowest, preview, pause and speed changes.
PlayedGame playScriptedGame(const Config& config);
// A game of straight bars placed so that they fill and remove rows.
PlayedGame playRowRemovingGame(const Config& config);
// The game's screens through ncurses, and drawn for every terminal type by our renderer,
// ncurses and S-Lang, after every other measurement has ended: the replay sets the bench's
// own locale and starts processes.
void replayThroughLibraries(PlayedGame& game);

}  // namespace bench
