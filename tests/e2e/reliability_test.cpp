// The real game on a real terminal when things get rough: every way out of it, the
// terminal going away under it, a burst of 10,000 keys, and a window that keeps changing
// size. Whatever happens, the terminal is handed back as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game_layout.h"
#include "shell_job.h"
#include "tmux_session.h"

using e2e::Duration;
using e2e::SessionOptions;
using e2e::TmuxSession;
using term::Colour;
using term::Screen;

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Starts the game and waits until it runs.
void startGame(TmuxSession& s) {
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
}

// `stty -g` of the pane shows the game's input mode: it is ready for keys.
bool inGameMode(const TmuxSession& s) {
    std::optional<std::string> now = s.sttyNow();
    return now && s.sttyBefore() && *now != *s.sttyBefore();
}

// The rows of the game's picture, 1 to 24, as text.
std::vector<std::string> pictureRows(const Screen& s) {
    std::vector<std::string> rows;
    for (int row = 1; row <= layout::kPictureHeight; ++row) {
        rows.push_back(s.rowText(row));
    }
    return rows;
}

// --- every way out -------------------------------------------------------------------

enum class Ending {
    GameOver,     // the game's own end: exit code 0, the last picture and "Game over!!!"
    LastPicture,  // killed: the last picture stays, without the closing message
    NoPicture,    // standard output was not the terminal: nothing was drawn on it
    // A failed assertion: its message went to the same terminal, at the cursor below the
    // picture, so the picture may have scrolled up to make room for it.
    PictureAndMessage,
};

struct WayOut {
    const char* name;
    std::vector<std::string> argv;            // empty: the game itself
    std::function<void(TmuxSession&)> start;  // until the program is ready for the way out
    std::function<void(TmuxSession&)> leave;
    int status;  // as the shell's $?: the exit code, or 128 + the signal
    Ending ending;
};

void PrintTo(const WayOut& w, std::ostream* out) {
    *out << w.name;
}

class WaysOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(WaysOut, HandTheTerminalBackAsItWasFound) {
    const WayOut& w = GetParam();
    TmuxSession s(w.argv.empty() ? std::vector<std::string>{e2e::gamePath()} : w.argv);
    w.start(s);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    w.leave(s);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), w.status);
    const Screen last = s.capture();
    switch (w.ending) {
        case Ending::GameOver:
            EXPECT_EQ(last.rowText(layout::kGameOverRow), layout::kGameOver) << last.dump();
            // In ordinary text: the terminal's own colours, in bold.
            EXPECT_EQ(term::styleOf(last.at(1, layout::kGameOverRow)),
                      (term::Style{Colour::defaultColour(), Colour::defaultColour(), true}));
            EXPECT_EQ(layout::missingFromPicture(last), "") << last.dump();
            break;
        case Ending::LastPicture:
            EXPECT_EQ(layout::missingFromPicture(last), "") << last.dump();
            EXPECT_FALSE(last.contains(layout::kGameOver)) << last.dump();
            break;
        case Ending::NoPicture:
            EXPECT_FALSE(last.contains(layout::kHeading)) << last.dump();
            break;
        case Ending::PictureAndMessage: {
            EXPECT_TRUE(last.contains(layout::kHeading)) << last.dump();
            EXPECT_TRUE(last.contains("+-------------+")) << last.dump();
            std::string all;
            for (int row = 1; row <= last.height(); ++row) {
                all += last.textAt(1, row, last.width());
            }
            EXPECT_NE(all.find("Assertion `"), std::string::npos) << last.dump();
            break;
        }
    }
    EXPECT_TRUE(s.handedBack());
}

void loseTheGame(TmuxSession& s) {
    s.sendText("iiiiiii");
    ASSERT_TRUE(s.waitFor(layout::kSpeedLabel + "10"));
    // Every piece dropped where it enters, until one finds the start blocked.
    bool over = false;
    for (int piece = 0; piece < 200 && !over; ++piece) {
        s.sendKey("2");
        over = s.waitFor(layout::kGameOver, Duration(300));
    }
    ASSERT_TRUE(over) << s.lastScreen().dump();
    // Lost, not stopped: the panel still offers to pause.
    EXPECT_TRUE(s.lastScreen().contains(layout::kRunningText));
}

