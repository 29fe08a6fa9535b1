// The input side: the operations the player can ask of the board, and the controller
// that turns key presses into them.
#pragma once

#include "Shape.h"

// What the controller may ask of the board.
class CommandHandler {
public:
    virtual void toggleNextObjectPreview() = 0;
    virtual void changeSpeed(int delta) = 0;
    virtual void togglePause() = 0;
    virtual void reset() = 0;
    virtual void moveCurrentBlockToward(Shape::Direction direction) = 0;
    virtual void rotateCurrentBlock() = 0;
    virtual void quit() = 0;
    virtual void go() = 0;

protected:
    // Nothing is ever destroyed through the interface.
    ~CommandHandler() = default;
};

// The pending command. Held in 32 bits.
enum UserCommand : int {
    CmdNone = 0,
    CmdMoveLeft = 1,
    CmdMoveRight = 2,
    CmdMoveBottom = 3,
    CmdRotate = 4,
    CmdSpeedUp = 5,
    CmdSpeedDown = 6,
    CmdPause = 7,
    CmdReset = 8,
    CmdPreview = 9,
    CmdQuit = 10,
    CmdGo = 11,
};
static_assert(sizeof(UserCommand) == 4, "UserCommand is held in 32 bits");

// Polls the keyboard without echo, turns at most one key into a pending command, and on
// the next dispatch calls the matching operation of the board. The console's keyboard
// buffer is the only queue.
class Controller {
public:
    explicit Controller(CommandHandler* handler);

    // Reads at most one key, and only while no command is pending. Never waits when no
    // key is pressed.
    void pollingUserKeys();
    // Carries out the pending command, if any, and then holds none.
    void dispatchUserMovement();

    CommandHandler* m_handler;
    UserCommand m_command;
};
