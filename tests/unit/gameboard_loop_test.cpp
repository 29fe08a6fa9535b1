// The board's spine on the test console: construction, the passes of the main loop, the
// simple commands and the closing message.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <utility>
#include <vector>

#include "Gamebrd.h"
#include "game_fixtures.h"
#include "game_layout.h"
#include "test_console.h"
#include "utilwin32.h"

// The program's own entry, to run it whole on the test console.
#define main blockfallMain
#include "main.cpp"
#undef main

using testconsole::ScriptExhausted;
using testconsole::TestConsole;

namespace {

const int kEscape = 27;

class Loop : public ::testing::Test {
protected:
    // Runs the main loop and interrupts it at its n-th sleep (counted over the whole
    // test): the board is then as the pass that would sleep there left it.
    void interruptAtSleep(std::size_t n) {
        console.limitSleeps(n - 1);
        EXPECT_THROW(board.run(), ScriptExhausted);
    }

    TestConsole console;
    gamefixtures::MainBoard board;
};

TEST_F(Loop, ConstructionSetsTheInitialFields) {
    EXPECT_FALSE(board.m_nextObjectPreview);
    EXPECT_EQ(board.m_width, 13);
    EXPECT_EQ(board.m_height, 15);
    EXPECT_EQ(board.m_speed, 3);
    EXPECT_EQ(board.m_state, Ready);
    EXPECT_EQ(board.m_score, 0);
    EXPECT_EQ(board.m_boardXOrg, 10);
    EXPECT_EQ(board.m_boardYOrg, 5);
    EXPECT_EQ(board.m_fallInterval, 50);
    EXPECT_EQ(board.m_fallCountdown, 50);
    // The well takes the origin pair first, the size pair second.
    EXPECT_EQ(board.m_blockArray.m_xOrg, 10);
    EXPECT_EQ(board.m_blockArray.m_yOrg, 5);
    EXPECT_EQ(board.m_blockArray.m_width, 13);
    EXPECT_EQ(board.m_blockArray.m_height, 15);
    EXPECT_EQ(board.m_controller.m_handler, &board);
    EXPECT_EQ(board.m_controller.m_command, CmdNone);
    EXPECT_EQ(Paused, 0);
    EXPECT_EQ(Running, 1);
    EXPECT_EQ(Ready, 2);
    EXPECT_EQ(Stopped, 3);
    EXPECT_TRUE(console.sleeps().empty());
}

TEST_F(Loop, SleepsFollowTheStateEachPassEndsIn) {
    // Pass 1 reads g (Ready); 2 starts and reads p; 3 pauses and reads p; 4 resumes and
    // reads q; 5 stops. Keys typed at once are carried out one per pass, in order.
    console.press({'g', 'p', 'p', 'q'});
    board.run();
    EXPECT_EQ(console.sleeps(), (std::vector<DWORD>{150, 15, 150, 15, 15}));
    EXPECT_EQ(board.m_state, Stopped);
    // Gravity ticked in the two Running passes only.
    EXPECT_EQ(board.m_fallCountdown, 48);
    ASSERT_EQ(console.keysRead().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(console.keysRead()[i].atMs, std::vector<long>({0, 150, 165, 315})[i]) << i;
    }
}

TEST_F(Loop, ReadyAndPausedPassesSleep150AndKeepTheCountdown) {
    console.pressAt(600, {'g'});
    console.pressAt(900, {'p'});
    console.pressAt(1500, {'q'});
    board.run();
    const std::vector<DWORD>& sleeps = console.sleeps();
    // Ready until the pass after g was read at 600.
    ASSERT_GE(sleeps.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sleeps[i], 150u) << i;
    }
    std::size_t i = 5;
    int running = 0;
    while (i < sleeps.size() && sleeps[i] == 15) {
        ++i;
        ++running;
    }
    // From 750 the passes run until p is read at 900, 10 passes of 15 ms, and one more
    // before the pause is carried out.
    EXPECT_EQ(running, 11);
    int paused = 0;
    while (i < sleeps.size() && sleeps[i] == 150) {
        ++i;
        ++paused;
    }
    EXPECT_GT(paused, 0);
    // The stopping pass sleeps 15 ms and is the last.
    EXPECT_EQ(i, sleeps.size() - 1);
    EXPECT_EQ(sleeps.back(), 15u);
    EXPECT_EQ(board.m_fallCountdown, 50 - running);
}

TEST_F(Loop, ACommandReadInAPassIsCarriedOutInTheNext) {
    console.press({'g'});
    interruptAtSleep(1);
    ASSERT_EQ(console.keysRead().size(), 1u);
    EXPECT_EQ(board.m_state, Ready);
    EXPECT_EQ(board.m_controller.m_command, CmdGo);
    interruptAtSleep(2);
    EXPECT_EQ(board.m_state, Running);
}

TEST_F(Loop, GoRunsAGravityTickInItsOwnPass) {
    console.press({'g'});
    interruptAtSleep(2);
    EXPECT_EQ(board.m_state, Running);
    EXPECT_EQ(board.m_fallCountdown, 49);
}