void stopAndContinue(TmuxSession& s) {
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kPausedText));
    const std::vector<std::string> before = pictureRows(s.capture());
    s.sendKey("C-z");
    ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
    // Stopped: the terminal is the shell's again, as it was found, with the cursor shown.
    EXPECT_EQ(s.sttyNow(), s.sttyBefore());
    EXPECT_TRUE(s.capture().cursorVisible);
    ASSERT_TRUE(s.writeToTerminal("\x1b[H\x1b[2Jsomething else ran meanwhile"));
    ASSERT_TRUE(s.waitFor("something else ran meanwhile"));
    ASSERT_TRUE(s.signal(SIGCONT));
    // Resumed: the whole picture again, and the game goes on.
    ASSERT_TRUE(s.waitFor([&](const Screen& now) { return pictureRows(now) == before; },
                          "the whole picture repainted"));
    EXPECT_TRUE(inGameMode(s));
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    s.sendKey("q");
}

// Standard output a pipe whose reader is gone after one byte: the game's text waits in
// its stream until the stream's buffer is full, so the panel is redrawn (the preview
// switched) until a write finds the pipe broken.
void breakThePipe(TmuxSession& s) {
    ASSERT_TRUE(e2e::waitUntil([&] { return inGameMode(s); }));
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        s.sendKey("v");
        ended = e2e::waitUntil([&] { return s.hasExited(); }, Duration(50));
    }
    ASSERT_TRUE(ended) << "the game never wrote into the broken pipe";
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, WaysOut,
    ::testing::Values(
        WayOut{"q", {}, startGame, [](TmuxSession& s) { s.sendKey("q"); }, 0, Ending::GameOver},
        WayOut{"Escape",
               {},
               startGame,
               [](TmuxSession& s) { s.sendKey("Escape"); },
               0,
               Ending::GameOver},
        WayOut{"LostGame", {}, startGame, loseTheGame, 0, Ending::GameOver},
        WayOut{"CtrlZContinuedThenQ", {}, startGame, stopAndContinue, 0, Ending::GameOver},
        WayOut{"CtrlC",
               {},
               startGame,
               [](TmuxSession& s) { s.sendKey("C-c"); },
               128 + SIGINT,
               Ending::LastPicture},
        WayOut{"Sigterm",
               {},
               startGame,
               [](TmuxSession& s) { ASSERT_TRUE(s.signal(SIGTERM)); },
               128 + SIGTERM,
               Ending::LastPicture},
        WayOut{"Sighup",
               {},
               startGame,
               [](TmuxSession& s) { ASSERT_TRUE(s.signal(SIGHUP)); },
               128 + SIGHUP,
               Ending::LastPicture},
        WayOut{"CtrlBackslash",
               {},
               startGame,
               [](TmuxSession& s) { s.sendKey("C-\\"); },
               128 + SIGQUIT,
               Ending::LastPicture},
        WayOut{"Sigquit",
               {},
               startGame,
               [](TmuxSession& s) { ASSERT_TRUE(s.signal(SIGQUIT)); },
               128 + SIGQUIT,
               Ending::LastPicture},
        // The game's own assertions cannot fail in play: this program draws the game and
        // then fixes a piece outside the well.
        WayOut{"FailedAssertion",
               {e2e::programPath("failed_assertion")},
               [](TmuxSession& s) { ASSERT_TRUE(s.waitFor(layout::kReadyText)); },
               [](TmuxSession&) {},
               128 + SIGABRT,
               Ending::PictureAndMessage},
        WayOut{
            "BrokenPipe",
            {"bash", "-c",
             e2e::shellQuote(e2e::gamePath()) + " | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}"},
            [](TmuxSession&) {},
            breakThePipe,
            128 + SIGPIPE,
            Ending::NoPicture}),
    [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

// Ctrl-Z and `fg` from a real interactive shell (one without line editing, so that the
// terminal is in its ordinary mode at the prompt): the shell gets its terminal back while
// the game is stopped, the game gets it back with the whole picture after `fg`, and the
// shell's prompt after the game comes out in the default colours.
TEST(Reliability, CtrlZAndFgFromAShellThenQ) {
    SessionOptions options;
    options.env = e2e::shelljob::environment();
    TmuxSession s(e2e::shelljob::command(), options);
    ASSERT_TRUE(s.waitFor(e2e::shelljob::prompt(0)));
    const std::optional<std::string> atPrompt = s.sttyNow();
    ASSERT_TRUE(atPrompt.has_value());
    s.sendText(e2e::shelljob::gameLine());
    s.sendKey("Enter");
    startGame(s);
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kPausedText));
    const std::vector<std::string> before = pictureRows(s.capture());

    s.sendKey("C-z");
    // The shell reports the stop and prompts below the picture, where the game put the
    // cursor before it stopped; the picture stays whole.
    ASSERT_TRUE(s.waitFor("Stopped"));
    ASSERT_TRUE(s.waitFor(e2e::shelljob::kPromptStart));
    EXPECT_EQ(s.sttyNow(), atPrompt);
    EXPECT_TRUE(s.lastScreen().cursorVisible);
    EXPECT_GT(s.lastScreen().find("Stopped")->row, layout::kFrameBottom) << s.lastScreen().dump();
    EXPECT_EQ(layout::missingFromPicture(s.lastScreen()), "") << s.lastScreen().dump();

    s.sendText("fg");
    s.sendKey("Enter");
    ASSERT_TRUE(s.waitFor([&](const Screen& now) { return pictureRows(now) == before; },
                          "the whole picture back after fg"));
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    s.sendKey("q");
    ASSERT_TRUE(s.waitFor(layout::kGameOver));
    ASSERT_TRUE(s.waitFor(
        [](const Screen& now) {
            std::optional<term::Position> prompt = now.find(e2e::shelljob::kPromptStart);
            return prompt && prompt->row > layout::kGameOverRow;
        },
        "the prompt after the game"));
    const Screen last = s.capture();
    EXPECT_EQ(last.rowText(layout::kGameOverRow), layout::kGameOver);
    EXPECT_EQ(layout::missingFromPicture(last), "") << last.dump();
    EXPECT_EQ(s.sttyNow(), atPrompt);
    EXPECT_TRUE(last.cursorVisible);
    term::Position prompt = *last.find(e2e::shelljob::prompt(0));
    for (int i = 0; i < static_cast<int>(e2e::shelljob::prompt(0).size()); ++i) {
        EXPECT_TRUE(last.at(prompt.column + i, prompt.row).plain())
            << last.describeStyles(prompt.row);
    }
    s.sendText("exit");
    s.sendKey("Enter");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.sttyAfter(), s.sttyBefore());
}

