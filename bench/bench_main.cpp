// blockfall's benchmarks: the real game in a pseudo-terminal of its own, measured from the
// outside. Prints one table and writes the same figures as JSON.
//
//   blockfall_bench [--game PATH] [--preload PATH] [--bare-loop PATH] [--plain-loop PATH]
//                   [--out DIR]
//   blockfall_bench --figures     what each figure is, without measuring
//   blockfall_bench --only TEXT   only the measurements whose name has TEXT in it (the
//                                 others' figures say they were not run)
//   blockfall_bench --static-bytes STATIC_GAME STATIC_DEALING
//                                 the static build's bytes against the game's on every
//                                 terminal type, the same game played on both
//   blockfall_bench --terminal-types
//                                 the figures of the games' bytes on every terminal type,
//                                 from the renders the last run kept in DIR: nothing is
//                                 played again (for work on the renderer); each type's
//                                 renders, ours, ncurses's and S-Lang's, are written
//                                 beside them
//
// BENCH_QUICK=1 shortens the long measurements (CPU, gravity, latency) for a quick look;
// the figures are then rougher and the JSON says so.
//
// Each figure is one row of figures() below; each measurement one entry of measurements().
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game_layout.h"
#include "measurements.h"
#include "report.h"

#ifndef BLOCKFALL_BENCH_GAME
#define BLOCKFALL_BENCH_GAME "blockfall"
#endif
#ifndef BLOCKFALL_BENCH_PRELOAD
#define BLOCKFALL_BENCH_PRELOAD ""
#endif
#ifndef BLOCKFALL_BENCH_BARE_LOOP
#define BLOCKFALL_BENCH_BARE_LOOP ""
#endif
#ifndef BLOCKFALL_BENCH_PLAIN_LOOP
#define BLOCKFALL_BENCH_PLAIN_LOOP ""
#endif
#ifndef BLOCKFALL_BENCH_OUT
#define BLOCKFALL_BENCH_OUT "bench"
#endif