TEST_F(Loop, PausingSkipsTheTickOfItsOwnPass) {
    console.press({'g', 'p'});
    interruptAtSleep(3);
    EXPECT_EQ(board.m_state, Paused);
    // Only the pass that started the game ticked.
    EXPECT_EQ(board.m_fallCountdown, 49);
}

TEST_F(Loop, AKeyReadInThePassThatStopsIsNeverCarriedOut) {
    // q is read in pass 1 and carried out in pass 2, which still reads i; v stays unread.
    console.press({'q', 'i', 'v'});
    board.run();
    EXPECT_EQ(console.sleeps(), (std::vector<DWORD>{150, 15}));
    EXPECT_EQ(console.keysRead().size(), 2u);
    EXPECT_EQ(board.m_controller.m_command, CmdSpeedUp);
    EXPECT_EQ(board.m_speed, 3);
    EXPECT_EQ(console.pendingKeys(), 1u);
}

// Each command in each state in which a command can run.
struct Transition {
    GameState from;
    void (*command)(GameBoard&);
    const char* name;
    GameState to;
};

// By name: GoogleTest would otherwise print the case's bytes, padding included.
void PrintTo(const Transition& c, std::ostream* out) {
    *out << c.name;
}

void doGo(GameBoard& b) {
    b.go();
}
void doPause(GameBoard& b) {
    b.togglePause();
}
void doQuit(GameBoard& b) {
    b.quit();
}
void doReset(GameBoard& b) {
    b.reset();
}
void doSpeedUp(GameBoard& b) {
    b.changeSpeed(1);
}
void doPreview(GameBoard& b) {
    b.toggleNextObjectPreview();
}
void doMoveLeft(GameBoard& b) {
    b.moveCurrentBlockToward(Shape::Left);
}
void doRotate(GameBoard& b) {
    b.rotateCurrentBlock();
}

class StateTable : public ::testing::TestWithParam<Transition> {};

TEST_P(StateTable, MovesToTheStateOfTheTable) {
    const Transition& t = GetParam();
    TestConsole console;
    gamefixtures::MainBoard board;
    board.m_state = t.from;
    t.command(board);
    EXPECT_EQ(board.m_state, t.to);
}

std::vector<Transition> transitions() {
    std::vector<Transition> table;
    for (GameState from : {Ready, Running, Paused}) {
        table.push_back({from, doGo, "go", Running});
        table.push_back({from, doPause, "togglePause",
                         from == Running  ? Paused
                         : from == Paused ? Running
                                          : Ready});
        table.push_back({from, doQuit, "quit", Stopped});
        // The command's type named: a pair deduced from a function would hold a function.
        using Named = std::pair<void (*)(GameBoard&), const char*>;
        for (auto [command, name] : {Named{doReset, "reset"},
                                     {doSpeedUp, "changeSpeed"},
                                     {doPreview, "toggleNextObjectPreview"},
                                     {doMoveLeft, "moveCurrentBlockToward"},
                                     {doRotate, "rotateCurrentBlock"}}) {
            table.push_back({from, command, name, from});
        }
    }
    return table;
}

const char* stateName(GameState s) {
    switch (s) {
        case Paused:
            return "Paused";
        case Running:
            return "Running";
        case Ready:
            return "Ready";
        default:
            return "Stopped";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommandInEveryState, StateTable, ::testing::ValuesIn(transitions()),
                         [](const ::testing::TestParamInfo<Transition>& info) {
                             return std::string(stateName(info.param.from)) + "_" + info.param.name;
                         });

TEST_F(Loop, GoShowsTheFallingPieceAgainInEveryState) {
    for (GameState state : {Ready, Running, Paused}) {
        board.m_state = state;
        Shape& falling = *board.m_currentShape;
        falling.erase();
        board.go();
        EXPECT_EQ(board.m_state, Running);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(console.charAt(falling.m_centerX + falling.m_shapeOffsets[i][0],
                                     falling.m_centerY + falling.m_shapeOffsets[i][1]),
                      'a' + falling.m_type)
                << stateName(state);
        }
        EXPECT_EQ(falling.m_centerX, 16);
        EXPECT_EQ(falling.m_centerY, 6);
    }
}

TEST_F(Loop, PausingAndResumingKeepTheCountdown) {
    board.go();
    board.m_fallCountdown = 23;
    board.togglePause();
    board.go();
    EXPECT_EQ(board.m_state, Running);
    board.togglePause();
    board.togglePause();
    EXPECT_EQ(board.m_state, Running);
    EXPECT_EQ(board.m_fallCountdown, 23);
}

TEST_F(Loop, QuitParksTheCursorBelowTheWell) {
    gotoxy(40, 3);
    board.quit();
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_EQ(console.cursorRow(), 24);
}