// --- the terminal going away -------------------------------------------------------------

struct Hangup {
    const char* name;
    const char* state;    // the game's state when its terminal goes
    bool hangupsIgnored;  // started with SIGHUP ignored (as by nohup)
};

void PrintTo(const Hangup& h, std::ostream* out) {
    *out << h.name;
}

class TerminalGone : public ::testing::TestWithParam<Hangup> {};

TEST_P(TerminalGone, TheGameIsGoneWithinASecond) {
    const Hangup& h = GetParam();
    std::vector<std::string> argv = {e2e::gamePath()};
    if (h.hangupsIgnored) {
        argv = {"sh", "-c", "trap '' HUP; exec " + e2e::shellQuote(e2e::gamePath())};
    }
    TmuxSession s(argv);
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    const std::string state = h.state;
    if (state != "Ready") {
        s.sendKey("g");
        ASSERT_TRUE(s.waitFor(layout::kRunningText));
    }
    if (state == "Paused") {
        s.sendKey("p");
        ASSERT_TRUE(s.waitFor(layout::kPausedText));
    }
    if (state == "Stopped") {
        s.sendKey("C-z");
        ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
    }
    const pid_t pid = s.pid();
    ASSERT_GT(pid, 0);

    const Clock::time_point closed = Clock::now();
    s.killServer();
    const bool gone = e2e::waitUntil([&] { return !e2e::processAlive(pid); });
    const long ms = msSince(closed);
    ASSERT_TRUE(gone) << "the game still runs on a terminal that has gone";
    EXPECT_LE(ms, 1000) << "gone only after " << ms << " ms";
    RecordProperty("gone_after_ms", static_cast<int>(ms));
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), SIGHUP);
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, TerminalGone,
    ::testing::Values(Hangup{"Ready", "Ready", false}, Hangup{"Running", "Running", false},
                      Hangup{"Paused", "Paused", false}, Hangup{"StoppedByCtrlZ", "Stopped", false},
                      Hangup{"RunningIgnoringHangups", "Running", true},
                      Hangup{"PausedIgnoringHangups", "Paused", true},
                      Hangup{"StoppedIgnoringHangups", "Stopped", true}),
    [](const ::testing::TestParamInfo<Hangup>& info) { return std::string(info.param.name); });

