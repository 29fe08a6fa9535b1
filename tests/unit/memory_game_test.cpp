// Whole games through the program's own entry, typed as terminal bytes into the byte-fed
// console: started, every piece turned, moved and dropped with the arrows and the digits,
// the preview and the speed switched along the way, until the well is full and the game is
// lost, or until the player stops it with Escape while both pieces are in play. CTest runs this
// under valgrind's memcheck as well (label memcheck): every piece the board made is deleted, the
// well's cells and the row scratch list are freed, and nothing reads memory it shouldn't.
#include <gtest/gtest.h>

#include <string>

#include "byte_fed_console.h"
#include "fixed_time.h"

// The program's own entry, to run it whole on the test console.
#define main memoryGameMain
#include "main.cpp"
#undef main

namespace {

const std::string ESC = "\x1b";

// Types the game for a number of pieces: each turned (an arrow or the digit), moved with
// runs of digits, and dropped (an arrow or the digit), with the preview and the speed
// switched along the way. Answers the time after the last key.
long typeGame(testconsole::ByteFedConsole& console, int pieces) {
    console.typeAt(0, "g");
    long at = 100;
    const char* moves[] = {"4", "44", "444", "", "6", "66", "666", "4444", "6666"};
    for (int piece = 0; piece < pieces; ++piece) {
        std::string keys = piece % 2 == 0 ? ESC + "[A" : "5";
        keys += moves[piece % 9];
        keys += piece % 3 == 0 ? ESC + "[B" : "2";
        if (piece % 7 == 3) {
            keys += "v";
        }
        if (piece % 5 == 1) {
            keys += piece < 30 ? "i" : "d";
        }
        for (char key : keys) {
            console.typeAt(at, std::string(1, key));
            at += 15;
        }
        at += 1500;
    }
    return at;
}

TEST(MemoryGame, MainPlaysATypedGameUntilItIsLost) {
    testclock::FixedCalendarTime calendar(1700000000);
    testconsole::ByteFedConsole console;
    typeGame(console, 60);
    console.limitSleeps(20000);

    EXPECT_EQ(memoryGameMain(), 0);
    EXPECT_EQ(console.text(1, 23, 12), "Game over!!!");
    // Lost, not stopped: keys were still to come when the game ended.
    EXPECT_TRUE(console.inputLeft());
}

TEST(MemoryGame, MainPlaysATypedGameUntilThePlayerStopsItWithEscape) {
    testclock::FixedCalendarTime calendar(1700000000);
    testconsole::ByteFedConsole console;
    long end = typeGame(console, 8);
    console.typeAt(end, ESC);
    console.limitSleeps(20000);

    EXPECT_EQ(memoryGameMain(), 0);
    EXPECT_EQ(console.text(1, 23, 12), "Game over!!!");
    EXPECT_FALSE(console.inputLeft());
    ASSERT_FALSE(console.codesRead().empty());
    EXPECT_EQ(console.codesRead().back().code, 27);
}

}  // namespace