TEST_F(Loop, ResetChangesNothingInAnyState) {
    for (GameState state : {Ready, Running, Paused}) {
        board.m_state = state;
        board.m_fallCountdown = 7;
        std::uint64_t screen = console.screen().version();
        board.reset();
        EXPECT_EQ(console.screen().version(), screen) << stateName(state);
        EXPECT_EQ(board.m_state, state);
        EXPECT_EQ(board.m_speed, 3);
        EXPECT_EQ(board.m_fallCountdown, 7);
        EXPECT_EQ(board.m_fallInterval, 50);
        EXPECT_EQ(board.m_score, 0);
        EXPECT_FALSE(board.m_nextObjectPreview);
    }
}

struct SpeedChange {
    int from;
    int delta;
    int speed;
    int interval;
};

class ChangeSpeed : public ::testing::TestWithParam<SpeedChange> {};

TEST_P(ChangeSpeed, ClampsAndRefillsTheCountdown) {
    const SpeedChange& c = GetParam();
    TestConsole console;
    gamefixtures::MainBoard board;
    board.changeSpeed(c.from - 3);
    ASSERT_EQ(board.m_speed, c.from);
    board.m_fallCountdown = 2;
    board.changeSpeed(c.delta);
    EXPECT_EQ(board.m_speed, c.speed);
    EXPECT_EQ(board.m_fallInterval, c.interval);
    EXPECT_EQ(board.m_fallCountdown, c.interval);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeSpeed,
                         ::testing::Values(SpeedChange{3, 20, 10, 15}, SpeedChange{3, -20, 1, 150},
                                           SpeedChange{3, 1, 4, 37}, SpeedChange{6, 1, 7, 21},
                                           SpeedChange{7, 1, 8, 18}, SpeedChange{9, -1, 8, 18},
                                           SpeedChange{8, 1, 9, 16}, SpeedChange{3, -1, 2, 75},
                                           // At the clamp the countdown is refilled all the same.
                                           SpeedChange{10, 1, 10, 15}, SpeedChange{1, -1, 1, 150},
                                           SpeedChange{3, 0, 3, 50},
                                           // No change, however large, overflows the speed.
                                           SpeedChange{10, INT_MAX, 10, 15},
                                           SpeedChange{1, INT_MIN, 1, 150}),
                         [](const ::testing::TestParamInfo<SpeedChange>& info) {
                             std::string delta =
                                 info.param.delta < 0
                                     ? "minus" + std::to_string(-(long long)info.param.delta)
                                     : "plus" + std::to_string(info.param.delta);
                             return "from" + std::to_string(info.param.from) + "_" + delta;
                         });

TEST(ChangeSpeedTable, EverySpeedHasItsInterval) {
    TestConsole console;
    gamefixtures::MainBoard board;
    board.changeSpeed(-10);
    const int intervals[] = {150, 75, 50, 37, 30, 25, 21, 18, 16, 15};
    for (int speed = 1; speed <= 10; ++speed) {
        EXPECT_EQ(board.m_speed, speed);
        EXPECT_EQ(board.m_fallInterval, intervals[speed - 1]) << speed;
        board.changeSpeed(1);
    }
}

TEST_F(Loop, SpeedKeysWorkWhileWaiting) {
    console.press({'i', 'i', 'd', 'q'});
    board.run();
    EXPECT_EQ(board.m_speed, 4);
    EXPECT_EQ(board.m_fallInterval, 37);
    EXPECT_EQ(board.m_fallCountdown, 37);
}

class ClosingMessage : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(ClosingMessage, IsWrittenAtRow23AndTheProgramExitsWith0) {
    TestConsole console;
    console.press(GetParam());
    console.limitSleeps(100);
    EXPECT_EQ(blockfallMain(), 0);
    EXPECT_EQ(console.text(1, 23, 13), "Game over!!! ");
    // puts ends the line.
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_EQ(console.cursorRow(), 24);
}

INSTANTIATE_TEST_SUITE_P(StopKeys, ClosingMessage,
                         ::testing::Values(std::vector<int>{'q'}, std::vector<int>{'Q'},
                                           std::vector<int>{kEscape}, std::vector<int>{'g', 'q'},
                                           std::vector<int>{'g', 'p', kEscape}),
                         [](const ::testing::TestParamInfo<std::vector<int>>& info) {
                             std::string name;
                             for (int code : info.param) {
                                 name += code == kEscape ? std::string("Esc")
                                                         : std::string(1, static_cast<char>(code));
                             }
                             return name;
                         });

TEST(LostGame, EndsWithTheClosingMessageAndExitCode0) {
    TestConsole console;
    // Start, then drop every piece where it enters until the well is full.
    console.press({'g'});
    for (long at = 100; at < 60000; at += 100) {
        console.pressAt(at, {'2'});
    }
    console.limitSleeps(10000);
    EXPECT_EQ(blockfallMain(), 0);
    EXPECT_EQ(console.text(1, 23, 12), "Game over!!!");
    EXPECT_EQ(console.sleeps().back(), 15u);
    // Lost, not stopped: drops were still waiting, and the panel kept its Running texts.
    EXPECT_GT(console.pendingKeys(), 0u);
    EXPECT_EQ(console.text(28, 13, 19), "Press p to pause   ");
    // The well's middle columns are filled to the top.
    EXPECT_NE(console.text(15, 8, 3), "   ");
}

}  // namespace