// --- a burst of 10,000 keys --------------------------------------------------------------

// 10,000 keys typed at once while the game runs: every other one a command (a speed change
// or a switch of the preview), every other one a key the game reads and drops, then "p".
// The game reads two keys a pass and carries out one command a pass, so the burst takes
// 5,000 passes. The speed keys restart the fall countdown long before it runs out, so the
// piece doesn't fall meanwhile and the game can't be lost. What proves that every key was
// worked off in order:
//   - the speeds seen on the panel while the burst is worked off follow the speeds the
//     commands give, in their order, and many of them are seen;
//   - at the end the speed is exactly the one the commands add up to (they never reach
//     the bounds, so every lost or extra speed key shows), the preview is switched as often
//     as the commands say, and the "p" after them all has paused the game;
//   - it took at least 5,000 passes of 15 ms: not more than one command a pass.
TEST(Reliability, ABurstOf10000KeysIsWorkedOffInOrderAtOneCommandAPass) {
    const int kKeys = 10000;
    std::mt19937 rng(20240601);
    std::string burst;
    std::vector<int> speeds;  // the speed after each command
    int speed = 3;
    bool preview = false;
    int sinceSpeedKey = 0;
    const std::string dropped = "0137xwz ,.";
    for (int i = 0; i < kKeys / 2; ++i) {
        bool speedKey = rng() % 10 < 7 || sinceSpeedKey >= 4;
        if (speedKey) {
            bool up = speed == 2 ? true : speed == 9 ? false : rng() % 2 == 0;
            speed += up ? 1 : -1;
            burst += up ? (rng() % 4 == 0 ? 'I' : 'i') : (rng() % 4 == 0 ? 'D' : 'd');
            sinceSpeedKey = 0;
        } else {
            preview = !preview;
            burst += rng() % 4 == 0 ? 'V' : 'v';
            ++sinceSpeedKey;
        }
        speeds.push_back(speed);
        burst += dropped[rng() % dropped.size()];
    }
    ASSERT_EQ(burst.size(), static_cast<std::size_t>(kKeys));

    TmuxSession s({e2e::gamePath()});
    startGame(s);
    const Clock::time_point typed = Clock::now();
    s.sendText(burst + "p");

    // Watch the panel's speed until the pause after the burst shows.
    std::vector<int> seen;
    bool paused = false;
    while (!paused && msSince(typed) < 300000) {
        const Screen now = s.capture();
        const int shown = layout::shownSpeed(now);
        if (shown > 0 && (seen.empty() || seen.back() != shown)) {
            seen.push_back(shown);
        }
        paused = now.contains(layout::kPausedText);
    }
    const long ms = msSince(typed);
    ASSERT_TRUE(paused) << "the burst was not worked off in " << ms << " ms\n"
                        << s.lastScreen().dump();
    const Screen end = s.capture();
    EXPECT_EQ(end.textAt(layout::kPanelColumn, layout::panelRow(layout::kSpeedLine), 19),
              layout::kSpeedLabel + std::to_string(speed) + " ");
    EXPECT_TRUE(end.contains(preview ? layout::kPreviewOnText : layout::kPreviewOffText))
        << end.dump();

    // The speeds seen are the commands' speeds, in their order (from the 3 the game
    // started with).
    speeds.insert(speeds.begin(), 3);
    std::size_t k = 0;
    std::size_t matched = 0;
    for (int value : seen) {
        while (k < speeds.size() && speeds[k] != value) {
            ++k;
        }
        if (k == speeds.size()) {
            break;
        }
        ++matched;
    }
    EXPECT_EQ(matched, seen.size()) << "a speed was seen out of the commands' order";
    EXPECT_GT(seen.size(), 100u) << "the burst was not seen being worked off";
    EXPECT_GE(ms, kKeys / 2 * 15) << "more than one command a pass";
    RecordProperty("burst_ms", static_cast<int>(ms));
    RecordProperty("speeds_seen", static_cast<int>(seen.size()));
    std::printf("10,000 keys worked off in %ld ms; %zu speeds seen on the way\n", ms, seen.size());

    // Still answering: resumed, slower, stopped.
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    s.sendKey("d");
    ASSERT_TRUE(s.waitFor(layout::kSpeedLabel + std::to_string(speed - 1) + " "));
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_EQ(s.capture().rowText(layout::kGameOverRow), layout::kGameOver);
    EXPECT_TRUE(s.handedBack());
}

