// The console primitives on the test console.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_console.h"
#include "utilwin32.h"

using testconsole::TestConsole;

TEST(Gotoxy, MovesTheCursorToTheZeroBasedCell) {
    TestConsole console;
    gotoxy(1, 1);
    EXPECT_EQ(console.screen().cursorX(), 0);
    EXPECT_EQ(console.screen().cursorY(), 0);
    gotoxy(10, 5);
    EXPECT_EQ(console.screen().cursorX(), 9);
    EXPECT_EQ(console.screen().cursorY(), 4);
}

TEST(Gotoxy, CharactersWrittenAfterItLandInConsecutiveCells) {
    TestConsole console;
    gotoxy(10, 5);
    putchar('a');
    EXPECT_EQ(console.screen().at(9, 4).ch, 'a');
    putchar('b');
    EXPECT_EQ(console.screen().at(10, 4).ch, 'b');
    EXPECT_EQ(console.screen().cursorX(), 11);
}

TEST(Gotoxy, APositionOutsideTheBufferLeavesTheCursorWhereItWas) {
    TestConsole console(80, 25);
    gotoxy(5, 6);
    for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {81, 1}, {1, 26}, {-3, -3}}) {
        gotoxy(x, y);
        EXPECT_EQ(console.cursorColumn(), 5) << x << "," << y;
        EXPECT_EQ(console.cursorRow(), 6) << x << "," << y;
    }
    putchar('x');
    EXPECT_EQ(console.charAt(5, 6), 'x');
}

TEST(Output, PrintfAndPutsLandAtTheCursorInTheAttributeInForce) {
    TestConsole console;
    setTextColor(11);
    gotoxy(3, 2);
    printf("%d", 42);
    setTextColor(15);
    printf("  ok");
    gotoxy(1, 23);
    puts("Game over!!!");
    EXPECT_EQ(console.text(3, 2, 6), "42  ok");
    EXPECT_EQ(console.attrAt(3, 2), 11);
    EXPECT_EQ(console.attrAt(4, 2), 11);
    EXPECT_EQ(console.attrAt(5, 2), 15);
    EXPECT_EQ(console.text(1, 23, 12), "Game over!!!");
    // puts ends the line: the cursor stands at the start of the next row.
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_EQ(console.cursorRow(), 24);
}

TEST(Clrscr, FillsTheWholeBufferBeyondTheWindowInTheCurrentAttributeAndHomesTheCursor) {
    TestConsole console(70, 40, 70, 25);
    gotoxy(1, 1);
    printf("left over");
    gotoxy(70, 40);
    putchar('z');  // the buffer's last cell, outside the window
    setTextColor(0x1e);
    gotoxy(30, 30);
    clrscr();
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 70; ++x) {
            ASSERT_EQ(console.screen().at(x, y).ch, ' ') << x << "," << y;
            ASSERT_EQ(console.screen().at(x, y).attr, 0x1e) << x << "," << y;
        }
    }
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.screen().attribute(), 0x1e);
}

TEST(Clrscr, DoesNothingWhenTheBufferCannotBeQueried) {
    TestConsole console;
    gotoxy(4, 4);
    putchar('k');
    console.failBufferQueries(true);
    clrscr();
    EXPECT_EQ(console.charAt(4, 4), 'k');
    EXPECT_EQ(console.cursorColumn(), 5);
}

TEST(SetTextColor, ZeroSetsFifteenAndTheResultIsThePreviousAttribute) {
    TestConsole console;
    EXPECT_EQ(setTextColor(0), platform::ScreenBuffer::kStartingAttribute);
    EXPECT_EQ(console.screen().attribute(), 15);
    EXPECT_EQ(setTextColor(10), 15);
    EXPECT_EQ(setTextColor(15), 10);
    EXPECT_EQ(console.screen().attribute(), 15);
}

TEST(SetTextColor, ReturnsFifteenWhenTheAttributeCannotBeRead) {
    TestConsole console;
    setTextColor(10);
    console.failBufferQueries(true);
    EXPECT_EQ(setTextColor(11), 15);
    // The change itself still happens.
    EXPECT_EQ(console.screen().attribute(), 11);
}

TEST(Delay, SleepsForTheTimeAskedAndFetchesNoHandle) {
    TestConsole console;
    delay(150);
    delay(15);
    EXPECT_EQ(console.sleeps(), (std::vector<DWORD>{150, 15}));
    EXPECT_EQ(console.now(), 165);
    EXPECT_EQ(console.handleFetches(), 0);
}

// The handle is cached for the rest of the process, so this runs in a process of its own:
// the threadsafe death-test style starts the test program afresh for it.
TEST(ConsoleHandleDeathTest, IsFetchedByTheFirstPrimitiveOnlyAndNeverByDelay) {
#if defined(GTEST_FLAG_SET)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#else
    // GoogleTest before 1.12: the flag is a variable of its own.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
#endif
    EXPECT_EXIT(
        {
            TestConsole console;
            delay(1);
            int afterDelay = console.handleFetches();
            setTextColor(10);
            int afterFirst = console.handleFetches();
            gotoxy(2, 2);
            clrscr();
            setTextColor(15);
            int afterAll = console.handleFetches();
            fprintf(stderr, "fetches: %d %d %d\n", afterDelay, afterFirst, afterAll);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "fetches: 0 1 1");
}

TEST(RedirectedOutput, NoPrimitiveHasAnEffectAndTheTextArrivesInOrder) {
    TestConsole console;
    console.redirectOutput();
    gotoxy(10, 5);
    putchar('a');
    EXPECT_EQ(setTextColor(10), 15);
    printf("%s", "bc");
    clrscr();
    gotoxy(1, 23);
    puts("Game over!!!");
    EXPECT_EQ(console.redirectedText(), "abcGame over!!!\n");
    // The screen buffer never saw any of it.
    EXPECT_EQ(console.screen().at(9, 4).ch, ' ');
    EXPECT_EQ(console.screen().attribute(), platform::ScreenBuffer::kStartingAttribute);
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_EQ(console.cursorRow(), 1);
}
