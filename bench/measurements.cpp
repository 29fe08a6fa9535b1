// The measurements of the real game, each in a terminal of its own, and their findings as JSON.
#include "measurements.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>

#include <sched.h>

#include "fixed_time.h"
#include "game_layout.h"
#include "posix/terminfo.h"

namespace bench {

using namespace layout;
using term::Screen;

double mean(const std::vector<double>& values) {
    if (values.empty()) {
        return NAN;
    }
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    return sum / static_cast<double>(values.size());
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
    return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

namespace {

double ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// The seed the scripted game is dealt from (its calendar time, as time() answers it).
const char* const kScriptSeconds = "1700000000";

// The bytes the game sends when it hands the terminal back at its end (default colours,
// the cursor shown), as the bench's terminal type has them; not part of any render.
std::string leaveSequence() {
    const platform::TerminalCapabilities caps = platform::terminalCapabilities(kTerm);
    return caps.reset + caps.cursorVisible;
}

// What the bare loop and the plain loop show while they run.
const char* const kBareLoopLine = "bare loop";
const char* const kPlainLoopLine = "plain loop";

// ---------------------------------------------------------------------------------------
// Driving the game.

// The terminal a game runs in: its size, and whether every render is kept.
struct GameTerminal {
    int columns = kColumns;
    int rows = kRows;
    bool keepRenders = true;
};

// The game's options: the bench's terminal (or another size, with or without every render
// kept), the user's HOME, and the seed when one is given; or another program's in it.
GameInPty::Options gameOptions(const Config& config, const std::string& seedTime = "",
                               const std::string& program = "", const GameTerminal& terminal = {}) {
    GameInPty::Options options = GameInPty::game(program.empty() ? config.game : program);
    options.columns = terminal.columns;
    options.rows = terminal.rows;
    options.keepRenders = terminal.keepRenders;
    if (const char* home = std::getenv("HOME")) {
        options.environment.push_back(std::string("HOME=") + home);
    }
    options.seedTime = seedTime;
    options.preload = config.preload;
    return options;
}

// The first complete picture; answers its render's index.
long awaitBoard(GameInPty& game) {
    long index = game.waitForPicture(startShown, 5000 * kMs);
    if (index < 0) {
        throw std::runtime_error("the game showed no board within 5 s");
    }
    return index;
}

// One key at a time, each shown before the next is sent.
void setSpeed(GameInPty& game, int speed) {
    if (!game.setSpeed(speed, 2000 * kMs)) {
        throw std::runtime_error("the speed did not change");
    }
}

void start(GameInPty& game) {
    game.send("g");
    if (game.waitForPicture(showsRunning, 2000 * kMs) < 0) {
        throw std::runtime_error("the game did not start");
    }
}

// Sends keys with a pause after each, long enough for one pass to take it.
void keys(GameInPty& game, const std::string& keys, std::int64_t gap) {
    for (char key : keys) {
        game.send(std::string(1, key));
        game.pumpFor(gap);
    }
}

// Ends the game with q, its peak memory looked at before.
void quit(GameInPty& game) {
    game.notePeak();
    if (!game.closed()) {
        game.send("q");
    }
    if (!game.waitForExit(3000 * kMs)) {
        throw std::runtime_error("the game did not end after q");
    }
}

// Moves a piece that just came in towards one side of the well, so that pieces land side
// by side and a long run does not stack them up to a lost game.
void spreadPiece(GameInPty& game, int piece) {
    static const char* const moves[] = {"444444", "666666", "444", "666", ""};
    keys(game, moves[piece % 5], 20 * kMs);
}

// Lets the falling piece fall some rows, gives it quarter turns, moves it some columns
// (to the left when shift is negative) and drops it. Answers the index of the render of
// its landing, or -1 when none came.
long placePiece(GameInPty& game, int falls, int turns, int shift) {
    const auto& renders = game.renders();
    for (int i = 0; i < falls && !game.closed(); ++i) {
        game.waitForRender(
            [&](std::size_t i) {
                return i > 0 && classify(renders[i - 1].after, renders[i].after) == Step::Down;
            },
            1500 * kMs);
    }
    std::string moves(std::size_t(turns), '8');
    moves += std::string(std::size_t(std::abs(shift)), shift < 0 ? '4' : '6');
    keys(game, moves, 40 * kMs);
    std::size_t beforeDrop = renders.size();
    game.send("2");
    // The game's memory while it can still be read: a game may end lost.
    game.notePeak();
    // The drop shows in the next pass or two; the landing comes with the gravity step
    // after it (or in the same pass), which brings in the next piece: four letters more
    // in the well, less thirteen for every row removed, never the same count.
    return game.waitForRender(
        [&](std::size_t i) {
            return i >= beforeDrop && i > 0 &&
                   wellLetters(renders[i].after).size() != wellLetters(renders[i - 1].after).size();
        },
        2000 * kMs);
}

// Ends a played game (by q, unless it was lost) and takes its renders down.
void finishGame(GameInPty& game, PlayedGame& result) {
    if (!game.closed()) {
        quit(game);
    } else {
        result.lost = true;
        game.waitForExit(3000 * kMs);
    }
    result.maxRssKiB = game.peakKiB();
    result.notUnderstood = game.notUnderstood();
    const auto& renders = game.renders();
    const std::string leaving = leaveSequence();
    for (std::size_t i = 0; i < renders.size(); ++i) {
        std::string bytes = renders[i].bytes;
        if (i + 1 == renders.size() && bytes.size() >= leaving.size() &&
            bytes.compare(bytes.size() - leaving.size(), leaving.size(), leaving) == 0) {
            // The hand-back at the end is no part of the picture.
            bytes.resize(bytes.size() - leaving.size());
        }
        result.bytes += bytes.size();
        result.renderBytes.push_back(bytes);
        result.screens.push_back(renders[i].after);
        if (i > 0) {
            result.bytesByStep[classify(renders[i - 1].after, renders[i].after)].push_back(
                static_cast<double>(bytes.size()));
        }
        int score = shownScore(renders[i].after);
        if (score >= 0 && (result.scores.empty() || result.scores.back() != score)) {
            result.scores.push_back(score);
        }
    }
}

// The complete picture of a new game: the reference's frame and panel, and a piece in the
// well. The piece's type changes from run to run with the calendar time, and so do the
// blanks it left at the preview position, which only differ in colour.
bool completeStart(const Screen& p, const Screen& reference) {
    for (int row = 1; row <= p.height(); ++row) {
        for (int column = 1; column <= p.width(); ++column) {
            bool well = inWell(column, row);
            const term::Cell& a = p.at(column, row);
            const term::Cell& b = reference.at(column, row);
            bool same = a.ch == " " ? b.ch == " " : a == b;
            if (!well && !same) {
                return false;
            }
        }
    }
    return wellLetters(p).size() == kBlocksPerPiece;
}

// Where a piece's pivot goes: the middle of the three neighbouring columns whose highest
// block is lowest, one of them at random when several are. Good enough play for pieces to
// land side by side and for a game to last.
int lowestPlace(const Screen& stack, std::mt19937& random) {
    int height[kWellWidth] = {};
    for (const term::Position& cell : wellLetters(stack)) {
        int x = cell.column - kWellColumn;
        height[x] = std::max(height[x], kWellLastRow + 1 - cell.row);
    }
    std::vector<int> best;
    int lowest = kWellHeight + 1;
    for (int middle = 1; middle + 1 < kWellWidth; ++middle) {
        int h = std::max({height[middle - 1], height[middle], height[middle + 1]});
        if (h < lowest) {
            lowest = h;
            best.clear();
        }
        if (h == lowest) {
            best.push_back(middle);
        }
    }
    return best[random() % best.size()];
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The measurements.

StartupResult measureStartup(const Config& config) {
    StartupResult result;
    Screen reference;
    for (int run = 0; run < config.startupRuns; ++run) {
        GameInPty game(gameOptions(config));
        long index;
        if (run == 0) {
            // The picture the game settles on is the complete one; the first render that
            // shows it ends the start-up.
            awaitBoard(game);
            game.settle(500 * kMs, 3000 * kMs);
            reference = game.picture();
            index = -1;
            const auto& renders = game.renders();
            for (std::size_t i = 0; i < renders.size(); ++i) {
                if (completeStart(renders[i].after, reference)) {
                    index = static_cast<long>(i);
                    break;
                }
            }
        } else {
            index = game.waitForPicture(
                [&reference](const Screen& p) { return completeStart(p, reference); }, 5000 * kMs);
        }
        if (index < 0) {
            throw std::runtime_error("start-up: no complete picture in run " +
                                     std::to_string(run + 1) + "; the terminal shows:\n" +
                                     game.picture().text());
        }
        result.ms.push_back(ms(game.renders()[std::size_t(index)].end - game.execTime()));
        quit(game);
        result.maxRssKiB = std::max(result.maxRssKiB, game.peakKiB());
    }
    return result;
}

IdleResult measureIdle(const Config& config) {
    IdleResult result;
    GameInPty game(gameOptions(config));
    awaitBoard(game);
    game.settle(300 * kMs, 3000 * kMs);
    std::uint64_t before = game.bytesRead();
    game.pumpFor(static_cast<std::int64_t>(result.seconds * 1000) * kMs);
    result.readyBytes = game.bytesRead() - before;

    start(game);
    game.send("p");
    if (game.waitForPicture(showsPaused, 2000 * kMs) < 0) {
        throw std::runtime_error("the game did not pause");
    }
    game.settle(300 * kMs, 3000 * kMs);
    before = game.bytesRead();
    game.pumpFor(static_cast<std::int64_t>(result.seconds * 1000) * kMs);
    result.pausedBytes = game.bytesRead() - before;
    quit(game);
    result.maxRssKiB = game.peakKiB();
    return result;
}

namespace {

// A render seen while gravity was measured: a one-row step of the falling piece, a landing
// (a gravity step too, which brings in the next piece), or anything else (a piece moved
// aside); when it came, and for a one-row step the game's CPU time when it was seen.
struct SeenRender {
    enum Kind { OneRow, Landing, Other };
    Kind kind;
    std::int64_t at;
    std::int64_t cpu;
};

// What the renders come to: the periods between one piece's consecutive one-row steps, and
// the game's CPU time per pass from the first one-row step to the last.
void gravityFrom(const std::vector<SeenRender>& seen, GravityResult& result) {
    bool chain = false;  // the render before was a one-row step
    std::int64_t lastStep = 0;
    std::int64_t firstCpu = -1;
    std::int64_t lastCpu = -1;
    int stepsBetween = 0;  // gravity steps from the first one-row step to the last
    int stepsSinceFirst = 0;
    for (const SeenRender& render : seen) {
        if (render.kind == SeenRender::OneRow) {
            if (chain) {
                result.periodsMs.push_back(ms(render.at - lastStep));
            }
            if (firstCpu < 0) {
                firstCpu = render.cpu;
                stepsSinceFirst = 0;
            } else {
                lastCpu = render.cpu;
                stepsBetween = stepsSinceFirst;
            }
            lastStep = render.at;
            ++stepsSinceFirst;
        } else if (render.kind == SeenRender::Landing && firstCpu >= 0) {
            ++stepsSinceFirst;
        }
        chain = render.kind == SeenRender::OneRow;
    }
    if (firstCpu >= 0 && lastCpu > firstCpu && stepsBetween > 0) {
        result.workPerPassMs = ms(lastCpu - firstCpu) / (stepsBetween * result.passes);
    }
}

}  // namespace

GravityResult measureGravity(const Config& config, int speed) {
    GravityResult result(speed);
    // At least the configured number of steps, and at the higher speeds as many as fill
    // some 15 s: how late a sleep ends varies from pass to pass.
    const int intervals =
        std::max(config.gravityIntervals,
                 static_cast<int>(config.gravitySeconds * 1000.0 / (result.passes * kPassMs)));
    GameInPty game(gameOptions(config));
    awaitBoard(game);
    setSpeed(game, speed);
    start(game);
    // Each render from now on is a gravity step (a row down, or a landing with a new piece)
    // or, after a landing, the new piece moved aside. First the renders are collected, as
    // they come, until one piece has fallen a row often enough; then what they come to.
    int piece = 0;
    spreadPiece(game, piece++);
    const auto& renders = game.renders();
    std::size_t next = renders.size();
    std::vector<SeenRender> seen;
    int periods = 0;  // one-row steps right after one
    std::int64_t deadline =
        now() + static_cast<std::int64_t>((intervals + 20) * result.passes * (kPassMs * 1.2)) * kMs;
    while (periods < intervals) {
        if (now() > deadline || game.closed()) {
            throw std::runtime_error("gravity: too few steps at speed " + std::to_string(speed));
        }
        game.pumpUntil(deadline, [&] { return renders.size() > next; });
        for (; next < renders.size(); ++next) {
            const Screen& before = renders[next - 1].after;
            const Screen& after = renders[next].after;
            if (classify(before, after) == Step::Down) {
                const bool chained = !seen.empty() && seen.back().kind == SeenRender::OneRow;
                seen.push_back({SeenRender::OneRow, renders[next].start, game.cpuTime()});
                periods += chained ? 1 : 0;
            } else if (wellLetters(after).size() != wellLetters(before).size()) {
                seen.push_back({SeenRender::Landing, renders[next].start, -1});
                // The new piece goes aside; its moves are not looked at.
                spreadPiece(game, piece++);
                next = renders.size() - 1;
            } else {
                seen.push_back({SeenRender::Other, renders[next].start, -1});
            }
        }
    }
    gravityFrom(seen, result);
    quit(game);
    result.maxRssKiB = game.peakKiB();
    return result;
}

LatencyResult measureLatency(const Config& config) {
    LatencyResult result;
    std::mt19937 random(20240901);
    std::uniform_int_distribution<int> gapUs(40000, 100000);
    // Right and left in turn, as digits and as arrow keys, so the piece stays in the middle.
    const std::string keys[] = {"6", "4", "\x1b[C", "\x1b[D"};
    int sent = 0;
    while (static_cast<int>(result.ms.size()) + result.lost < config.latencyKeys) {
        GameInPty game(gameOptions(config));
        awaitBoard(game);
        // The slowest speed: a gravity step only every 2.27 s, and one piece lasts the run.
        setSpeed(game, 1);
        start(game);
        game.settle(100 * kMs, 1000 * kMs);
        while (static_cast<int>(result.ms.size()) + result.lost < config.latencyKeys) {
            game.pumpFor(gapUs(random) * 1000LL);
            const Screen before = game.picture();
            if (wellLetters(before).size() != kBlocksPerPiece) {
                break;  // the piece landed: a new game
            }
            const std::vector<int> columns = letterColumns(before);
            std::int64_t written = now();
            game.send(keys[sent++ % 4]);
            const std::vector<Render>& renders = game.renders();
            long index = game.waitForRender(
                [&](std::size_t i) {
                    return renders[i].start > written &&
                           (letterColumns(renders[i].after) != columns ||
                            wellLetters(renders[i].after).size() != kBlocksPerPiece);
                },
                300 * kMs);
            const Screen& shown = index < 0 ? game.picture() : renders[std::size_t(index)].after;
            if (wellLetters(shown).size() != kBlocksPerPiece) {
                // The piece landed meanwhile: the key's effect can't be told from the new
                // piece's. The sample is dropped and a new game started.
                break;
            }
            if (index < 0) {
                ++result.lost;
            } else {
                result.ms.push_back(ms(game.renders()[std::size_t(index)].start - written));
            }
        }
        quit(game);
        result.maxRssKiB = std::max(result.maxRssKiB, game.peakKiB());
    }
    return result;
}

CpuResult measureCpu(const Config& config, CpuRun run) {
    CpuResult result;
    const bool bare = run == CpuRun::BareLoop || run == CpuRun::PlainLoop;
    const std::string& program = run == CpuRun::BareLoop    ? config.bareLoop
                                 : run == CpuRun::PlainLoop ? config.plainLoop
                                                            : config.game;
    if (program.empty()) {
        throw std::runtime_error("no program for this loop");
    }
    GameInPty game(gameOptions(config, "", program));
    int piece = 0;
    if (bare) {
        const char* line = run == CpuRun::BareLoop ? kBareLoopLine : kPlainLoopLine;
        if (game.waitForPicture([line](const Screen& p) { return p.contains(line); }, 5000 * kMs) <
            0) {
            throw std::runtime_error(std::string("the ") + line + " showed nothing within 5 s");
        }
    } else {
        awaitBoard(game);
    }
    if (run == CpuRun::Running) {
        // Speed 1, pieces moved aside as they come: a minute of play without a lost game.
        setSpeed(game, 1);
        start(game);
        spreadPiece(game, piece++);
    }
    game.settle(500 * kMs, 2000 * kMs);
    std::int64_t t0 = now();
    std::int64_t cpu0 = game.cpuTime();
    std::int64_t end = t0 + static_cast<std::int64_t>(config.cpuSeconds * 1e9);
    std::size_t letters = wellLetters(game.picture()).size();
    while (now() < end) {
        game.pumpUntil(end, [&] { return wellLetters(game.picture()).size() != letters; });
        if (wellLetters(game.picture()).size() != letters) {
            spreadPiece(game, piece++);
        }
        letters = wellLetters(game.picture()).size();
        if (game.closed()) {
            throw std::runtime_error("the program ended during the CPU measurement");
        }
    }
    std::int64_t cpu1 = game.cpuTime();
    result.seconds = static_cast<double>(now() - t0) / 1e9;
    result.cpuMs = ms(cpu1 - cpu0);
    quit(game);
    result.maxRssKiB = game.peakKiB();
    return result;
}

namespace {

// The keys of a burst: every other one a command (a speed change, or a switch of the
// preview), every other one a key the game reads and drops. A speed key comes at least
// every fifth command and restarts the fall's countdown long before it runs out, so the
// piece never falls meanwhile and the game can't be lost; the speeds stay within 2 to 9.
struct Burst {
    std::string keys;
    int speed = 3;  // the speed the commands leave, from the 3 a game starts with
};

Burst burstOfKeys(int count) {
    std::mt19937 rng(20240601);
    Burst burst;
    int sinceSpeedKey = 0;
    const std::string dropped = "0137xwz ,.";
    for (int i = 0; i < count / 2; ++i) {
        if (rng() % 10 < 7 || sinceSpeedKey >= 4) {
            const bool up = burst.speed == 2 ? true : burst.speed == 9 ? false : rng() % 2 == 0;
            burst.speed += up ? 1 : -1;
            burst.keys += up ? 'i' : 'd';
            sinceSpeedKey = 0;
        } else {
            burst.keys += 'v';
            ++sinceSpeedKey;
        }
        burst.keys += dropped[rng() % dropped.size()];
    }
    return burst;
}

// The two processors the bursts take turns on: the last two the bench may run on (one
// twice where it may run on only one; none where it can't tell or choose).
std::array<int, 2> burstProcessors() {
    std::array<int, 2> cpus = {-1, -1};
#ifdef CPU_SET
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return cpus;
    }
    std::size_t found = 0;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && found < cpus.size(); --cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus[found++] = cpu;
        }
    }
    if (found == 1) {
        cpus[1] = cpus[0];
    }
#endif
    return cpus;
}

void runOn(pid_t pid, int cpu) {
#ifdef CPU_SET
    if (cpu < 0) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(pid, sizeof set, &set);  // where it can't, the system places the game
#else
    (void)pid;
    (void)cpu;
#endif
}

}  // namespace

BurstResult measureBurst(const Config& config, std::size_t which) {
    const WindowSize window = kBurstWindows[which];
    BurstResult result(window, config.burstKeys);
    // Each render's picture of a large window is not kept: only their count.
    GameInPty game(gameOptions(config, "", "", GameTerminal{window.columns, window.rows, false}));
    if (!game.waitUntilShown(startShown, 5000 * kMs)) {
        throw std::runtime_error("the game showed no board within 5 s");
    }
    game.send("g");
    if (!game.waitUntilShown(showsRunning, 2000 * kMs)) {
        throw std::runtime_error("the game did not start");
    }
    // The bursts of both windows run at once, and the CPU per render of one is set against
    // the other's. Left where the system puts them, the two figures differed by -11 % to
    // +45 % from run to run, with the processors each game happened to run on; kept each on
    // a processor of its own, once by +64 % (a processor can be slow for a whole run). So
    // each game spends every other second on each of the same two processors, the one on
    // the first while the other is on the second.
    const std::array<int, 2> cpus = burstProcessors();
    runOn(game.pid(), cpus[which % 2]);
    game.settle(300 * kMs, 2000 * kMs);
    const Burst burst = burstOfKeys(config.burstKeys);
    const std::size_t rendersBefore = game.renderCount();
    const std::int64_t cpu0 = game.cpuTime();
    const std::int64_t t0 = now();
    game.send(burst.keys + "p");
    const std::int64_t allowed =
        static_cast<std::int64_t>(result.floorMs() * 2 * kMs) + 10000 * kMs;
    for (std::size_t second = 1; !game.waitUntilShown(showsPaused, 1000 * kMs); ++second) {
        if (now() - t0 > allowed) {
            throw std::runtime_error("the burst was not worked off in " +
                                     std::to_string(allowed / kMs) + " ms");
        }
        runOn(game.pid(), cpus[(which + second) % 2]);
    }
    result.ms = ms(game.lastReadTime() - t0);
    result.cpuMs = ms(game.cpuTime() - cpu0);
    result.renders = game.renderCount() - rendersBefore;
    if (shownSpeed(game.picture()) != burst.speed) {
        throw std::runtime_error("the burst left speed " +
                                 std::to_string(shownSpeed(game.picture())) + ", its keys say " +
                                 std::to_string(burst.speed));
    }
    quit(game);
    result.maxRssKiB = game.peakKiB();
    return result;
}

// A whole game, the same at every run: the seed is fixed, and so are the bench's own
// choices of turns, moves and waits. It starts, plays at speed 5 with a few gravity steps
// per piece, switches the preview on and off, pauses once, changes the speed, and goes on
// until the well fills up or 50 pieces have landed.
PlayedGame playScriptedGame(const Config& config) {
    PlayedGame result;
    result.seedTime = kScriptSeconds;
    GameInPty game(gameOptions(config, result.seedTime));
    awaitBoard(game);
    game.settle(200 * kMs, 2000 * kMs);
    setSpeed(game, 5);
    start(game);
    std::mt19937 random(7);
    const auto& renders = game.renders();
    // The well's fixed blocks, as they were when the falling piece came in.
    Screen stack = game.picture();
    const int maxPieces = 50;
    for (int piece = 0; piece < maxPieces && !game.closed(); ++piece) {
        if (piece == 2) {
            keys(game, "v", 40 * kMs);
        }
        if (piece == 6) {
            keys(game, "p", 400 * kMs);
            keys(game, "p", 40 * kMs);
        }
        if (piece == 9) {
            keys(game, "i", 40 * kMs);
        }
        if (piece == 14) {
            keys(game, "v", 40 * kMs);
        }
        if (piece == 18) {
            keys(game, "d", 40 * kMs);
        }
        // Let it fall a row or three, turn it, move it, and drop it.
        int falls = 1 + static_cast<int>(random() % 3);
        int turns = static_cast<int>(random() % 4);
        int shift = lowestPlace(stack, random) - kWellWidth / 2;
        long landing = placePiece(game, falls, turns, shift);
        if (landing > 0) {
            // Just before the landing the dropped piece lay where it is now fixed.
            stack = renders[std::size_t(landing) - 1].after;
        }
        result.pieces = piece + 1;
    }
    finishGame(game, result);
    return result;
}

namespace {

// The row-removing game's pieces, all straight bars (type a, upright as they come in, at
// the well's middle column), each given turns and moved. Three lying side by side fill
// columns 1 to 12 of the bottom row and one upright against the right wall fills column
// 13: the row is removed, and three blocks of the upright one are left. Three more lying
// bars fill the bottom row beside them, which is removed too.
struct Placement {
    int turns;
    int shift;
};
constexpr Placement kTwoRowsOfBars[] = {
    {1, -5}, {1, -1}, {1, 3}, {0, 6}, {1, -5}, {1, -1}, {1, 3},
};
constexpr int kBarType = 0;

}  // namespace

PlayedGame playRowRemovingGame(const Config& config) {
    static_assert(sizeof kTwoRowsOfBars / sizeof kTwoRowsOfBars[0] == 7,
                  "a bar dealt for each placement");
    PlayedGame result;
    result.seedTime = std::to_string(testclock::timeDealing(
        {kBarType, kBarType, kBarType, kBarType, kBarType, kBarType, kBarType}));
    GameInPty game(gameOptions(config, result.seedTime));
    awaitBoard(game);
    game.settle(200 * kMs, 2000 * kMs);
    setSpeed(game, 5);
    start(game);
    for (const Placement& bar : kTwoRowsOfBars) {
        if (game.closed()) {
            break;
        }
        placePiece(game, 1, bar.turns, bar.shift);
        ++result.pieces;
    }
    finishGame(game, result);
    // The score shown must have gone up from 0, a row at a time.
    bool rising = result.scores.size() >= 2 && result.scores.front() == 0;
    for (std::size_t i = 1; i < result.scores.size(); ++i) {
        rising = rising && result.scores[i] == result.scores[i - 1] + 1;
    }
    if (!rising) {
        std::string shown;
        for (int score : result.scores) {
            shown += (shown.empty() ? "" : ", ") + std::to_string(score);
        }
        throw std::runtime_error("the row-removing game's score did not go up a row at a time (" +
                                 shown + ")");
    }
    return result;
}

void replayThroughLibraries(PlayedGame& game) {
    if (!game.error.empty()) {
        return;
    }
    game.ncurses = replayThroughNcurses(game.screens, kTerm);
    for (const char* type : kTerminalTypes) {
        game.types.push_back(renderForType(game.screens, type));
        drawWithLibraries(game.types.back());
    }
}

// ---------------------------------------------------------------------------------------
// What was found, as JSON.

double PlayedGame::average(Step step) const {
    return meanBytes(bytesByStep, {step});
}

std::size_t PlayedGame::count(Step step) const {
    auto found = bytesByStep.find(step);
    return found == bytesByStep.end() ? 0 : found->second.size();
}

double PlayedGame::bytesPerSidewaysMove() const {
    return meanBytes(bytesByStep, {Step::Left, Step::Right});
}

double PlayedGame::overNcurses() const {
    return ncurses.bytes == 0 ? NAN
                              : static_cast<double>(bytes) / static_cast<double>(ncurses.bytes);
}

void StartupResult::json(JsonObject& out) const {
    out.text("error", error);
    out.number("median", medianMs());
    out.number("max", maxMs());
    out.numbers("runs", ms);
}

void IdleResult::json(JsonObject& out) const {
    out.text("error", error);
    out.integer("ready", static_cast<long long>(readyBytes));
    out.integer("paused", static_cast<long long>(pausedBytes));
}

void GravityResult::json(JsonObject& out) const {
    out.text("error", error);
    out.integer("passes_per_step", passes);
    out.number("period_ms", periodMs());
    out.number("nominal_ms", nominalMs());
    out.number("work_per_pass_ms", workPerPassMs);
    out.number("expected_ms", expectedMs());
    out.number("deviation_percent", deviationPercent());
    out.number("sleep_overrun_per_pass_ms", overrunPerPassMs());
    out.numbers("periods_ms", periodsMs);
}

void LatencyResult::json(JsonObject& out) const {
    out.text("error", error);
    out.integer("keys", static_cast<long long>(ms.size()));
    out.integer("lost", lost);
    out.number("p50", p50Ms());
    out.number("p99", p99Ms());
    out.number("min", percentile(ms, 0));
    out.number("max", maxMs());
    out.numbers("samples", ms);
}

void BurstResult::json(JsonObject& out) const {
    out.text("error", error);
    out.integer("keys", keys);
    out.integer("passes_at_the_least", passes());
    out.number("ms", ms);
    out.number("floor_ms", floorMs());
    out.number("over_floor_percent", overFloorPercent());
    out.number("cpu_ms", cpuMs);
    out.integer("renders", static_cast<long long>(renders));
    out.number("cpu_per_render_us", cpuPerRenderUs());
}

void CpuResult::json(JsonObject& out) const {
    out.text("error", error);
    out.number("seconds", seconds);
    out.number("cpu_ms", cpuMs);
    out.number("percent_of_core", percent());
}

void PlayedGame::json(JsonObject& out) const {
    out.text("error", error);
    out.text("seed_time", seedTime);
    out.integer("pieces", pieces);
    out.integer("score", score());
    out.boolean("ended_by_lost_game", lost);
    out.integer("renders", static_cast<long long>(renders()));
    out.integer("bytes", static_cast<long long>(bytes));
    for (Step s : {Step::Down, Step::Left, Step::Right, Step::Other}) {
        JsonObject& step = out.object(std::string("renders_") + stepName(s));
        step.integer("count", static_cast<long long>(count(s)));
        step.number("mean_bytes", average(s));
    }
    out.number("bytes_per_gravity_step", average(Step::Down));
    out.number("bytes_per_sideways_move", bytesPerSidewaysMove());
    JsonObject& replay = out.object("ncurses");
    replay.boolean("available", ncurses.available);
    replay.text("error", ncurses.error);
    replay.text("terminal", ncurses.terminal);
    replay.integer("bytes", static_cast<long long>(ncurses.bytes));
    replay.integer("setup_bytes_not_counted", static_cast<long long>(ncurses.setupBytes));
    replay.integer("screens", static_cast<long long>(ncurses.screens));
    replay.integer("screens_verified", static_cast<long long>(ncurses.screensVerified));
    replay.number("ours_over_ncurses", overNcurses());
}

Results::Results() {
    for (std::size_t i = 0; i < gravity.size(); ++i) {
        gravity[i] = GravityResult(kGravitySpeeds[i]);
    }
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        bursts[i] = BurstResult(kBurstWindows[i], 0);
    }
    // Until a measurement is made, its figures say so.
    const char* const notRun = "not run";
    startup.error = idle.error = latency.error = notRun;
    cpuReady.error = cpuRunning.error = cpuBareLoop.error = cpuPlainLoop.error = notRun;
    scripted.error = rowRemoving.error = notRun;
    for (GravityResult& g : gravity) {
        g.error = notRun;
    }
    for (BurstResult& b : bursts) {
        b.error = notRun;
    }
}