// --- a window that changes size ------------------------------------------------------------

bool tooSmall(int width, int height) {
    return width < layout::kPictureWidth || height < layout::kPictureHeight;
}

// The note of a window too small, read across the rows it is wrapped into: the whole of
// it where there is room, else at least the size needed; and nothing of the picture.
::testing::AssertionResult noteShown(const Screen& s, int width, int height) {
    std::string all;
    for (int row = 1; row <= s.height(); ++row) {
        std::string text = s.rowText(row);
        if (!text.empty()) {
            all += (all.empty() ? "" : " ") + text;
        }
    }
    const std::string note = "blockfall needs a window of at least 63 x 24 (now " +
                             std::to_string(width) + " x " + std::to_string(height) + ")";
    const bool roomForAll = width >= 20 && height >= 5;
    if (roomForAll ? all != note : all.find("63 x 24") == std::string::npos) {
        return ::testing::AssertionFailure() << "the screen says \"" << all << "\"\n" << s.dump();
    }
    return ::testing::AssertionSuccess();
}

// Every cell of rows 1 to 24 as the reference shows it, character and colours, and nothing
// anywhere else.
::testing::AssertionResult samePicture(const Screen& now, const Screen& reference) {
    for (int row = 1; row <= layout::kPictureHeight; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const term::Cell& a = now.at(column, row);
            const term::Cell& b = reference.at(column, row);
            // The same to the eye: of a blank only the background shows.
            if (!a.looksLike(b)) {
                return ::testing::AssertionFailure()
                       << "cell " << column << "," << row << " is " << a << ", was " << b << "\n"
                       << now.dump();
            }
        }
        for (int column = 81; column <= now.width(); ++column) {
            if (now.at(column, row).ch != " ") {
                return ::testing::AssertionFailure() << "something at " << column << "," << row;
            }
        }
    }
    for (int row = layout::kPictureHeight + 1; row <= now.height(); ++row) {
        if (!now.rowText(row).empty()) {
            return ::testing::AssertionFailure() << "something in row " << row << "\n"
                                                 << now.dump();
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Reliability, RepeatedResizesDuringPlayAndTheWholePictureComesBack) {
    TmuxSession s({e2e::gamePath()});
    startGame(s);
    const pid_t pid = s.pid();

    // While the game runs: each size in turn, looked at.
    const std::vector<std::pair<int, int>> sizes = {{50, 20},  {62, 24}, {63, 23},  {63, 24},
                                                    {100, 30}, {30, 8},  {79, 40},  {20, 5},
                                                    {64, 25},  {62, 60}, {150, 24}, {80, 25}};
    for (const auto& size : sizes) {
        // Named, not bound: the waits' lambdas capture them.
        const int width = size.first;
        const int height = size.second;
        s.resize(width, height);
        if (tooSmall(width, height)) {
            ASSERT_TRUE(
                s.waitFor([&](const Screen& now) { return noteShown(now, width, height); },
                          "the note for " + std::to_string(width) + " x " + std::to_string(height)))
                << noteShown(s.lastScreen(), width, height).message();
        } else {
            ASSERT_TRUE(s.waitFor(
                [](const Screen& now) { return layout::pictureShown(now); },
                "the picture at " + std::to_string(width) + " x " + std::to_string(height)));
            EXPECT_TRUE(s.lastScreen().contains(layout::kRunningText));
        }
        ASSERT_TRUE(e2e::processAlive(pid));
    }

    // A storm of changes, none waited for, then a size large enough.
    for (int i = 0; i < 30; ++i) {
        s.resize(i % 2 == 0 ? 40 + i : 70 + i, i % 3 == 0 ? 12 : 26);
    }
    s.resize(80, 25);
    ASSERT_TRUE(s.waitFor([](const Screen& now) { return layout::pictureShown(now); },
                          "the picture after the storm"));
    ASSERT_TRUE(e2e::processAlive(pid));

    // Paused, the picture holds still: after every trip through a small window it comes
    // back cell for cell.
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kPausedText));
    const Screen reference = s.capture();
    ASSERT_EQ(layout::missingFromPicture(reference), "") << reference.dump();
    for (const auto& trip :
         std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>>{{{40, 12}, {80, 25}},
                                                                          {{62, 24}, {90, 30}},
                                                                          {{63, 23}, {63, 24}},
                                                                          {{10, 3}, {80, 25}}}) {
        const std::pair<int, int>& small = trip.first;
        const std::pair<int, int>& large = trip.second;
        s.resize(small.first, small.second);
        ASSERT_TRUE(
            s.waitFor([&](const Screen& now) { return noteShown(now, small.first, small.second); },
                      "the note"));
        s.resize(large.first, large.second);
        ASSERT_TRUE(s.waitFor(
            [&](const Screen& now) {
                return now.width() >= 80 ? samePicture(now, reference)
                                         : ::testing::AssertionResult(layout::pictureShown(now));
            },
            "the whole picture at " + std::to_string(large.first) + " x " +
                std::to_string(large.second)))
            << (s.lastScreen().width() >= 80 ? samePicture(s.lastScreen(), reference).message()
                                             : "");
    }

    // And the game goes on.
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    const std::string well = s.capture().text();
    ASSERT_TRUE(s.waitFor([&](const Screen& now) { return now.text() != well; },
                          "the piece falling again"));
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_EQ(s.capture().rowText(layout::kGameOverRow), layout::kGameOver);
    EXPECT_TRUE(s.handedBack());
}

