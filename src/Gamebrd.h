// The game board: the game's state, the well, the two pieces in play and the keyboard
// controller. It runs the main loop, lets the falling piece fall, fixes it when it lands,
// counts the score and draws the frame and the side panel.
#pragma once

#include "BlockAry.h"
#include "Cntrller.h"
#include "Shape.h"

// The board's state. Held in 32 bits.
enum GameState : int {
    Paused = 0,
    Running = 1,
    Ready = 2,    // the initial state, before the player starts
    Stopped = 3,  // game over or stopped by the player: the main loop ends
};

class GameBoard : public CommandHandler {
public:
    // Milliseconds slept at the end of a pass in any state but Paused and Ready.
    static constexpr int msDelays = 15;

    // The well's size in cells, then the console column and row of its first cell.
    GameBoard(int width, int height, int boardXOrg, int boardYOrg);
    // Deletes the pieces that remain; draws nothing. Not virtual: the board is never
    // destroyed through the interface.
    ~GameBoard();

    GameBoard(const GameBoard&) = delete;
    GameBoard& operator=(const GameBoard&) = delete;

    // The main loop: returns once the game has ended and the closing message is written.
    void run();

    // True when any block of the piece, as it stands during the call, lies outside the
    // well or on a fixed block.
    bool checkCollision(Shape& shape);

    // What the controller may ask, in the interface's order.
    void toggleNextObjectPreview() override;
    void changeSpeed(int delta) override;
    void togglePause() override;
    void reset() override;
    void moveCurrentBlockToward(Shape::Direction direction) override;
    void rotateCurrentBlock() override;
    void quit() override;
    void go() override;

    // One gravity tick; called once per pass while Running.
    void fallingDownwardRegularly();
    // Replaces the falling piece by the next one, brought to the start position, and makes
    // a new next piece; the game is lost when the start position is blocked.
    void nextObject();
    // Fixes the falling piece into the well, removes full rows and scores them.
    void dock();

    // The whole picture: frame, well and side panel.
    void draw();
    void drawBoundary();
    // The side panel, from the state, speed, preview setting and score.
    void drawDescriptions();

    bool m_nextObjectPreview;
    int m_width;
    int m_height;
    int m_speed;
    GameState m_state;
    int m_score;
    int m_boardXOrg;
    int m_boardYOrg;
    int m_fallCountdown;
    int m_fallInterval;
    Shape* m_currentShape;
    Shape* m_nextShape;
    BlockArray m_blockArray;
    Controller m_controller;
};

static_assert(sizeof(GameState) == 4, "the game state is held in 32 bits");