namespace bench {

namespace {

// ---------------------------------------------------------------------------------------
// The figures.

// One figure: what it measures, how, its target ("none" when it has none), where its
// number stands in results.json, and what a run's results come to against the target.
struct Figure {
    std::string name;
    std::string how;
    std::string target;
    std::string key;
    std::function<Reading(const Results&)> read;
};

std::string signedFixed(double value, int decimals) {
    return (value >= 0 ? "+" : "") + fixed(value, decimals);
}

// A target's number as the table prints it: 1, 0.2, 24.
std::string plain(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The targets. Each is one value, which gives both the target the table prints and the
// check of what was measured against it.
constexpr double kGravityPercent = 1;    // a gravity period off what it should be, at most
constexpr std::uint64_t kIdleBytes = 0;  // written in 1 s with nothing changing
constexpr double kStepBytes = 40;        // a one-row gravity step, a sideways move
// Our bytes against ncurses's, on every terminal type.
constexpr double kOursOverNcurses = 0.55;
// Our bytes of both games together on the bench's own terminal.
constexpr std::uint64_t kBothGamesBytes = 5550;
constexpr double kReadyCpuPercent = 0.2;    // of a core
constexpr double kRunningCpuPercent = 0.5;  // of a core
constexpr double kRunningOverPlainLoop = 1.2;
constexpr double kBurstPercent = 1;          // over the burst's floor
constexpr double kRenderGrowthPercent = 10;  // CPU per render, the large window over the small
constexpr double kLatencyP50Ms = 24;
constexpr double kLatencyP99Ms = 31;
constexpr double kStartupMs = 20;  // the slowest start
constexpr double kPeakMiB = 4;

Figure gravityPeriod(std::size_t index) {
    const std::string speed = std::to_string(kGravitySpeeds[index]);
    return {
        "gravity period, speed " + speed,
        "the mean time between one piece's one-row steps (the first read of each step's "
        "render) over at least 20 steps and some 15 s, against the passes a step waits x (15 ms + "
        "the game's CPU time per pass over those steps)",
        "within " + plain(kGravityPercent) + " % of expected",
        "gravity.speed_" + speed + ".deviation_percent", [index](const Results& r) {
            const GravityResult& g = r.gravity[index];
            if (!g.error.empty()) {
                return notMeasured(g.error);
            }
            return against(std::fabs(g.deviationPercent()) <= kGravityPercent,
                           fixed(g.periodMs(), 1) + " ms over " +
                               std::to_string(g.periodsMs.size()) + " steps; expected " +
                               fixed(g.expectedMs(), 1) + " = " + std::to_string(g.passes) +
                               " x (15 + " + fixed(g.workPerPassMs, 3) + " ms work); " +
                               signedFixed(g.deviationPercent(), 2) + " %, the sleep ending " +
                               fixed(g.overrunPerPassMs(), 3) + " ms late a pass");
        }};
}

Reading bytesPerStep(const PlayedGame& game, double bytes, std::size_t count) {
    if (!game.error.empty()) {
        return notMeasured(game.error);
    }
    return against(bytes <= kStepBytes,
                   fixed(bytes, 1) + " (mean of " + std::to_string(count) + ")");
}

// "3 of 138 screens not read back as their pictures".
std::string notReadBack(const ReplayResult& replay) {
    return std::to_string(replay.screens - replay.screensVerified) + " of " +
           std::to_string(replay.screens) + " screens not read back as their pictures";
}

// Ours against ncurses for the same screens; without ncurses the bench still succeeds.
Reading oursOverNcurses(const PlayedGame& game, const std::string& about) {
    if (!game.error.empty()) {
        return notMeasured(game.error);
    }
    if (!game.ncurses.made()) {
        Reading reading =
            notMeasured((game.ncurses.error.empty() ? "no ncurses" : game.ncurses.error) +
                        "; ours " + std::to_string(game.bytes) + " bytes");
        reading.required = false;
        return reading;
    }
    double ratio = game.overNcurses();
    return against(
        ratio <= kOursOverNcurses && game.ncurses.verified(),
        std::to_string(game.bytes) + " / " + std::to_string(game.ncurses.bytes) + " = " +
            fixed(ratio, 3) + " (" + std::to_string(game.renders()) + " screens" +
            (game.pieces > 0 ? ", " + std::to_string(game.pieces) + " pieces" : std::string()) +
            about + (game.ncurses.verified() ? std::string() : "; " + notReadBack(game.ncurses)) +
            ")");
}

Reading cpuShare(const CpuResult& c, double target) {
    if (!c.error.empty()) {
        return notMeasured(c.error);
    }
    std::string measured = fixed(c.percent(), 3) + " % (" + fixed(c.cpuMs, 1) + " ms in " +
                           fixed(c.seconds, 0) + " s)";
    return std::isnan(target) ? withoutTarget(measured) : against(c.percent() <= target, measured);
}

const TypeReplay* replayFor(const PlayedGame& game, const std::string& type) {
    for (const TypeReplay& replay : game.types) {
        if (replay.type == type) {
            return &replay;
        }
    }
    return nullptr;
}

// Both games drawn for one terminal type, ours against ncurses's, and the bytes of a
// gravity step and a sideways move in the scripted one.
Figure terminalType(const std::string& type) {
    return {"bytes on " + type + ", ours / ncurses (scripted game; row-removing game)",
            "the pictures of both games, rendered again one render each by the console's "
            "renderer for the type's terminfo entry and read back through the strict terminal in "
            "memory, against ncursesw drawing the same pictures for the type, every screen of it "
            "read back as its picture; then S-Lang's bytes for the same pictures, and the mean "
            "bytes of a one-row gravity step and of a sideways move",
            "<= " + fixed(kOursOverNcurses, 2) + " for both",
            "terminal_types." + type + ".most_ours_over_ncurses", [type](const Results& r) {
                std::string measured;
                bool met = true;
                bool ncursesMissing = false;
                for (const PlayedGame* game : {&r.scripted, &r.rowRemoving}) {
                    const TypeReplay* replay = replayFor(*game, type);
                    if (!game->error.empty() || replay == nullptr) {
                        return notMeasured(game->error.empty() ? "not drawn" : game->error);
                    }
                    if (!replay->error.empty()) {
                        return notMeasured(replay->error);
                    }
                    measured += measured.empty() ? "" : "; ";
                    measured += std::to_string(replay->bytes);
                    if (replay->ncurses.made()) {
                        measured += " / " + std::to_string(replay->ncurses.bytes) + " = " +
                                    fixed(replay->overNcurses(), 3);
                        met = met && replay->overNcurses() <= kOursOverNcurses;
                        // A ratio against screens ncurses did not draw right says nothing.
                        if (!replay->ncurses.verified()) {
                            met = false;
                            measured += " (" + notReadBack(replay->ncurses) + ")";
                        }
                    } else {
                        ncursesMissing = true;
                    }
                    const std::size_t differ = replay->renders.size() - replay->picturesVerified;
                    if (differ > 0 || replay->faults > 0) {
                        met = false;
                        measured += " (" + std::to_string(differ) + " pictures differ, " +
                                    std::to_string(replay->faults) +
                                    " faults: " + replay->firstFault + ")";
                    }
                }
                const TypeReplay* scripted = replayFor(r.scripted, type);
                const TypeReplay* rowRemoving = replayFor(r.rowRemoving, type);
                if (scripted->slang.made() && rowRemoving->slang.made()) {
                    measured += "; S-Lang " + std::to_string(scripted->slang.bytes) + ", " +
                                std::to_string(rowRemoving->slang.bytes);
                }
                measured += "; step " + fixed(scripted->average(Step::Down), 1) + ", move " +
                            fixed(scripted->bytesPerSidewaysMove(), 1);
                if (ncursesMissing) {
                    Reading reading = notMeasured("no ncurses; ours " + measured);
                    reading.required = false;
                    return reading;
                }
                return against(met, measured);
            }};
}

// Both games on the bench's own terminal: the game's bytes, all told.
Figure bothGames() {
    return {
        std::string("bytes for both games together on ") + kTerm + ", ours",
        "all the bytes the game sent in the scripted game and in the row-removing game, "
        "beside what ncursesw and S-Lang send for the same pictures",
        "<= " + std::to_string(kBothGamesBytes), "both_games.bytes", [](const Results& r) {
            for (const PlayedGame* game : {&r.scripted, &r.rowRemoving}) {
                if (!game->error.empty()) {
                    return notMeasured(game->error);
                }
            }
            const std::uint64_t bytes = r.scripted.bytes + r.rowRemoving.bytes;
            std::string measured = std::to_string(r.scripted.bytes) + " + " +
                                   std::to_string(r.rowRemoving.bytes) + " = " +
                                   std::to_string(bytes);
            // What the libraries send for the same pictures, where they were drawn.
            std::string libraries;
            const TypeReplay* scripted = replayFor(r.scripted, kTerm);
            const TypeReplay* rowRemoving = replayFor(r.rowRemoving, kTerm);
            for (const auto& [name, library] : {std::pair<const char*, ReplayResult TypeReplay::*>{
                                                    "ncurses", &TypeReplay::ncurses},
                                                {"S-Lang", &TypeReplay::slang}}) {
                if (scripted != nullptr && rowRemoving != nullptr && (scripted->*library).made() &&
                    (rowRemoving->*library).made()) {
                    libraries +=
                        (libraries.empty() ? "" : ", ") + std::string(name) + " " +
                        std::to_string((scripted->*library).bytes + (rowRemoving->*library).bytes);
                }
            }
            if (!libraries.empty()) {
                measured += " (" + libraries + ")";
            }
            return against(bytes <= kBothGamesBytes, measured);
        }};
}

// S-Lang's screen manager, the second library, against ncurses on the bench's own terminal;
// and whether it drew every picture right on every type.
Figure slangRow() {
    return {std::string("bytes on ") + kTerm +
                " drawn by S-Lang's screen manager, S-Lang / ncurses (scripted game; row-removing "
                "game; both)",
            "the pictures of both games drawn by S-Lang (SLsmg, one SLsmg_refresh each, in a "
            "process of its own for each type, its set-up not counted) as ncursesw draws them, "
            "every update read back through the terminal in memory, on every type; against "
            "ncursesw's bytes for the same pictures (S-Lang's bytes on the other types stand in "
            "their rows)",
            "every screen read back as its picture", "both_games.slang_over_ncurses",
            [](const Results& r) {
                std::string measured;
                std::uint64_t slangBytes = 0;
                std::uint64_t ncursesBytes = 0;
                for (const PlayedGame* game : {&r.scripted, &r.rowRemoving}) {
                    const TypeReplay* replay = replayFor(*game, kTerm);
                    if (!game->error.empty() || replay == nullptr) {
                        return notMeasured(game->error.empty() ? "not drawn" : game->error);
                    }
                    if (!replay->slang.made() || !replay->ncurses.made()) {
                        const std::string& why =
                            replay->slang.made() ? replay->ncurses.error : replay->slang.error;
                        Reading reading = notMeasured(why);
                        reading.required = false;
                        return reading;
                    }
                    measured += measured.empty() ? "" : "; ";
                    measured += std::to_string(replay->slang.bytes) + " / " +
                                std::to_string(replay->ncurses.bytes);
                    slangBytes += replay->slang.bytes;
                    ncursesBytes += replay->ncurses.bytes;
                }
                measured +=
                    "; " + std::to_string(slangBytes) + " / " + std::to_string(ncursesBytes) +
                    " = " +
                    fixed(static_cast<double>(slangBytes) / static_cast<double>(ncursesBytes), 3);
                // Every type's screens, read back.
                std::size_t screens = 0;
                std::string faults;
                for (const char* type : kTerminalTypes) {
                    ReplayResult both;
                    for (const PlayedGame* game : {&r.scripted, &r.rowRemoving}) {
                        const TypeReplay* replay = replayFor(*game, type);
                        if (replay != nullptr && !replay->slang.made()) {
                            both.error = replay->slang.error;
                        } else if (replay != nullptr) {
                            both.screens += replay->slang.screens;
                            both.screensVerified += replay->slang.screensVerified;
                        }
                    }
                    screens += both.screens;
                    if (!both.error.empty() || both.screensVerified != both.screens) {
                        faults += (faults.empty() ? "" : "; ") + std::string(type) + ": " +
                                  (both.error.empty() ? notReadBack(both) : both.error);
                    }
                }
                measured += faults.empty()
                                ? " (all " + std::to_string(screens) + " screens of " +
                                      std::to_string(kTerminalTypes.size()) + " types read back)"
                                : " (" + faults + ")";
                return against(faults.empty(), measured);
            }};
}

std::string windowName(WindowSize window) {
    return std::to_string(window.columns) + " x " + std::to_string(window.rows);
}

// A burst of keys in one window against its floor: a pass of 15 ms for each command.
Figure burstFigure(std::size_t index) {
    const WindowSize window = kBurstWindows[index];
    return {"10,000 keys typed at once, worked off, " + windowName(window),
            "from writing 10,000 keys at once (2,000 in a quick run) while Running, every other "
            "one a speed change or a preview switch and the others keys the game drops, and then "
            "p, to the render that shows the pause; against its floor, a pass of 15 ms for each "
            "command and for the p",
            "within " + plain(kBurstPercent) + " % of the floor",
            "burst." + std::to_string(window.columns) + "x" + std::to_string(window.rows) +
                ".over_floor_percent",
            [index](const Results& r) {
                const BurstResult& b = r.bursts[index];
                if (!b.error.empty()) {
                    return notMeasured(b.error);
                }
                return against(b.overFloorPercent() <= kBurstPercent,
                               fixed(b.ms / 1000, 2) + " s for " + std::to_string(b.passes()) +
                                   " passes: " + signedFixed(b.overFloorPercent(), 2) +
                                   " % over the floor (" + fixed(b.floorMs() / 1000, 2) + " s); " +
                                   std::to_string(b.renders) + " renders");
            }};
}

// The game's CPU while Running over a loop's, measured over the same minute.
Reading runningOver(const Results& r, const CpuResult& loop, double ratio, double target) {
    if (!r.cpuRunning.error.empty() || !loop.error.empty()) {
        return notMeasured(r.cpuRunning.error.empty() ? loop.error : r.cpuRunning.error);
    }
    const std::string measured = fixed(ratio, 2) + " (" + fixed(r.cpuRunning.percent(), 3) +
                                 " % / " + fixed(loop.percent(), 3) + " %)";
    return std::isnan(target) ? withoutTarget(measured) : against(ratio <= target, measured);
}

const char* const kCpuHow =
    "the process's user and system time over 60 s (10 s in a quick run), in a terminal of its "
    "own beside the other measurements";

// What the game writes: nothing while nothing changes, a step and a move, and both games
// against ncurses and S-Lang on every terminal type.
std::vector<Figure> byteFigures() {
    std::vector<Figure> rows;
    rows.push_back(
        {"bytes in 1 s, nothing changing (Ready / Paused)",
         "what the game writes in 1 s once its output has been quiet for 0.3 s, waiting for g "
         "and then paused",
         std::to_string(kIdleBytes), "idle_bytes_per_second", [](const Results& r) {
             const IdleResult& idle = r.idle;
             if (!idle.error.empty()) {
                 return notMeasured(idle.error);
             }
             return against(
                 idle.readyBytes <= kIdleBytes && idle.pausedBytes <= kIdleBytes,
                 std::to_string(idle.readyBytes) + " / " + std::to_string(idle.pausedBytes));
         }});
    rows.push_back({"bytes per one-row gravity step",
                    "the mean size of the scripted game's renders that moved the piece one row "
                    "down and changed nothing else",
                    "<= " + plain(kStepBytes), "scripted_game.bytes_per_gravity_step",
                    [](const Results& r) {
                        return bytesPerStep(r.scripted, r.scripted.average(Step::Down),
                                            r.scripted.count(Step::Down));
                    }});
    rows.push_back(
        {"bytes per sideways move",
         "the mean size of the scripted game's renders that moved the piece one "
         "column and changed nothing else",
         "<= " + plain(kStepBytes), "scripted_game.bytes_per_sideways_move", [](const Results& r) {
             return bytesPerStep(r.scripted, r.scripted.bytesPerSidewaysMove(),
                                 r.scripted.count(Step::Left) + r.scripted.count(Step::Right));
         }});
    rows.push_back(
        {"bytes for a scripted game, ours / ncurses",
         "all the bytes of a game from a fixed seed (pieces placed where the well is lowest, "
         "preview, pause and speed changes; 50 pieces or a lost game), against ncursesw "
         "drawing the same screens, one doupdate each, its set-up not counted",
         "<= " + fixed(kOursOverNcurses, 2), "scripted_game.ncurses.ours_over_ncurses",
         [](const Results& r) { return oursOverNcurses(r.scripted, ""); }});
    rows.push_back(
        {"bytes for a game that removes rows, ours / ncurses",
         "the same for a game of seven straight bars from a fixed seed, placed so that they "
         "fill two rows, which are removed; the panel's score must go up 0, 1, 2",
         "<= " + fixed(kOursOverNcurses, 2), "row_removing_game.ncurses.ours_over_ncurses",
         [](const Results& r) {
             return oursOverNcurses(r.rowRemoving,
                                    ", " + std::to_string(r.rowRemoving.score()) + " rows removed");
         }});
    for (const char* type : kTerminalTypes) {
        rows.push_back(terminalType(type));
    }
    rows.push_back(bothGames());
    rows.push_back(slangRow());
    return rows;
}

// The CPU the game takes, waiting and running, beside loops at its pace.
std::vector<Figure> cpuFigures() {
    std::vector<Figure> rows;
    rows.push_back({"CPU while Ready", kCpuHow, "<= " + plain(kReadyCpuPercent) + " % of a core",
                    "cpu.Ready.percent_of_core",
                    [](const Results& r) { return cpuShare(r.cpuReady, kReadyCpuPercent); }});
    rows.push_back(
        {"CPU while Running", std::string(kCpuHow) + ", at speed 1, each new piece moved aside",
         "<= " + plain(kRunningCpuPercent) + " % of a core", "cpu.Running.percent_of_core",
         [](const Results& r) { return cpuShare(r.cpuRunning, kRunningCpuPercent); }});
    rows.push_back({"CPU of a bare loop at the game's pace",
                    std::string(kCpuHow) +
                        ", of a program on the same console that only calls _kbhit twice and "
                        "Sleep(15) a pass",
                    "none", "cpu.bare_loop.percent_of_core",
                    [](const Results& r) { return cpuShare(r.cpuBareLoop, NAN); }});
    rows.push_back({"CPU while Running, over the bare loop's",
                    "the two figures above, taken over the same minute", "none",
                    "cpu.running_over_bare_loop", [](const Results& r) {
                        return runningOver(r, r.cpuBareLoop, r.runningOverBareLoop(), NAN);
                    }});
    rows.push_back({"CPU of a plain loop at the game's pace, no console",
                    std::string(kCpuHow) +
                        ", of a program with no console at all that only polls the keyboard "
                        "twice (poll, no wait) and sleeps 15 ms a pass (nanosleep)",
                    "none", "cpu.plain_loop.percent_of_core",
                    [](const Results& r) { return cpuShare(r.cpuPlainLoop, NAN); }});
    rows.push_back(
        {"CPU while Running, over the plain loop's",
         "the game's CPU while Running and the plain loop's, taken over the same minute",
         "<= " + plain(kRunningOverPlainLoop), "cpu.running_over_plain_loop", [](const Results& r) {
             return runningOver(r, r.cpuPlainLoop, r.runningOverPlainLoop(), kRunningOverPlainLoop);
         }});
    return rows;
}

// Bursts of keys worked off, and the CPU per render they show.
std::vector<Figure> burstFigures() {
    std::vector<Figure> rows;
    for (std::size_t i = 0; i < kBurstWindows.size(); ++i) {
        rows.push_back(burstFigure(i));
    }
    rows.push_back(
        {"CPU per render, " + windowName(kBurstWindows.front()) + " / " +
             windowName(kBurstWindows.back()),
         "the game's CPU time over the bursts above, per render (every pass of a burst draws); "
         "the two games take turns on the same two processors, a second at a time",
         windowName(kBurstWindows.back()) + " within " + plain(kRenderGrowthPercent) + " % of " +
             windowName(kBurstWindows.front()),
         "burst.cpu_per_render_growth", [](const Results& r) {
             for (const BurstResult& b : r.bursts) {
                 if (!b.error.empty()) {
                     return notMeasured(b.error);
                 }
             }
             const double growth = r.cpuPerRenderGrowth();
             return against(growth <= 1 + kRenderGrowthPercent / 100,
                            fixed(r.bursts.front().cpuPerRenderUs(), 1) + " / " +
                                fixed(r.bursts.back().cpuPerRenderUs(), 1) + " us (" +
                                signedFixed((growth - 1) * 100, 1) + " %)");
         }});
    return rows;
}

// How soon a key shows and the game starts, and the memory it takes.
std::vector<Figure> startAndResponseFigures() {
    std::vector<Figure> rows;
    rows.push_back(
        {"key to screen, Running (p50 / p99)",
         "300 keys (60 in a quick run), left and right as digits and as arrows, 40 to 100 ms "
         "apart at speed 1: from the write to the first read of the render that moves the "
         "piece",
         "<= " + plain(kLatencyP50Ms) + " / <= " + plain(kLatencyP99Ms) + " ms", "latency_ms",
         [](const Results& r) {
             const LatencyResult& l = r.latency;
             if (!l.error.empty()) {
                 return notMeasured(l.error);
             }
             return against(l.p50Ms() <= kLatencyP50Ms && l.p99Ms() <= kLatencyP99Ms && l.lost == 0,
                            fixed(l.p50Ms(), 1) + " / " + fixed(l.p99Ms(), 1) + " ms (" +
                                std::to_string(l.ms.size()) + " keys, max " + fixed(l.maxMs(), 1) +
                                ", " + std::to_string(l.lost) + " lost)");
         }});
    rows.push_back({"start-up, exec to first complete picture",
                    "from exec to the last read of the first render that shows the whole start "
                    "picture, over 20 starts (5 in a quick run); the target is for the slowest",
                    "<= " + plain(kStartupMs) + " ms", "startup_ms", [](const Results& r) {
                        const StartupResult& s = r.startup;
                        if (!s.error.empty()) {
                            return notMeasured(s.error);
                        }
                        return against(s.maxMs() <= kStartupMs,
                                       fixed(s.medianMs(), 2) + " ms median, " +
                                           fixed(s.maxMs(), 2) + " max (" +
                                           std::to_string(s.ms.size()) + " runs)");
                    }});
    rows.push_back({"peak memory (max RSS)",
                    "the largest peak resident size of the game's own runs without the preload "
                    "library in the bench's window, as /proc tells it (VmHWM) before q: what "
                    "fork copied of the bench before the exec is not counted",
                    "<= " + plain(kPeakMiB) + " MiB", "max_rss_kib", [](const Results& r) {
                        long most = r.maxRssKiB();
                        if (most == 0) {
                            return notMeasured("no run ended");
                        }
                        return against(most <= kPeakMiB * 1024,
                                       fixed(most / 1024.0, 2) + " MiB, the most of all runs");
                    }});
    return rows;
}

std::vector<Figure> figures() {
    std::vector<Figure> rows;
    for (std::size_t i = 0; i < kGravitySpeeds.size(); ++i) {
        rows.push_back(gravityPeriod(i));
    }
    for (auto part : {byteFigures, cpuFigures, burstFigures, startAndResponseFigures}) {
        for (Figure& figure : part()) {
            rows.push_back(std::move(figure));
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------
// The measurements.

enum class When {
    Beside,          // in a thread of its own beside the others: it only sits and waits
    InTurn,          // one after the other
    AfterTheOthers,  // once the ones beside have ended too
};

struct Measurement {
    std::string name;
    When when;
    std::function<void(const Config&, Results&)> run;
};

// Runs one measurement into its result; a failure is its figures', and the others go on.
template <typename Result, typename Measure>
void attempt(Result& result, Measure measure) {
    try {
        result = measure();
    } catch (const std::exception& e) {
        std::cerr << "    not measured: " << e.what() << "\n";
        result.error = e.what();
    }
}

std::vector<Measurement> measurements() {
    // The CPU runs only sit and wait: they run beside the others, each in a process and a
    // terminal of its own. A process's CPU time is its own, whatever else runs.
    std::vector<Measurement> list = {
        {"CPU while Ready (beside the others)", When::Beside,
         [](const Config& c, Results& r) {
             attempt(r.cpuReady, [&] { return measureCpu(c, CpuRun::Ready); });
         }},
        {"CPU while Running (beside the others)", When::Beside,
         [](const Config& c, Results& r) {
             attempt(r.cpuRunning, [&] { return measureCpu(c, CpuRun::Running); });
         }},
        {"CPU of the bare loop (beside the others)", When::Beside,
         [](const Config& c, Results& r) {
             attempt(r.cpuBareLoop, [&] { return measureCpu(c, CpuRun::BareLoop); });
         }},
        {"CPU of the plain loop (beside the others)", When::Beside,
         [](const Config& c, Results& r) {
             attempt(r.cpuPlainLoop, [&] { return measureCpu(c, CpuRun::PlainLoop); });
         }},
        {"start-up", When::InTurn,
         [](const Config& c, Results& r) {
             attempt(r.startup, [&] { return measureStartup(c); });
         }},
        {"idle output", When::InTurn,
         [](const Config& c, Results& r) { attempt(r.idle, [&] { return measureIdle(c); }); }},
    };
    // A burst only sleeps between its passes, as the CPU runs do.
    for (std::size_t i = 0; i < kBurstWindows.size(); ++i) {
        const WindowSize window = kBurstWindows[i];
        list.push_back({"a burst of keys at " + std::to_string(window.columns) + " x " +
                            std::to_string(window.rows) + " (beside the others)",
                        When::Beside, [i](const Config& c, Results& r) {
                            attempt(r.bursts[i], [&] { return measureBurst(c, i); });
                        }});
    }
    for (std::size_t i = 0; i < kGravitySpeeds.size(); ++i) {
        list.push_back({"gravity at speed " + std::to_string(kGravitySpeeds[i]), When::InTurn,
                        [i](const Config& c, Results& r) {
                            attempt(r.gravity[i],
                                    [&] { return measureGravity(c, kGravitySpeeds[i]); });
                        }});
    }
    list.push_back({"key to screen latency", When::InTurn, [](const Config& c, Results& r) {
                        attempt(r.latency, [&] { return measureLatency(c); });
                    }});
    list.push_back({"scripted game", When::InTurn, [](const Config& c, Results& r) {
                        attempt(r.scripted, [&] { return playScriptedGame(c); });
                    }});
    list.push_back({"a game that removes rows", When::InTurn, [](const Config& c, Results& r) {
                        attempt(r.rowRemoving, [&] { return playRowRemovingGame(c); });
                    }});
    // The replay sets the bench's own locale, which is no business of threads still running,
    // and forks S-Lang's drawing processes, which a process with threads had better not do.
    list.push_back({"the games' screens through ncurses and S-Lang", When::AfterTheOthers,
                    [](const Config&, Results& r) {
                        replayThroughLibraries(r.scripted);
                        replayThroughLibraries(r.rowRemoving);
                    }});
    return list;
}

// The threads of the measurements beside the others; should the bench fail, they are
// still waited for before it ends.
class Beside {
public:
    ~Beside() { join(); }
    void start(std::function<void()> run) { m_threads.emplace_back(std::move(run)); }
    void join() {
        if (!m_threads.empty()) {
            std::cerr << "  waiting for the measurements beside the others\n";
        }
        for (std::thread& t : m_threads) {
            t.join();
        }
        m_threads.clear();
    }

private:
    std::vector<std::thread> m_threads;
};

// ---------------------------------------------------------------------------------------
// The report.

void printNotes(const PlayedGame& game, const std::string& which) {
    if (game.ncurses.made()) {
        std::cout << "ncurses drew the same " << game.ncurses.screens << " screens of " << which
                  << " for " << game.ncurses.terminal << " (" << game.ncurses.screensVerified
                  << " read back identical through the terminal model; its set-up, "
                  << game.ncurses.setupBytes << " bytes, not counted).\n";
    }
    if (const TypeReplay* again = replayFor(game, kTerm);
        again != nullptr && again->error.empty()) {
        std::size_t same = 0;
        for (std::size_t i = 0; i < game.renderBytes.size() && i < again->renders.size(); ++i) {
            same += game.renderBytes[i] == again->renders[i] ? 1 : 0;
        }
        std::cout << "The renderer drew " << which << "'s pictures again for " << kTerm << " in "
                  << again->bytes << " bytes; the game sent " << game.bytes << " (" << same
                  << " of " << game.renderBytes.size() << " renders the same).\n";
        if (again->slang.made()) {
            std::cout << "S-Lang drew the same " << again->slang.screens << " screens of " << which
                      << " for " << kTerm << " (" << again->slang.screensVerified
                      << " read back identical through the terminal model; its set-up, "
                      << again->slang.setupBytes << " bytes, not counted).\n";
        }
    }
    if (!game.notUnderstood.empty()) {
        std::cout << "note: the terminal in memory did not understand " << game.notUnderstood.size()
                  << " things in " << which
                  << "'s output, the first: " << game.notUnderstood.front() << "\n";
    }
}

void listFigures() {
    std::cout << "| figure | how | target | JSON key |\n|---|---|---|---|\n";
    for (const Figure& f : figures()) {
        std::cout << "| " << f.name << " | " << f.how << " | " << f.target << " | `" << f.key
                  << "` |\n";
    }
}

// Prints the table and its notes, and writes the JSON and the table to the output
// directory. Answers whether every figure was measured, but for what needs ncurses.
bool report(const Config& config, const Results& results) {
    std::vector<Row> rows;
    bool allMeasured = true;
    for (const Figure& f : figures()) {
        rows.push_back({f.name, f.how, f.target, f.key, f.read(results)});
        allMeasured = allMeasured && (rows.back().reading.verdict != Verdict::NotMeasured ||
                                      !rows.back().reading.required);
    }
    const std::string table = markdownTable(rows);
    std::cout << "\nblockfall benchmarks" << (config.quick ? " (quick run: rougher figures)" : "")
              << ", terminal " << kColumns << "x" << kRows << " " << kTerm << "\n\n"
              << table << "\n";
    printNotes(results.scripted, "the scripted game");
    printNotes(results.rowRemoving, "the row-removing game");

    JsonObject json = results.json(config);
    addFigures(json, rows);
    for (const Row& r : rows) {
        if (!json.has(r.key)) {
            std::cerr << "blockfall_bench: the figure \"" << r.figure << "\" names " << r.key
                      << ", which the JSON lacks\n";
            allMeasured = false;
        }
    }
    const std::string path = config.out + "/results.json";
    std::ofstream(path) << json.str() << "\n";
    std::ofstream(config.out + "/results.md") << table;
    std::cout << "\nwritten to " << path << "\n";
    return allMeasured;
}

// Where a played game's renders are kept for --terminal-types.
std::string rendersPath(const Config& config, const char* game) {
    return config.out + "/" + game + ".renders";
}

// The figures of the games' bytes alone, from the renders the last run kept: the game is
// not played again.
int terminalTypes(const Config& config) {
    Results results;
    for (auto [game, name] :
         {std::pair<PlayedGame*, const char*>{&results.scripted, "scripted_game"},
          {&results.rowRemoving, "row_removing_game"}}) {
        game->error.clear();
        game->renderBytes = loadRenders(rendersPath(config, name));
        game->screens = picturesOf(game->renderBytes);
        for (std::size_t i = 0; i < game->renderBytes.size(); ++i) {
            game->bytes += game->renderBytes[i].size();
            const int score = layout::shownScore(game->screens[i]);
            if (score >= 0 && (game->scores.empty() || game->scores.back() != score)) {
                game->scores.push_back(score);
            }
        }
        replayThroughLibraries(*game);
    }
    // Each type's renders beside the game's, for a look at them.
    for (auto [game, name] :
         {std::pair<PlayedGame*, const char*>{&results.scripted, "scripted_game"},
          {&results.rowRemoving, "row_removing_game"}}) {
        for (const TypeReplay& replay : game->types) {
            saveRenders(config.out + "/" + name + "." + replay.type + ".renders", replay.renders);
            saveRenders(config.out + "/" + name + "." + replay.type + ".ncurses.renders",
                        replay.ncurses.updates);
            saveRenders(config.out + "/" + name + "." + replay.type + ".slang.renders",
                        replay.slang.updates);
        }
    }
    std::vector<Row> rows;
    for (const Figure& f : figures()) {
        if (f.key.find("ncurses") != std::string::npos ||
            f.key.find("both_games") != std::string::npos) {
            rows.push_back({f.name, f.how, f.target, f.key, f.read(results)});
        }
    }
    std::cout << markdownTable(rows);
    printNotes(results.scripted, "the scripted game");
    printNotes(results.rowRemoving, "the row-removing game");
    return 0;
}

int run(const Config& config) {
    if (mkdir(config.out.c_str(), 0755) != 0 && errno != EEXIST) {
        std::cerr << "blockfall_bench: cannot make " << config.out << "\n";
        return 1;
    }
    std::cerr << "blockfall_bench: measuring " << config.game
              << (config.quick ? " (quick run)" : "") << "; this takes about "
              << (config.quick ? "1" : "3") << " minutes\n";
    Results results;
    {
        Beside beside;
        for (const Measurement& m : measurements()) {
            if (m.name.find(config.only) == std::string::npos) {
                continue;
            }
            if (m.when == When::AfterTheOthers) {
                beside.join();
            }
            std::cerr << "  " << m.name << "\n";
            if (m.when == When::Beside) {
                beside.start([&config, &results, m] { m.run(config, results); });
            } else {
                m.run(config, results);
            }
        }
    }
    saveRenders(rendersPath(config, "scripted_game"), results.scripted.renderBytes);
    saveRenders(rendersPath(config, "row_removing_game"), results.rowRemoving.renderBytes);
    // Targets not met are figures like any other; only a figure that could not be measured
    // makes the bench fail.
    return report(config, results) ? 0 : 1;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    bench::Config config;
    bool typesOnly = false;
    std::string staticGame, staticDealing;
    config.game = BLOCKFALL_BENCH_GAME;
    config.preload = BLOCKFALL_BENCH_PRELOAD;
    config.bareLoop = BLOCKFALL_BENCH_BARE_LOOP;
    config.plainLoop = BLOCKFALL_BENCH_PLAIN_LOOP;
    config.out = BLOCKFALL_BENCH_OUT;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "blockfall_bench: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--game") {
            config.game = value();
        } else if (arg == "--preload") {
            config.preload = value();
        } else if (arg == "--bare-loop") {
            config.bareLoop = value();
        } else if (arg == "--plain-loop") {
            config.plainLoop = value();
        } else if (arg == "--out") {
            config.out = value();
        } else if (arg == "--figures") {
            bench::listFigures();
            return 0;
        } else if (arg == "--only") {
            config.only = value();
        } else if (arg == "--terminal-types") {
            typesOnly = true;
        } else if (arg == "--static-bytes") {
            staticGame = value();
            staticDealing = value();
        } else {
            std::cerr << "usage: blockfall_bench [--game PATH] [--preload PATH] [--bare-loop PATH] "
                         "[--plain-loop PATH] [--out DIR]\n"
                         "       blockfall_bench --figures\n"
                         "       blockfall_bench [--out DIR] --terminal-types\n"
                         "       blockfall_bench --static-bytes STATIC_GAME STATIC_DEALING\n"
                         "       blockfall_bench --only TEXT ...  only the measurements whose "
                         "name has TEXT in it\n"
                         "       BENCH_QUICK=1 for a quick, rougher run\n";
            return 2;
        }
    }
    const char* quick = std::getenv("BENCH_QUICK");
    if (quick != nullptr && *quick != '\0' && std::strcmp(quick, "0") != 0) {
        config.quick = true;
        config.cpuSeconds = 10;
        config.gravityIntervals = 5;
        config.gravitySeconds = 3;
        config.latencyKeys = 60;
        config.startupRuns = 5;
        config.burstKeys = 2000;
    }
    try {
        if (!staticGame.empty()) {
            return bench::compareStaticBytes(config, staticGame, staticDealing);
        }
        return typesOnly ? bench::terminalTypes(config) : bench::run(config);
    } catch (const std::exception& e) {
        std::cerr << "blockfall_bench: " << e.what() << "\n";
        return 1;
    }
}