// --- stops and continues from outside --------------------------------------------------

// Stopped and continued over and over, as job control from outside may do: each time the
// game hands the terminal back and takes it again, and in the end it still runs, answers
// and hands the terminal back intact.
TEST(Reliability, ManyStopsAndContinuesLeaveTheGameRunningAndAnswering) {
    TmuxSession s({e2e::gamePath()});
    startGame(s);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(s.signal(SIGTSTP));
        ASSERT_TRUE(s.signal(SIGCONT));
    }
    EXPECT_FALSE(e2e::waitUntil([&] { return s.isStopped(); }, Duration(1500)));
    ASSERT_TRUE(
        s.waitFor([](const Screen& now) { return layout::pictureShown(now); }, "the picture"));
    EXPECT_TRUE(inGameMode(s));
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kPausedText));
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_TRUE(s.handedBack());
}

// The window changes while the game is stopped: on resuming, the game goes by the size
// the window has now.
TEST(Reliability, AResizeWhileStoppedIsSeenOnResuming) {
    TmuxSession s({e2e::gamePath()});
    startGame(s);
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kPausedText));
    const Screen reference = s.capture();
    s.sendKey("C-z");
    ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
    s.resize(40, 12);
    ASSERT_TRUE(s.signal(SIGCONT));
    ASSERT_TRUE(s.waitFor([](const Screen& now) { return noteShown(now, 40, 12); }, "the note"));
    s.sendKey("C-z");
    ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
    s.resize(90, 30);
    ASSERT_TRUE(s.signal(SIGCONT));
    ASSERT_TRUE(s.waitFor([&](const Screen& now) { return samePicture(now, reference); },
                          "the whole picture"))
        << samePicture(s.lastScreen(), reference).message();
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_TRUE(s.handedBack());
}