long Results::maxRssKiB() const {
    long most = std::max({startup.maxRssKiB, idle.maxRssKiB, latency.maxRssKiB, cpuReady.maxRssKiB,
                          cpuRunning.maxRssKiB});
    // The bursts in the bench's own window: the game in a larger one has a larger buffer.
    for (const BurstResult& b : bursts) {
        if (b.window.columns == kColumns && b.window.rows == kRows) {
            most = std::max(most, b.maxRssKiB);
        }
    }
    for (const GravityResult& g : gravity) {
        most = std::max(most, g.maxRssKiB);
    }
    return most;
}

JsonObject Results::json(const Config& config) const {
    JsonObject json;
    json.boolean("quick", config.quick);
    json.text("game", config.game);
    json.text("terminal",
              std::string(kTerm) + " " + std::to_string(kColumns) + "x" + std::to_string(kRows));
    for (std::size_t i = 0; i < gravity.size(); ++i) {
        gravity[i].json(
            json.object("gravity").object("speed_" + std::to_string(kGravitySpeeds[i])));
    }
    idle.json(json.object("idle_bytes_per_second"));
    scripted.json(json.object("scripted_game"));
    rowRemoving.json(json.object("row_removing_game"));
    JsonObject& cpu = json.object("cpu");
    cpuReady.json(cpu.object("Ready"));
    cpuRunning.json(cpu.object("Running"));
    cpuBareLoop.json(cpu.object("bare_loop"));
    cpu.object("bare_loop").integer("max_rss_kib", cpuBareLoop.maxRssKiB);
    cpu.number("running_over_bare_loop", runningOverBareLoop());
    cpuPlainLoop.json(cpu.object("plain_loop"));
    cpu.number("running_over_plain_loop", runningOverPlainLoop());
    JsonObject& burst = json.object("burst");
    for (const BurstResult& b : bursts) {
        b.json(burst.object(b.name()));
    }
    burst.number("cpu_per_render_growth", cpuPerRenderGrowth());
    latency.json(json.object("latency_ms"));
    startup.json(json.object("startup_ms"));
    JsonObject& types = json.object("terminal_types");
    for (const char* type : kTerminalTypes) {
        JsonObject& one = types.object(type);
        double most = NAN;
        for (const auto& [game, name] :
             {std::pair<const PlayedGame&, const char*>{scripted, "scripted_game"},
              {rowRemoving, "row_removing_game"}}) {
            for (const TypeReplay& replay : game.types) {
                if (replay.type == type) {
                    replay.json(one.object(name));
                    most = std::isnan(most) ? replay.overNcurses()
                                            : std::max(most, replay.overNcurses());
                }
            }
        }
        one.number("most_ours_over_ncurses", most);
    }
    // Both games on the bench's own terminal: the game's bytes, and the libraries' for the
    // same pictures.
    JsonObject& both = json.object("both_games");
    both.text("terminal", kTerm);
    both.integer("bytes", static_cast<long long>(scripted.bytes + rowRemoving.bytes));
    std::uint64_t ncursesBytes = 0;
    std::uint64_t slangBytes = 0;
    bool drawn = !scripted.types.empty() && !rowRemoving.types.empty();
    for (const PlayedGame* game : {&scripted, &rowRemoving}) {
        for (const TypeReplay& replay : game->types) {
            if (replay.type == kTerm) {
                ncursesBytes += replay.ncurses.bytes;
                slangBytes += replay.slang.bytes;
                drawn = drawn && replay.ncurses.made() && replay.slang.made();
            }
        }
    }
    both.integer("ncurses_bytes", static_cast<long long>(ncursesBytes));
    both.integer("slang_bytes", static_cast<long long>(slangBytes));
    both.number("slang_over_ncurses",
                drawn ? static_cast<double>(slangBytes) / static_cast<double>(ncursesBytes) : NAN);
    json.integer("max_rss_kib", maxRssKiB());
    json.text("max_rss_kib_is", "VmHWM of the game's own image, read before it is told to quit");
    JsonObject& rss = json.object("max_rss_kib_by_measurement");
    rss.integer("startup", startup.maxRssKiB);
    rss.integer("idle", idle.maxRssKiB);
    for (std::size_t i = 0; i < gravity.size(); ++i) {
        rss.integer("gravity_speed_" + std::to_string(kGravitySpeeds[i]), gravity[i].maxRssKiB);
    }
    rss.integer("latency", latency.maxRssKiB);
    rss.integer("cpu_ready", cpuReady.maxRssKiB);
    rss.integer("cpu_running", cpuRunning.maxRssKiB);
    for (const BurstResult& b : bursts) {
        rss.integer("burst_" + b.name(), b.maxRssKiB);
    }
    json.integer("max_rss_kib_scripted_game_with_preload", scripted.maxRssKiB);
    json.integer("max_rss_kib_row_removing_game_with_preload", rowRemoving.maxRssKiB);
    return json;
}

}  // namespace bench
