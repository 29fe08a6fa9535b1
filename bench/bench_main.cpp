// blockfall's benchmarks: the real game in a pseudo-terminal of its own, measured from the
// outside. Prints one table and writes the same figures as JSON.
//
//   blockfall_bench [--game PATH] [--preload PATH] [--out DIR]
//
// BENCH_QUICK=1 shortens the long measurements (CPU, gravity, latency) for a quick look;
// the figures are then rougher and the JSON says so.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game_layout.h"
#include "ncurses_replay.h"
#include "pty_session.h"
#include "steps.h"

#ifndef BLOCKFALL_BENCH_GAME
#define BLOCKFALL_BENCH_GAME "blockfall"
#endif
#ifndef BLOCKFALL_BENCH_PRELOAD
#define BLOCKFALL_BENCH_PRELOAD ""
#endif
#ifndef BLOCKFALL_BENCH_OUT
#define BLOCKFALL_BENCH_OUT "bench"
#endif

namespace bench {

namespace {

using namespace layout;
using term::Screen;

// The game's own numbers: a pass sleeps 15 ms while Running, and gravity waits
// 150 / speed + 1 passes.
constexpr double kPassMs = 15.0;
int passesPerStep(int speed) {
    return 150 / speed + 1;
}

// The terminal: size, type and character set of an ordinary UTF-8 terminal window.
constexpr int kColumns = 80;
constexpr int kRows = 24;
const char* const kTerm = "xterm-256color";

// The seed the scripted game is dealt from (its calendar time, as time() answers it).
const char* const kScriptSeconds = "1700000000";

// The bytes the game sends when it hands the terminal back; not part of any render.
const std::string kLeaveSequence = "\x1b[0m\x1b[?25h";

struct Config {
    std::string game = BLOCKFALL_BENCH_GAME;
    std::string preload = BLOCKFALL_BENCH_PRELOAD;
    std::string out = BLOCKFALL_BENCH_OUT;
    bool quick = false;
    double cpuSeconds = 60;
    int gravityIntervals = 20;
    double gravitySeconds = 15;
    int latencyKeys = 300;
    int startupRuns = 20;
};

double ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank.
    std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
    return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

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

std::string fixed(double value, int decimals) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// ---------------------------------------------------------------------------------------
// Driving the game.

class Game {
public:
    Game(const Config& config, bool seeded) {
        PtySession::Options options;
        options.program = config.game;
        options.columns = kColumns;
        options.rows = kRows;
        options.environment = {std::string("TERM=") + kTerm, "LANG=C.UTF-8",
                               "PATH=/usr/local/bin:/usr/bin:/bin"};
        if (const char* home = std::getenv("HOME")) {
            options.environment.push_back(std::string("HOME=") + home);
        }
        if (seeded) {
            if (config.preload.empty()) {
                throw std::runtime_error("no preload library to fix the game's seed");
            }
            options.environment.push_back("LD_PRELOAD=" + config.preload);
            options.environment.push_back(std::string("BLOCKFALL_FIXED_TIME=") + kScriptSeconds);
        }
        m_session = std::make_unique<PtySession>(options);
    }

    PtySession& session() { return *m_session; }

    // Waits for a render whose picture makes test() true; answers its index or -1.
    long awaitPicture(const std::function<bool(const Screen&)>& test, std::int64_t timeout) {
        const std::vector<Render>& renders = m_session->renders();
        return m_session->waitForRender([&](std::size_t i) { return test(renders[i].after); },
                                        timeout);
    }

    // The first complete picture; answers its render's index.
    long awaitBoard() {
        long index = awaitPicture(startShown, 5000 * kMs);
        if (index < 0) {
            throw std::runtime_error("the game showed no board within 5 s");
        }
        return index;
    }

    // One key at a time, each shown before the next is sent.
    void setSpeed(int speed) {
        while (shownSpeed(m_session->picture()) != speed) {
            int shown = shownSpeed(m_session->picture());
            int next = shown < speed ? shown + 1 : shown - 1;
            m_session->send(next > shown ? "i" : "d");
            if (awaitPicture([next](const Screen& p) { return shownSpeed(p) == next; },
                             2000 * kMs) < 0) {
                throw std::runtime_error("the speed did not change");
            }
        }
    }

    void start() {
        m_session->send("g");
        if (awaitPicture(showsRunning, 2000 * kMs) < 0) {
            throw std::runtime_error("the game did not start");
        }
    }

    // Sends keys with a pause after each, long enough for one pass to take it.
    void keys(const std::string& keys, std::int64_t gap) {
        for (char key : keys) {
            m_session->send(std::string(1, key));
            m_session->pumpFor(gap);
        }
    }