// The game stopped with Ctrl-Z in a real shell and then ended from the shell, or sent to
// the background and brought back. A job that another has the terminal from never draws on
// it or changes its modes; an end signal that comes with the shell's continue ends it.
class ShellJob {
public:
    ShellJob() : s(e2e::shelljob::command(), options()) {}

    static SessionOptions options() {
        SessionOptions o;
        o.env = e2e::shelljob::environment();
        return o;
    }

    // Types a command line and waits for the shell's next prompt below it.
    void run(const std::string& line) {
        s.sendText(line);
        s.sendKey("Enter");
    }

    // The game started from the shell, running, then stopped with Ctrl-Z; the screen is
    // then cleared by the shell, so anything the game draws later shows.
    void startAndStop() {
        ASSERT_TRUE(s.waitFor(e2e::shelljob::prompt(0)));
        atPrompt = s.sttyNow();
        ASSERT_TRUE(atPrompt.has_value());
        run(e2e::shelljob::gameLine());
        startGame(s);
        s.sendKey("C-z");
        // A stop of its foreground job the shell waits for itself, and reports at once.
        ASSERT_TRUE(s.waitFor("Stopped"));
        ASSERT_TRUE(gameStopped());
    }

    // The game's own process, the shell's child, once it is there. The game is watched
    // directly: how soon bash's job table follows a child's stops and continues is bash's
    // own affair, and bash now and then learns of one late.
    pid_t gamePid() {
        if (m_game <= 0) {
            m_game = std::max<pid_t>(0, e2e::shelljob::gameOf(s.pid()));
        }
        return m_game;
    }

    // Waits for the game to be stopped, then clears the screen, so that anything the game
    // draws later shows.
    ::testing::AssertionResult gameStopped() {
        if (!e2e::waitUntil([&] { return e2e::processState(gamePid()) == 'T'; })) {
            return ::testing::AssertionFailure() << "the game never stopped\n"
                                                 << s.lastScreen().dump();
        }
        return cleared();
    }

    // Waits for the game, seen before, to have ended (a zombie, dead and waiting for the
    // shell to reap it, has ended), then clears the screen.
    ::testing::AssertionResult gameEnded() {
        if (m_game <= 0) {
            return ::testing::AssertionFailure() << "the game was never seen running";
        }
        if (!e2e::waitUntil([&] { return !e2e::processAlive(m_game); })) {
            return ::testing::AssertionFailure() << "the game never ended\n"
                                                 << s.lastScreen().dump();
        }
        return cleared();
    }

    ::testing::AssertionResult cleared() {
        run("clear; echo cleared");
        return s.waitFor(
            [](const Screen& now) {
                for (int row = 1; row <= now.height(); ++row) {
                    const std::string text = now.rowText(row);
                    if (text == "cleared") {
                        return true;
                    }
                    if (!text.empty() && text.rfind("[1]", 0) != 0) {
                        return false;
                    }
                }
                return false;
            },
            "the cleared screen");
    }

    // What a shell's kill sends a stopped job: the signal to end it, then a continue so
    // that it can act on it.
    void killStoppedJob() { run("kill -TERM %1; kill -CONT %1"); }

    // The game has not drawn on the shell's screen, nor changed the terminal's modes.
    void expectTerminalLeftToTheShell() {
        const Screen now = s.capture();
        EXPECT_FALSE(now.contains(layout::kHeading)) << now.dump();
        EXPECT_FALSE(now.contains("Game over")) << now.dump();
        EXPECT_EQ(s.sttyNow(), atPrompt);
        EXPECT_TRUE(now.cursorVisible);
    }

    TmuxSession s;
    std::optional<std::string> atPrompt;

private:
    pid_t m_game = 0;
};

TEST(Reliability, AStoppedGameEndsByTheShellsKill) {
    ShellJob job;
    job.startAndStop();
    job.killStoppedJob();
    ASSERT_TRUE(job.gameEnded());
    job.expectTerminalLeftToTheShell();
}

TEST(Reliability, AGameSentToTheBackgroundWaitsStoppedAndEndsByTheShellsKill) {
    ShellJob job;
    job.startAndStop();
    job.run("bg");
    ASSERT_TRUE(job.gameStopped());
    job.expectTerminalLeftToTheShell();
    job.killStoppedJob();
    ASSERT_TRUE(job.gameEnded());
    job.expectTerminalLeftToTheShell();
}

