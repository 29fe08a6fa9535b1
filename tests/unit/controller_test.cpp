// The controller on the test console's keyboard, driving a handler that records its calls.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Cntrller.h"
#include "test_console.h"

using testconsole::TestConsole;

namespace {

class RecordingHandler : public CommandHandler {
public:
    void toggleNextObjectPreview() override { calls.push_back("toggleNextObjectPreview()"); }
    void changeSpeed(int delta) override {
        calls.push_back("changeSpeed(" + std::to_string(delta) + ")");
    }
    void togglePause() override { calls.push_back("togglePause()"); }
    void reset() override { calls.push_back("reset()"); }
    void moveCurrentBlockToward(Shape::Direction direction) override {
        const char* names[] = {"Right", "Left", "Down", "Bottom"};
        calls.push_back(std::string("moveCurrentBlockToward(") +
                        (direction >= 0 && direction <= 3 ? names[direction] : "?") + ")");
    }
    void rotateCurrentBlock() override { calls.push_back("rotateCurrentBlock()"); }
    void quit() override { calls.push_back("quit()"); }
    void go() override { calls.push_back("go()"); }

    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class ControllerTest : public ::testing::Test {
protected:
    TestConsole console;
    RecordingHandler board;
    Controller controller{&board};
};

TEST_F(ControllerTest, StartsIdleAndTouchesNothing) {
    EXPECT_EQ(controller.m_handler, &board);
    EXPECT_EQ(controller.m_command, CmdNone);
    EXPECT_EQ(console.kbhitCalls(), 0);
    EXPECT_EQ(console.getchCalls(), 0);
    EXPECT_TRUE(board.calls.empty());
}

struct MappedKey {
    const char* name;
    std::vector<int> codes;
    UserCommand command;
    const char* call;
};

std::ostream& operator<<(std::ostream& out, const MappedKey& key) {
    return out << key.name;
}

const MappedKey kMappedKeys[] = {
    {"Four", {'4'}, CmdMoveLeft, "moveCurrentBlockToward(Left)"},
    {"LeftArrow", {224, 75}, CmdMoveLeft, "moveCurrentBlockToward(Left)"},
    {"LeftArrowPrefix0", {0, 75}, CmdMoveLeft, "moveCurrentBlockToward(Left)"},
    {"Six", {'6'}, CmdMoveRight, "moveCurrentBlockToward(Right)"},
    {"RightArrow", {224, 77}, CmdMoveRight, "moveCurrentBlockToward(Right)"},
    {"RightArrowPrefix0", {0, 77}, CmdMoveRight, "moveCurrentBlockToward(Right)"},
    {"Two", {'2'}, CmdMoveBottom, "moveCurrentBlockToward(Bottom)"},
    {"DownArrow", {224, 80}, CmdMoveBottom, "moveCurrentBlockToward(Bottom)"},
    {"DownArrowPrefix0", {0, 80}, CmdMoveBottom, "moveCurrentBlockToward(Bottom)"},
    {"Five", {'5'}, CmdRotate, "rotateCurrentBlock()"},
    {"Eight", {'8'}, CmdRotate, "rotateCurrentBlock()"},
    {"UpArrow", {224, 72}, CmdRotate, "rotateCurrentBlock()"},
    {"UpArrowPrefix0", {0, 72}, CmdRotate, "rotateCurrentBlock()"},
    {"UpperI", {'I'}, CmdSpeedUp, "changeSpeed(1)"},
    {"LowerI", {'i'}, CmdSpeedUp, "changeSpeed(1)"},
    {"UpperD", {'D'}, CmdSpeedDown, "changeSpeed(-1)"},
    {"LowerD", {'d'}, CmdSpeedDown, "changeSpeed(-1)"},
    {"UpperP", {'P'}, CmdPause, "togglePause()"},
    {"LowerP", {'p'}, CmdPause, "togglePause()"},
    {"UpperV", {'V'}, CmdPreview, "toggleNextObjectPreview()"},
    {"LowerV", {'v'}, CmdPreview, "toggleNextObjectPreview()"},
    {"UpperQ", {'Q'}, CmdQuit, "quit()"},
    {"LowerQ", {'q'}, CmdQuit, "quit()"},
    {"Escape", {27}, CmdQuit, "quit()"},
    {"UpperG", {'G'}, CmdGo, "go()"},
    {"LowerG", {'g'}, CmdGo, "go()"},
    {"UpperR", {'R'}, CmdReset, "reset()"},
    {"LowerR", {'r'}, CmdReset, "reset()"},
};

class MappedKeyTest : public ControllerTest, public ::testing::WithParamInterface<MappedKey> {};

TEST_P(MappedKeyTest, IsStoredByOnePollAndCarriedOutByTheNextDispatch) {
    const MappedKey& key = GetParam();
    console.press(key.codes);
    controller.pollingUserKeys();
    EXPECT_EQ(controller.m_command, key.command);
    EXPECT_EQ(console.pendingKeys(), 0u);
    EXPECT_EQ(console.getchCalls(), static_cast<int>(key.codes.size()));
    EXPECT_TRUE(board.calls.empty());

    controller.dispatchUserMovement();
    EXPECT_EQ(board.calls, Calls{key.call});
    EXPECT_EQ(controller.m_command, CmdNone);

    // Carried out once only.
    controller.dispatchUserMovement();
    EXPECT_EQ(board.calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(KeyMap, MappedKeyTest, ::testing::ValuesIn(kMappedKeys),
                         [](const ::testing::TestParamInfo<MappedKey>& info) {
                             return std::string(info.param.name);
                         });

struct DroppedKey {
    const char* name;
    std::vector<int> codes;
};

std::ostream& operator<<(std::ostream& out, const DroppedKey& key) {
    return out << key.name;
}

const DroppedKey kDroppedKeys[] = {
    {"Zero", {'0'}},
    {"One", {'1'}},
    {"Three", {'3'}},
    {"Seven", {'7'}},
    {"Nine", {'9'}},
    {"LowerW", {'w'}},
    {"LowerX", {'x'}},
    {"UpperZ", {'Z'}},
    {"Space", {' '}},
    {"Enter", {13}},
    {"Backspace", {8}},
    // The arrows' second codes typed as characters.
    {"UpperH", {'H'}},
    {"UpperK", {'K'}},
    {"UpperM", {'M'}},
    // Special keys whose second codes are "G" and "Q": neither starts nor stops the game.
    {"Home", {224, 71}},
    {"PageDown", {224, 81}},
    {"HomePrefix0", {0, 71}},
    {"PageDownPrefix0", {0, 81}},
    {"PageUp", {224, 73}},
    {"F1", {0, 59}},
    {"F12", {0, 134}},
    {"CtrlAt", {0, 3}},
    {"Byte224", {224, 0}},
    {"HighByte", {233}},
};

class DroppedKeyTest : public ControllerTest, public ::testing::WithParamInterface<DroppedKey> {};

TEST_P(DroppedKeyTest, IsReadWhollyAndStoresNothing) {
    const DroppedKey& key = GetParam();
    console.press(key.codes);
    controller.pollingUserKeys();
    EXPECT_EQ(controller.m_command, CmdNone);
    EXPECT_EQ(console.pendingKeys(), 0u);
    EXPECT_EQ(console.getchCalls(), static_cast<int>(key.codes.size()));
    controller.dispatchUserMovement();
    EXPECT_TRUE(board.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(KeyMap, DroppedKeyTest, ::testing::ValuesIn(kDroppedKeys),
                         [](const ::testing::TestParamInfo<DroppedKey>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ControllerTest, PPausesWhile80AfterAPrefixDrops) {
    console.press({'P'});
    controller.pollingUserKeys();
    controller.dispatchUserMovement();
    console.press({224, 80});
    controller.pollingUserKeys();
    controller.dispatchUserMovement();
    EXPECT_EQ(board.calls, (Calls{"togglePause()", "moveCurrentBlockToward(Bottom)"}));
}

TEST_F(ControllerTest, ASpecialKeyIsReadWhollySoTheNextKeyIsReadAsItself) {
    console.press({224, 81, 'g'});
    controller.pollingUserKeys();
    EXPECT_EQ(controller.m_command, CmdNone);
    EXPECT_EQ(console.pendingKeys(), 1u);
    controller.pollingUserKeys();
    controller.dispatchUserMovement();
    EXPECT_EQ(board.calls, Calls{"go()"});
}

TEST_F(ControllerTest, APollWithNoKeyWaitingReadsNothing) {
    console.pressAt(100, {'4'});
    controller.pollingUserKeys();
    EXPECT_EQ(console.kbhitCalls(), 1);
    EXPECT_EQ(console.getchCalls(), 0);
    EXPECT_EQ(controller.m_command, CmdNone);
    EXPECT_EQ(console.pendingKeys(), 1u);
}

TEST_F(ControllerTest, APollWhileACommandIsPendingTouchesNoKeyboardFunction) {
    console.press({'4', 'q'});
    controller.pollingUserKeys();
    ASSERT_EQ(controller.m_command, CmdMoveLeft);
    int kbhits = console.kbhitCalls();
    int getches = console.getchCalls();
    controller.pollingUserKeys();
    controller.pollingUserKeys();
    EXPECT_EQ(console.kbhitCalls(), kbhits);
    EXPECT_EQ(console.getchCalls(), getches);
    EXPECT_EQ(controller.m_command, CmdMoveLeft);
    EXPECT_EQ(console.pendingKeys(), 1u);
}

TEST_F(ControllerTest, ASecondKeyWaitsInTheBufferUntilThePollAfterTheNextDispatch) {
    console.press({'4', '6'});
    // A pass of the board's loop: dispatch, poll, (gravity), poll.
    controller.dispatchUserMovement();
    controller.pollingUserKeys();
    controller.pollingUserKeys();
    EXPECT_EQ(controller.m_command, CmdMoveLeft);
    EXPECT_EQ(console.pendingKeys(), 1u);
    EXPECT_TRUE(board.calls.empty());

    controller.dispatchUserMovement();
    EXPECT_EQ(board.calls, Calls{"moveCurrentBlockToward(Left)"});
    EXPECT_EQ(console.pendingKeys(), 1u);
    controller.pollingUserKeys();
    EXPECT_EQ(console.pendingKeys(), 0u);
    controller.dispatchUserMovement();
    EXPECT_EQ(board.calls,
              (Calls{"moveCurrentBlockToward(Left)", "moveCurrentBlockToward(Right)"}));
}

TEST_F(ControllerTest, ADroppedKeyLetsTheSamePassReadTheNextOne) {
    console.press({'x', 'i'});
    controller.pollingUserKeys();
    EXPECT_EQ(controller.m_command, CmdNone);
    controller.pollingUserKeys();
    EXPECT_EQ(controller.m_command, CmdSpeedUp);
}

TEST_F(ControllerTest, ADispatchWithNothingPendingCallsNothing) {
    console.press({'4'});
    controller.dispatchUserMovement();
    EXPECT_TRUE(board.calls.empty());
    EXPECT_EQ(controller.m_command, CmdNone);
    // Nor does it read the keyboard.
    EXPECT_EQ(console.kbhitCalls(), 0);
    EXPECT_EQ(console.getchCalls(), 0);
}

TEST_F(ControllerTest, ADispatchClearsEveryCommandAndCallsNothingForUnknownValues) {
    for (int value = -1; value <= 12; ++value) {
        board.calls.clear();
        controller.m_command = static_cast<UserCommand>(value);
        controller.dispatchUserMovement();
        EXPECT_EQ(controller.m_command, CmdNone) << value;
        EXPECT_EQ(board.calls.size(), value >= 1 && value <= 11 ? 1u : 0u) << value;
    }
}

}  // namespace