    void quit() {
        if (!m_session->closed()) {
            m_session->send("q");
        }
        if (!m_session->waitForExit(3000 * kMs)) {
            throw std::runtime_error("the game did not end after q");
        }
    }

private:
    std::unique_ptr<PtySession> m_session;
};

// Moves a piece that just came in towards one side of the well, so that pieces land side
// by side and a long run does not stack them up to a lost game.
void spreadPiece(Game& game, int piece) {
    static const char* const moves[] = {"444444", "666666", "444", "666", ""};
    game.keys(moves[piece % 5], 20 * kMs);
}

// ---------------------------------------------------------------------------------------
// The measurements.

struct StartupResult {
    std::string error;  // why it could not be measured
    std::vector<double> ms;
    long maxRssKiB = 0;
};

// The complete picture of a new game: the reference's frame and panel, and a piece in the
// well. The piece's type changes from run to run with the calendar time, and so do the
// blanks it left at the preview position, which only differ in colour.
bool completeStart(const Screen& p, const Screen& reference) {
    for (int row = 1; row <= p.height(); ++row) {
        for (int column = 1; column <= p.width(); ++column) {
            bool well = column >= kWellColumn && column <= kWellLastColumn && row >= kWellRow &&
                        row <= kWellLastRow;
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

StartupResult measureStartup(const Config& config, Screen& reference) {
    StartupResult result;
    for (int run = 0; run < config.startupRuns; ++run) {
        Game game(config, false);
        long index;
        if (run == 0) {
            // The picture the game settles on is the complete one; the first render that
            // shows it ends the start-up.
            game.awaitBoard();
            game.session().settle(500 * kMs, 3000 * kMs);
            reference = game.session().picture();
            index = -1;
            const auto& renders = game.session().renders();
            for (std::size_t i = 0; i < renders.size(); ++i) {
                if (completeStart(renders[i].after, reference)) {
                    index = static_cast<long>(i);
                    break;
                }
            }
        } else {
            index = game.awaitPicture(
                [&reference](const Screen& p) { return completeStart(p, reference); }, 5000 * kMs);
        }
        if (index < 0) {
            throw std::runtime_error("start-up: no complete picture in run " +
                                     std::to_string(run + 1) + "; the terminal shows:\n" +
                                     game.session().picture().text());
        }
        result.ms.push_back(
            ms(game.session().renders()[std::size_t(index)].end - game.session().execTime()));
        game.quit();
        result.maxRssKiB = std::max(result.maxRssKiB, game.session().usage().ru_maxrss);
    }
    return result;
}

struct IdleResult {
    std::string error;  // why it could not be measured
    std::uint64_t readyBytes = 0;
    std::uint64_t pausedBytes = 0;
    double seconds = 1.0;
    long maxRssKiB = 0;
};

IdleResult measureIdle(const Config& config) {
    IdleResult result;
    Game game(config, false);
    game.awaitBoard();
    game.session().settle(300 * kMs, 3000 * kMs);
    std::uint64_t before = game.session().bytesRead();
    game.session().pumpFor(static_cast<std::int64_t>(result.seconds * 1000) * kMs);
    result.readyBytes = game.session().bytesRead() - before;

    game.start();
    game.session().send("p");
    if (game.awaitPicture(showsPaused, 2000 * kMs) < 0) {
        throw std::runtime_error("the game did not pause");
    }
    game.session().settle(300 * kMs, 3000 * kMs);
    before = game.session().bytesRead();
    game.session().pumpFor(static_cast<std::int64_t>(result.seconds * 1000) * kMs);
    result.pausedBytes = game.session().bytesRead() - before;
    game.quit();
    result.maxRssKiB = game.session().usage().ru_maxrss;
    return result;
}

struct GravityResult {
    std::string error;  // why it could not be measured
    int speed = 0;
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
};

GravityResult measureGravity(const Config& config, int speed) {
    GravityResult result;
    result.speed = speed;
    result.passes = passesPerStep(speed);
    // At least the configured number of steps, and at the higher speeds as many as fill
    // some 15 s: how late a sleep ends varies from pass to pass.
    const int intervals =
        std::max(config.gravityIntervals,
                 static_cast<int>(config.gravitySeconds * 1000.0 / (result.passes * kPassMs)));
    Game game(config, false);
    game.awaitBoard();
    game.setSpeed(speed);
    game.start();
    // Each render from now on is a gravity step (a row down, or a landing with a new piece)
    // or, after a landing, the new piece moved aside.
    int piece = 0;
    spreadPiece(game, piece++);
    const auto& renders = game.session().renders();
    std::size_t seen = renders.size();
    bool chain = false;  // the last render was a one-row step
    std::int64_t lastStep = 0;
    std::int64_t firstCpu = -1;
    std::int64_t lastCpu = -1;
    int stepsBetween = 0;  // gravity steps from the first measured one to the last
    int stepsSinceFirst = 0;
    std::int64_t deadline =
        now() + static_cast<std::int64_t>((intervals + 20) * result.passes * (kPassMs * 1.2)) * kMs;
    while (static_cast<int>(result.periodsMs.size()) < intervals) {
        if (now() > deadline || game.session().closed()) {
            throw std::runtime_error("gravity: too few steps at speed " + std::to_string(speed));
        }
        game.session().pumpUntil(deadline, [&] { return renders.size() > seen; });
        for (; seen < renders.size(); ++seen) {
            Step step = classify(renders[seen - 1].after, renders[seen].after);
            std::int64_t cpu = game.session().cpuTime();
            if (step == Step::Down) {
                if (chain) {
                    result.periodsMs.push_back(ms(renders[seen].start - lastStep));
                }
                if (firstCpu < 0) {
                    firstCpu = cpu;
                    stepsSinceFirst = 0;
                } else {
                    lastCpu = cpu;
                    stepsBetween = stepsSinceFirst;
                }
                chain = true;
                lastStep = renders[seen].start;
                ++stepsSinceFirst;
            } else {
                chain = false;
                if (wellLetters(renders[seen].after).size() !=
                    wellLetters(renders[seen - 1].after).size()) {
                    // A landing: a gravity step too. The new piece goes aside.
                    if (firstCpu >= 0) {
                        ++stepsSinceFirst;
                    }
                    spreadPiece(game, piece++);
                    seen = renders.size() - 1;
                }
            }
        }
    }
    if (firstCpu >= 0 && lastCpu > firstCpu && stepsBetween > 0) {
        result.workPerPassMs = ms(lastCpu - firstCpu) / (stepsBetween * result.passes);
    }
    game.quit();
    result.maxRssKiB = game.session().usage().ru_maxrss;
    return result;
}

struct LatencyResult {
    std::string error;  // why it could not be measured
    std::vector<double> ms;
    int lost = 0;
    long maxRssKiB = 0;
};

LatencyResult measureLatency(const Config& config) {
    LatencyResult result;
    std::mt19937 random(20240901);
    std::uniform_int_distribution<int> gapUs(40000, 100000);
    // Right and left in turn, as digits and as arrow keys, so the piece stays in the middle.
    const std::string keys[] = {"6", "4", "\x1b[C", "\x1b[D"};
    int sent = 0;
    while (static_cast<int>(result.ms.size()) + result.lost < config.latencyKeys) {
        Game game(config, false);
        game.awaitBoard();
        // The slowest speed: a gravity step only every 2.27 s, and one piece lasts the run.
        game.setSpeed(1);
        game.start();
        game.session().settle(100 * kMs, 1000 * kMs);
        while (static_cast<int>(result.ms.size()) + result.lost < config.latencyKeys) {
            game.session().pumpFor(gapUs(random) * 1000LL);
            const Screen before = game.session().picture();
            if (wellLetters(before).size() != kBlocksPerPiece) {
                break;  // the piece landed: a new game
            }
            const std::vector<int> columns = letterColumns(before);
            std::int64_t written = now();
            game.session().send(keys[sent++ % 4]);
            const std::vector<Render>& renders = game.session().renders();
            long index = game.session().waitForRender(
                [&](std::size_t i) {
                    return renders[i].start > written &&
                           (letterColumns(renders[i].after) != columns ||
                            wellLetters(renders[i].after).size() != kBlocksPerPiece);
                },
                300 * kMs);
            const Screen& shown =
                index < 0 ? game.session().picture() : renders[std::size_t(index)].after;
            if (wellLetters(shown).size() != kBlocksPerPiece) {
                // The piece landed meanwhile: the key's effect can't be told from the new
                // piece's. The sample is dropped and a new game started.
                break;
            }
            if (index < 0) {
                ++result.lost;
            } else {
                result.ms.push_back(
                    ms(game.session().renders()[std::size_t(index)].start - written));
            }
        }
        game.quit();
        result.maxRssKiB = std::max(result.maxRssKiB, game.session().usage().ru_maxrss);
    }
    return result;
}

struct CpuResult {
    const char* state = "";
    double seconds = 0;
    double cpuMs = 0;
    long maxRssKiB = 0;
    std::string error;

    double percent() const { return cpuMs / (seconds * 1000.0) * 100.0; }
};

CpuResult measureCpu(const Config& config, bool running) {
    CpuResult result;
    result.state = running ? "Running" : "Ready";
    try {
        Game game(config, false);
        game.awaitBoard();
        int piece = 0;
        if (running) {
            // Speed 1, pieces moved aside as they come: a minute of play without a lost game.
            game.setSpeed(1);
            game.start();
            spreadPiece(game, piece++);
        }
        game.session().settle(500 * kMs, 2000 * kMs);
        std::int64_t t0 = now();
        std::int64_t cpu0 = game.session().cpuTime();
        std::int64_t end = t0 + static_cast<std::int64_t>(config.cpuSeconds * 1e9);
        std::size_t letters = wellLetters(game.session().picture()).size();
        while (now() < end) {
            game.session().pumpUntil(
                end, [&] { return wellLetters(game.session().picture()).size() != letters; });
            if (wellLetters(game.session().picture()).size() != letters) {
                spreadPiece(game, piece++);
            }
            letters = wellLetters(game.session().picture()).size();
            if (game.session().closed()) {
                throw std::runtime_error("the game ended during the CPU measurement");
            }
        }
        std::int64_t cpu1 = game.session().cpuTime();
        result.seconds = static_cast<double>(now() - t0) / 1e9;
        result.cpuMs = ms(cpu1 - cpu0);
        game.quit();
        result.maxRssKiB = game.session().usage().ru_maxrss;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

struct ScriptResult {
    std::string error;  // why it could not be measured
    std::size_t renders = 0;
    int pieces = 0;
    bool lost = false;  // ended by a lost game rather than by q
    std::uint64_t bytes = 0;
    std::map<Step, std::vector<double>> bytesByStep;
    std::vector<Screen> screens;  // after each render
    ReplayResult ncurses;
    long maxRssKiB = 0;
    std::vector<std::string> notUnderstood;  // by the terminal in memory
    int score = 0;
    Screen last;

    double average(Step step) const {
        auto found = bytesByStep.find(step);
        return found == bytesByStep.end() ? NAN : mean(found->second);
    }
    std::size_t count(Step step) const {
        auto found = bytesByStep.find(step);
        return found == bytesByStep.end() ? 0 : found->second.size();
    }
};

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

// A whole game, the same at every run: the seed is fixed, and so are the bench's own
// choices of turns, moves and waits. It starts, plays at speed 5 with a few gravity steps
// per piece, switches the preview on and off, pauses once, changes the speed, and goes on
// until the well fills up or 50 pieces have landed.
ScriptResult playScriptedGame(const Config& config) {
    ScriptResult result;
    Game game(config, true);
    game.awaitBoard();
    game.session().settle(200 * kMs, 2000 * kMs);
    game.setSpeed(5);
    game.start();
    std::mt19937 random(7);
    const auto& renders = game.session().renders();
    // The well's fixed blocks, as they were when the falling piece came in.
    Screen stack = game.session().picture();
    const int maxPieces = 50;
    for (int piece = 0; piece < maxPieces && !game.session().closed(); ++piece) {
        if (piece == 2) {
            game.keys("v", 40 * kMs);
        }
        if (piece == 6) {
            game.keys("p", 400 * kMs);
            game.keys("p", 40 * kMs);
        }
        if (piece == 9) {
            game.keys("i", 40 * kMs);
        }
        if (piece == 14) {
            game.keys("v", 40 * kMs);
        }
        if (piece == 18) {
            game.keys("d", 40 * kMs);
        }
        // Let it fall a row or three, turn it, move it, and drop it.
        int falls = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < falls && !game.session().closed(); ++i) {
            game.session().waitForRender(
                [&](std::size_t i) {
                    return i > 0 && classify(renders[i - 1].after, renders[i].after) == Step::Down;
                },
                1500 * kMs);
        }
        int turns = static_cast<int>(random() % 4);
        int shift = lowestPlace(stack, random) - kWellWidth / 2;
        std::string moves(std::size_t(turns), '8');
        moves += std::string(std::size_t(std::abs(shift)), shift < 0 ? '4' : '6');
        game.keys(moves, 40 * kMs);
        std::size_t beforeDrop = renders.size();
        game.session().send("2");
        // The drop shows in the next pass or two; the landing comes with the gravity step
        // after it (or in the same pass), which brings in the next piece: four letters
        // more in the well, less thirteen for every row removed, never the same count.
        long landing = game.session().waitForRender(
            [&](std::size_t i) {
                return i >= beforeDrop && i > 0 &&
                       wellLetters(renders[i].after).size() !=
                           wellLetters(renders[i - 1].after).size();
            },
            2000 * kMs);
        if (landing > 0) {
            // Just before the landing the dropped piece lay where it is now fixed.
            stack = renders[std::size_t(landing) - 1].after;
        }
        result.pieces = piece + 1;
    }
    if (!game.session().closed()) {
        game.quit();
    } else {
        result.lost = true;
        game.session().waitForExit(3000 * kMs);
    }
    result.maxRssKiB = game.session().usage().ru_maxrss;
    result.notUnderstood = game.session().notUnderstood();

    for (std::size_t i = 0; i < renders.size(); ++i) {
        std::string bytes = renders[i].bytes;
        if (i + 1 == renders.size() && bytes.size() >= kLeaveSequence.size() &&
            bytes.compare(bytes.size() - kLeaveSequence.size(), kLeaveSequence.size(),
                          kLeaveSequence) == 0) {
            // The hand-back at the end is no part of the picture.
            bytes.resize(bytes.size() - kLeaveSequence.size());
        }
        result.bytes += bytes.size();
        result.screens.push_back(renders[i].after);
        if (i > 0) {
            result.bytesByStep[classify(renders[i - 1].after, renders[i].after)].push_back(
                static_cast<double>(bytes.size()));
        }
    }
    result.renders = renders.size();
    if (!renders.empty()) {
        result.last = renders.back().after;
        result.score = shownScore(result.last);
    }
    return result;
}

// Runs one measurement; a failure is the figure's, and the others go on.
template <typename Result, typename Measure>
Result attempt(Measure measure) {
    try {
        return measure();
    } catch (const std::exception& e) {
        std::cerr << "    not measured: " << e.what() << "\n";
        Result result;
        result.error = e.what();
        return result;
    }
}

// ---------------------------------------------------------------------------------------
// Report.

struct Row {
    std::string figure;
    std::string measured;
    std::string target;
    std::string verdict;
};

std::string verdict(bool met) {
    return met ? "met" : "MISSED";
}

class Json {
public:
    void open(const std::string& key) {
        comma();
        if (!key.empty()) {
            m_text += "\"" + key + "\": ";
        }
        m_text += "{";
        m_first = true;
    }
    void close() {
        m_text += "}";
        m_first = false;
    }
    void number(const std::string& key, double value) {
        comma();
        m_text += "\"" + key + "\": " + (std::isnan(value) ? "null" : fixed(value, 4));
    }
    void integer(const std::string& key, long long value) {
        comma();
        m_text += "\"" + key + "\": " + std::to_string(value);
    }
    void text(const std::string& key, const std::string& value) {
        comma();
        std::string escaped;
        for (char c : value) {
            if (c == '"' || c == '\\') {
                escaped += '\\';
            }
            escaped += c;
        }
        m_text += "\"" + key + "\": \"" + escaped + "\"";
    }
    void boolean(const std::string& key, bool value) {
        comma();
        m_text += "\"" + key + "\": " + (value ? "true" : "false");
    }
    void numbers(const std::string& key, const std::vector<double>& values) {
        comma();
        m_text += "\"" + key + "\": [";
        for (std::size_t i = 0; i < values.size(); ++i) {
            m_text += (i ? ", " : "") + fixed(values[i], 3);
        }
        m_text += "]";
    }
    const std::string& str() const { return m_text; }

private:
    void comma() {
        if (!m_first) {
            m_text += ", ";
        }
        m_first = false;
    }
    std::string m_text;
    bool m_first = true;
};

int run(const Config& config) {
    if (mkdir(config.out.c_str(), 0755) != 0 && errno != EEXIST) {
        std::cerr << "blockfall_bench: cannot make " << config.out << "\n";
        return 1;
    }
    std::cerr << "blockfall_bench: measuring " << config.game
              << (config.quick ? " (quick run)" : "") << "; this takes about "
              << (config.quick ? "1" : "3") << " minutes\n";

    // The two CPU runs only sit and wait: they run beside the others, each in a process
    // and a terminal of its own. A process's CPU time is its own, whatever else runs.
    CpuResult cpuReady;
    CpuResult cpuRunning;
    std::thread readyThread([&] { cpuReady = measureCpu(config, false); });
    std::thread runningThread([&] { cpuRunning = measureCpu(config, true); });
    // Should a measurement fail, the two runs are still waited for before the bench ends.
    struct Join {
        std::thread& a;
        std::thread& b;
        ~Join() {
            if (a.joinable()) {
                a.join();
            }
            if (b.joinable()) {
                b.join();
            }
        }
    } join{readyThread, runningThread};

    Screen reference;
    auto step = [](const char* what) { std::cerr << "  " << what << "\n"; };
    step("start-up");
    StartupResult startup =
        attempt<StartupResult>([&] { return measureStartup(config, reference); });
    step("idle output");
    IdleResult idle = attempt<IdleResult>([&] { return measureIdle(config); });
    std::vector<GravityResult> gravity;
    for (int speed : {1, 3, 10}) {
        step(("gravity at speed " + std::to_string(speed)).c_str());
        gravity.push_back(attempt<GravityResult>([&] { return measureGravity(config, speed); }));
        gravity.back().speed = speed;
        gravity.back().passes = passesPerStep(speed);
    }
    step("key to screen latency");
    LatencyResult latency = attempt<LatencyResult>([&] { return measureLatency(config); });
    step("scripted game");
    ScriptResult script = attempt<ScriptResult>([&] { return playScriptedGame(config); });
    step("CPU (waiting for the two one-minute runs)");
    readyThread.join();
    runningThread.join();
    // After the other runs: the replay sets the bench's own locale, which is no business
    // of threads that are still running.
    step("the scripted game's screens through ncurses");
    if (script.error.empty()) {
        script.ncurses = replayThroughNcurses(script.screens, kTerm);
    }

    long maxRss = std::max({startup.maxRssKiB, idle.maxRssKiB, latency.maxRssKiB,
                            cpuReady.maxRssKiB, cpuRunning.maxRssKiB});
    for (const GravityResult& g : gravity) {
        maxRss = std::max(maxRss, g.maxRssKiB);
    }

    std::vector<Row> rows;
    auto notMeasured = [&rows](const std::string& figure, const std::string& target,
                               const std::string& why) {
        rows.push_back({figure, "n/a: " + why, target, "not measured"});
    };
    for (const GravityResult& g : gravity) {
        if (!g.error.empty()) {
            notMeasured("gravity period, speed " + std::to_string(g.speed),
                        "within 1 % of expected", g.error);
            continue;
        }
        bool met = std::fabs(g.deviationPercent()) <= 1.0;
        rows.push_back({"gravity period, speed " + std::to_string(g.speed),
                        fixed(g.periodMs(), 1) + " ms over " + std::to_string(g.periodsMs.size()) +
                            " steps; expected " + fixed(g.expectedMs(), 1) + " = " +
                            std::to_string(g.passes) + " x (15 + " + fixed(g.workPerPassMs, 3) +
                            " ms work); " + (g.deviationPercent() >= 0 ? "+" : "") +
                            fixed(g.deviationPercent(), 2) + " %, the sleep ending " +
                            fixed(g.overrunPerPassMs(), 3) + " ms late a pass",
                        "within 1 % of expected", verdict(met)});
    }
    if (!idle.error.empty()) {
        notMeasured("bytes in 1 s, nothing changing (Ready / Paused)", "0", idle.error);
    } else {
        rows.push_back({"bytes in 1 s, nothing changing (Ready / Paused)",
                        std::to_string(idle.readyBytes) + " / " + std::to_string(idle.pausedBytes),
                        "0", verdict(idle.readyBytes == 0 && idle.pausedBytes == 0)});
    }
    double down = script.average(Step::Down);
    double side = (script.count(Step::Left) + script.count(Step::Right)) == 0
                      ? NAN
                      : (script.average(Step::Left) * script.count(Step::Left) +
                         script.average(Step::Right) * script.count(Step::Right)) /
                            (script.count(Step::Left) + script.count(Step::Right));
    if (!script.error.empty()) {
        notMeasured("bytes per one-row gravity step", "<= 40", script.error);
        notMeasured("bytes per sideways move", "<= 40", script.error);
        notMeasured("bytes for a scripted game, ours / ncurses", "<= 1.0", script.error);
    } else {
        rows.push_back(
            {"bytes per one-row gravity step",
             fixed(down, 1) + " (mean of " + std::to_string(script.count(Step::Down)) + ")",
             "<= 40", verdict(down <= 40)});
        rows.push_back({"bytes per sideways move",
                        fixed(side, 1) + " (mean of " +
                            std::to_string(script.count(Step::Left) + script.count(Step::Right)) +
                            ")",
                        "<= 40", verdict(side <= 40)});
        if (script.ncurses.available && script.ncurses.error.empty()) {
            double ratio = static_cast<double>(script.bytes) / script.ncurses.bytes;
            rows.push_back({"bytes for a scripted game, ours / ncurses",
                            std::to_string(script.bytes) + " / " +
                                std::to_string(script.ncurses.bytes) + " = " + fixed(ratio, 3) +
                                " (" + std::to_string(script.renders) + " screens, " +
                                std::to_string(script.pieces) + " pieces)",
                            "<= 1.0", verdict(ratio <= 1.0)});
        } else {
            rows.push_back(
                {"bytes for a scripted game, ours / ncurses",
                 std::to_string(script.bytes) + " / n/a (" +
                     (script.ncurses.error.empty() ? "no ncurses" : script.ncurses.error) + ")",
                 "<= 1.0", "not measured"});
        }
    }
    for (const CpuResult* c : {&cpuReady, &cpuRunning}) {
        double target = c == &cpuReady ? 0.2 : 0.5;
        if (!c->error.empty()) {
            rows.push_back({std::string("CPU while ") + c->state, "n/a (" + c->error + ")",
                            "<= " + fixed(target, 1) + " % of a core", "not measured"});
            continue;
        }
        rows.push_back({std::string("CPU while ") + c->state,
                        fixed(c->percent(), 3) + " % (" + fixed(c->cpuMs, 1) + " ms in " +
                            fixed(c->seconds, 0) + " s)",
                        "<= " + fixed(target, 1) + " % of a core",
                        verdict(c->percent() <= target)});
    }
    double p50 = percentile(latency.ms, 50);
    double p99 = percentile(latency.ms, 99);
    if (!latency.error.empty()) {
        notMeasured("key to screen, Running (p50 / p99)", "<= 24 / <= 31 ms", latency.error);
    } else {
        rows.push_back({"key to screen, Running (p50 / p99)",
                        fixed(p50, 1) + " / " + fixed(p99, 1) + " ms (" +
                            std::to_string(latency.ms.size()) + " keys, max " +
                            fixed(percentile(latency.ms, 100), 1) + ", " +
                            std::to_string(latency.lost) + " lost)",
                        "<= 24 / <= 31 ms", verdict(p50 <= 24 && p99 <= 31 && latency.lost == 0)});
    }
    double startMedian = percentile(startup.ms, 50);
    double startMax = percentile(startup.ms, 100);
    if (!startup.error.empty()) {
        notMeasured("start-up, exec to first complete picture", "<= 20 ms", startup.error);
    } else {
        rows.push_back({"start-up, exec to first complete picture",
                        fixed(startMedian, 2) + " ms median, " + fixed(startMax, 2) + " max (" +
                            std::to_string(startup.ms.size()) + " runs)",
                        "<= 20 ms", verdict(startMax <= 20)});
    }
    if (maxRss == 0) {
        notMeasured("peak memory (max RSS)", "<= 4 MiB", "no run ended");
    } else {
        rows.push_back({"peak memory (max RSS)",
                        fixed(maxRss / 1024.0, 2) + " MiB, the most of all runs", "<= 4 MiB",
                        verdict(maxRss <= 4 * 1024)});
    }

    // The table, as Markdown.
    std::ostringstream table;
    table << "| figure | measured | target | |\n|---|---|---|---|\n";
    for (const Row& r : rows) {
        table << "| " << r.figure << " | " << r.measured << " | " << r.target << " | " << r.verdict
              << " |\n";
    }
    std::cout << "\nblockfall benchmarks" << (config.quick ? " (quick run: rougher figures)" : "")
              << ", terminal " << kColumns << "x" << kRows << " " << kTerm << "\n\n"
              << table.str();
    if (script.ncurses.available && script.ncurses.error.empty()) {
        std::cout << "\nncurses drew the same " << script.ncurses.screens << " screens for "
                  << script.ncurses.terminal << " (" << script.ncurses.screensVerified
                  << " read back identical through the terminal model; its set-up, "
                  << script.ncurses.setupBytes << " bytes, not counted).\n";
    }
    if (!script.notUnderstood.empty()) {
        std::cout << "note: the terminal in memory did not understand "
                  << script.notUnderstood.size()
                  << " things in the game's output, the first: " << script.notUnderstood.front()
                  << "\n";
    }

    // The same figures as JSON.
    Json json;
    json.open("");
    json.boolean("quick", config.quick);
    json.text("game", config.game);
    json.text("terminal",
              std::string(kTerm) + " " + std::to_string(kColumns) + "x" + std::to_string(kRows));
    json.open("gravity");
    for (const GravityResult& g : gravity) {
        json.open("speed_" + std::to_string(g.speed));
        json.text("error", g.error);
        json.integer("passes_per_step", g.passes);
        json.number("period_ms", g.periodMs());
        json.number("nominal_ms", g.nominalMs());
        json.number("work_per_pass_ms", g.workPerPassMs);
        json.number("expected_ms", g.expectedMs());
        json.number("deviation_percent", g.deviationPercent());
        json.number("sleep_overrun_per_pass_ms", g.overrunPerPassMs());
        json.numbers("periods_ms", g.periodsMs);
        json.close();
    }
    json.close();
    json.open("idle_bytes_per_second");
    json.text("error", idle.error);
    json.integer("ready", static_cast<long long>(idle.readyBytes));
    json.integer("paused", static_cast<long long>(idle.pausedBytes));
    json.close();
    json.open("scripted_game");
    json.text("error", script.error);
    json.text("seed_time", kScriptSeconds);
    json.integer("pieces", script.pieces);
    json.integer("score", script.score);
    json.boolean("ended_by_lost_game", script.lost);
    json.integer("renders", static_cast<long long>(script.renders));
    json.integer("bytes", static_cast<long long>(script.bytes));
    for (Step s : {Step::Down, Step::Left, Step::Right, Step::Other}) {
        json.open(std::string("renders_") + stepName(s));
        json.integer("count", static_cast<long long>(script.count(s)));
        json.number("mean_bytes", script.average(s));
        json.close();
    }
    json.number("bytes_per_gravity_step", down);
    json.number("bytes_per_sideways_move", side);
    json.open("ncurses");
    json.boolean("available", script.ncurses.available);
    json.text("error", script.ncurses.error);
    json.text("terminal", script.ncurses.terminal);
    json.integer("bytes", static_cast<long long>(script.ncurses.bytes));
    json.integer("setup_bytes_not_counted", static_cast<long long>(script.ncurses.setupBytes));
    json.integer("screens", static_cast<long long>(script.ncurses.screens));
    json.integer("screens_verified", static_cast<long long>(script.ncurses.screensVerified));
    json.number("ours_over_ncurses", script.ncurses.bytes == 0
                                         ? NAN
                                         : static_cast<double>(script.bytes) /
                                               static_cast<double>(script.ncurses.bytes));
    json.close();
    json.close();
    json.open("cpu");
    for (const CpuResult* c : {&cpuReady, &cpuRunning}) {
        json.open(c->state);
        json.text("error", c->error);
        json.number("seconds", c->seconds);
        json.number("cpu_ms", c->cpuMs);
        json.number("percent_of_core", c->error.empty() ? c->percent() : NAN);
        json.close();
    }
    json.close();
    json.open("latency_ms");
    json.text("error", latency.error);
    json.integer("keys", static_cast<long long>(latency.ms.size()));
    json.integer("lost", latency.lost);
    json.number("p50", p50);
    json.number("p99", p99);
    json.number("min", percentile(latency.ms, 0));
    json.number("max", percentile(latency.ms, 100));
    json.numbers("samples", latency.ms);
    json.close();
    json.open("startup_ms");
    json.text("error", startup.error);
    json.number("median", startMedian);
    json.number("max", startMax);
    json.numbers("runs", startup.ms);
    json.close();
    json.integer("max_rss_kib", maxRss);
    json.open("max_rss_kib_by_measurement");
    json.integer("startup", startup.maxRssKiB);
    json.integer("idle", idle.maxRssKiB);
    for (const GravityResult& g : gravity) {
        json.integer("gravity_speed_" + std::to_string(g.speed), g.maxRssKiB);
    }
    json.integer("latency", latency.maxRssKiB);
    json.integer("cpu_ready", cpuReady.maxRssKiB);
    json.integer("cpu_running", cpuRunning.maxRssKiB);
    json.close();
    json.integer("max_rss_kib_scripted_game_with_preload", script.maxRssKiB);
    json.close();

    std::string path = config.out + "/results.json";
    std::ofstream(path) << json.str() << "\n";
    std::ofstream(config.out + "/results.md") << table.str();
    std::cout << "\nwritten to " << path << "\n";
    // Missed targets are figures like any other; only a figure that could not be measured
    // makes the bench fail.
    for (const Row& r : rows) {
        if (r.verdict == "not measured" && r.figure.find("ncurses") == std::string::npos) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    bench::Config config;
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
        } else if (arg == "--out") {
            config.out = value();
        } else {
            std::cerr << "usage: blockfall_bench [--game PATH] [--preload PATH] [--out DIR]\n"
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
    }
    try {
        return bench::run(config);
    } catch (const std::exception& e) {
        std::cerr << "blockfall_bench: " << e.what() << "\n";
        return 1;
    }
}