TEST(Reliability, AGameSentToTheBackgroundComesBackWholeWithFg) {
    ShellJob job;
    job.startAndStop();
    job.run("bg");
    ASSERT_TRUE(job.gameStopped());
    job.run("fg");
    ASSERT_TRUE(job.s.waitFor([](const Screen& now) { return layout::pictureShown(now); },
                              "the whole picture"));
    job.s.sendKey("q");
    ASSERT_TRUE(job.s.waitFor(layout::kGameOver));
    ASSERT_TRUE(job.s.waitFor(
        [](const Screen& now) {
            std::optional<term::Position> prompt = now.find(e2e::shelljob::kPromptStart);
            return prompt && prompt->row > 23;
        },
        "the prompt after the game"));
    EXPECT_EQ(job.s.sttyNow(), job.atPrompt);
}

TEST(Reliability, AGameStartedInTheBackgroundWaitsStoppedAndEndsByTheShellsKill) {
    ShellJob job;
    ASSERT_TRUE(job.s.waitFor(e2e::shelljob::prompt(0)));
    job.atPrompt = job.s.sttyNow();
    job.run(e2e::shelljob::gameLine() + " &");
    ASSERT_TRUE(job.gameStopped());
    job.expectTerminalLeftToTheShell();
    job.killStoppedJob();
    ASSERT_TRUE(job.gameEnded());
    job.expectTerminalLeftToTheShell();
}

// --- memory -----------------------------------------------------------------------------

// The real game on the real terminal under valgrind's memcheck, played to its end: lost,
// or stopped by the player while both pieces are in play. No error, no leak.
class UnderMemcheck : public ::testing::TestWithParam<bool> {};

TEST_P(UnderMemcheck, AWholeGameHasNoErrorAndNoLeak) {
    const bool lose = GetParam();
    if (std::system("valgrind --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    if (e2e::gameIsStatic()) {
        GTEST_SKIP() << "memcheck watches the allocator of a dynamically linked program only";
    }
    TmuxSession s({"valgrind", "--error-exitcode=99", "--leak-check=full",
                   "--show-leak-kinds=definite,indirect,possible",
                   "--errors-for-leak-kinds=definite,indirect,possible", "--log-file=memcheck.log",
                   // Library noise only, each with its reason.
                   std::string("--suppressions=") + BLOCKFALL_MEMCHECK_SUPPRESSIONS,
                   e2e::gamePath()});
    ASSERT_TRUE(s.waitFor(layout::kReadyText, Duration(60000)));
    s.sendKeys({"v", "g"});
    ASSERT_TRUE(s.waitFor(layout::kRunningText, Duration(30000)));
    // A few pieces moved, turned and dropped, the speed up, the preview switched.
    const std::vector<std::vector<std::string>> moves = {{"4", "4", "5", "2"},
                                                         {"Right", "Up", "Down"},
                                                         {"i", "i", "8", "6", "6", "2"},
                                                         {"Left", "Left", "Left", "v", "Down"},
                                                         {"p", "p", "5", "5", "2"}};
    for (const auto& keys : moves) {
        s.sendKeys(keys);
        ASSERT_TRUE(s.waitFor(layout::kRunningText, Duration(30000)));
    }
    if (lose) {
        s.sendText("iiiiiii");
        bool over = false;
        for (int piece = 0; piece < 300 && !over; ++piece) {
            s.sendKey("2");
            over = s.waitFor(layout::kGameOver, Duration(500));
        }
        ASSERT_TRUE(over) << s.lastScreen().dump();
    } else {
        s.sendKey("q");
    }
    ASSERT_TRUE(s.waitForExit(Duration(60000)));
    std::ifstream log(s.directory() + "/memcheck.log");
    const std::string report((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(s.exitCode(), 0) << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
    EXPECT_EQ(s.capture().rowText(layout::kGameOverRow), layout::kGameOver);
    EXPECT_TRUE(s.handedBack());
}

INSTANTIATE_TEST_SUITE_P(Reliability, UnderMemcheck, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Lost" : "Stopped");
                         });

}  // namespace
