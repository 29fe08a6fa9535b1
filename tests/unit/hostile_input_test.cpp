// Hostile keyboard input: whole games played from arbitrary bytes at arbitrary times on
// the byte-fed test console, the game's rules checked after every pass (hostile_game.h).
// A seeded random driver plays a fixed set of games; the inputs the fuzzer has kept in
// tests/fuzz/corpus/ are replayed; and the checks themselves are shown to catch faults
// planted in a game.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Gamebrd.h"
#include "byte_fed_console.h"
#include "fixed_time.h"
#include "game_fixtures.h"
#include "game_layout.h"
#include "hostile_game.h"
#include "hostile_players.h"
#include "keyboard.h"
#include "posix/key_decoder.h"
#include "utilwin32.h"

using hostile::Burst;
using hostile::RandomTyping;
using hostile::WatchingPlayer;
using testconsole::ByteFedConsole;

namespace {

const std::string ESC = "\x1b";

// --- the byte-fed console ------------------------------------------------------------

TEST(ByteFedConsole, ASpecialKeyComesWholeAndLaterKeysWaitTheirTurnInTheQueue) {
    ByteFedConsole console;
    console.typeAt(0, ESC + "[A" + "x");
    ASSERT_EQ(_kbhit(), 1);
    // Everything that has arrived is read at once, into the console's own queue.
    EXPECT_EQ(console.bytesUnread(), 0u);
    EXPECT_EQ(console.codesQueued(), 3u);
    EXPECT_EQ(_getch(), 224);
    EXPECT_EQ(_kbhit(), 1);  // the second code is ready with the prefix
    EXPECT_EQ(_getch(), 72);
    EXPECT_EQ(console.codesQueued(), 1u);
    EXPECT_EQ(_getch(), 'x');
    EXPECT_FALSE(console.inputLeft());
    EXPECT_EQ(console.waitingReads(), 0);
}

TEST(ByteFedConsole, ALoneEscapeIsReportedOnceItsTimeHasPassedWithoutWaiting) {
    ByteFedConsole console;
    console.typeAt(0, ESC);
    EXPECT_EQ(_kbhit(), 0);
    EXPECT_TRUE(console.keyUnfinished());
    while (console.now() + 15 < platform::KeyDecoder::escapeTimeoutMs) {
        delay(15);
        EXPECT_EQ(_kbhit(), 0) << console.now();
    }
    delay(15);
    ASSERT_EQ(_kbhit(), 1);
    EXPECT_EQ(_getch(), 27);
    EXPECT_EQ(console.waitingReads(), 0);
    EXPECT_EQ(console.now(), platform::KeyDecoder::escapeTimeoutMs);
    EXPECT_FALSE(console.keyUnfinished());
}

TEST(ByteFedConsole, BytesArriveAtTheirTimeAndAReadWaitsOnTheVirtualClock) {
    ByteFedConsole console;
    console.typeAt(100, "x");
    EXPECT_EQ(_kbhit(), 0);
    EXPECT_EQ(_getch(), 'x');
    EXPECT_EQ(console.now(), 100);
    EXPECT_EQ(console.waitingReads(), 1);
    ASSERT_EQ(console.codesRead().size(), 1u);
    EXPECT_EQ(console.codesRead()[0].atMs, 100);
}

TEST(ByteFedConsole, ThePassHookRunsAtEverySleepBeforeTheClockMoves) {
    ByteFedConsole console;
    std::vector<long> seen;
    console.onSleep([&](DWORD ms) { seen.push_back(console.now() * 1000 + ms); });
    delay(15);
    delay(150);
    EXPECT_EQ(seen, (std::vector<long>{15, 15150}));
    EXPECT_EQ(console.now(), 165);
}

// The game's own main loop on the byte-fed console, polling at its own pace in each state:
// the left arrow written as ESC, "[" and "D" apart, from any moment of a pass on, is the
// arrow. It moves the piece while Running, changes nothing while Ready or Paused, and the
// game goes on until the "q" typed later.
TEST(ByteFedConsole, TheGameTakesAnArrowWrittenApartForTheArrowInEveryState) {
    testclock::FixedCalendarTime calendar(1700000000);
    for (GameState state : {Ready, Running, Paused}) {
        const long passMs =
            (state == Running ? testconsole::kRunningPace : testconsole::kReadyOrPausedPace).passMs;
        for (long gapMs : {1L, 10L, 40L}) {
            for (long start = 0; start < passMs; start += state == Running ? 1 : 7) {
                SCOPED_TRACE("state " + std::to_string(state) + ", " + std::to_string(gapMs) +
                             " ms apart, from " + std::to_string(start) + " ms into a pass");
                ByteFedConsole console;
                gamefixtures::MainBoard board;
                if (state != Ready) {
                    console.typeAt(0, "g");
                }
                if (state == Paused) {
                    console.typeAt(300, "p");
                }
                // Passes begin at whole numbers of passMs once the state is reached.
                const long at = 1200 + start;
                console.typeAt(at, ESC);
                console.typeAt(at + gapMs, "[");
                console.typeAt(at + 2 * gapMs, "D");
                console.typeAt(at + 1000, "q");
                int columnBefore = -1;
                int columnAfter = -1;
                GameState stateAfter = Stopped;
                console.onSleep([&](DWORD) {
                    if (console.now() < at) {
                        columnBefore = board.m_currentShape->m_centerX;
                    } else if (console.now() < at + 1000) {
                        columnAfter = board.m_currentShape->m_centerX;
                        stateAfter = board.m_state;
                    }
                });
                console.limitSleeps(2000);
                board.run();

                EXPECT_EQ(stateAfter, state);
                EXPECT_EQ(columnAfter, columnBefore - (state == Running ? 1 : 0));
                EXPECT_EQ(board.m_speed, 3);
                std::vector<int> codes;
                for (const auto& read : console.codesRead()) {
                    codes.push_back(read.code);
                }
                std::vector<int> expected = {224, 75, 'q'};
                if (state != Ready) {
                    expected.insert(expected.begin(), 'g');
                }
                if (state == Paused) {
                    expected.insert(expected.begin() + 1, 'p');
                }
                ASSERT_EQ(codes, expected);
                EXPECT_EQ(console.waitingReads(), 0);
            }
        }
    }
}

// What comes to the game's keyboard that is no key at all, a terminal's answer to an earlier
// program's question, a run of stray bytes, characters outside ASCII, costs the game not a
// single pass: a "g" typed right after it starts a game in Ready at the next pass, as it
// would alone.
TEST(ByteFedConsole, WhatIsNoKeyCostsTheGameNoPass) {
    testclock::FixedCalendarTime calendar(1700000000);
    const struct {
        const char* name;
        std::string bytes;
    } kInputs[] = {
        {"a capability's answer", ESC + "P1+r544e=787465726d2d6b69747479" + ESC + "\\"},
        {"the background colour", ESC + "]11;rgb:2424/4646/2222" + ESC + "\\"},
        {"50 NULs", std::string(50, '\0')},
        {"stray bytes", std::string(200, '\xff')},
        {"characters outside ASCII", "\xc3\xa9\xc3\xa8\xe2\x82\xac\xf0\x9f\x98\x80"},
    };
    for (const auto& input : kInputs) {
        SCOPED_TRACE(input.name);
        ByteFedConsole console;
        gamefixtures::MainBoard board;
        console.typeAt(0, input.bytes + "g");
        console.typeAt(2000, "q");
        long runningAt = -1;
        console.onSleep([&](DWORD) {
            if (runningAt < 0 && board.m_state == Running) {
                runningAt = console.now();
            }
        });
        console.limitSleeps(2000);
        board.run();
        // The first pass reads the "g", the second carries it out.
        EXPECT_EQ(runningAt, 150);
        std::vector<int> codes;
        for (const auto& read : console.codesRead()) {
            codes.push_back(read.code);
        }
        EXPECT_EQ(codes, (std::vector<int>{'g', 'q'}));
    }
}

// --- the input format ----------------------------------------------------------------------

TEST(HostileInput, EncodesGapsAndSplitsLongBursts) {
    std::vector<unsigned char> bytes =
        hostile::encode(0x01020304, 7, {{0, "g"}, {61, std::string(33, 'i')}, {400, "v"}});
    std::vector<unsigned char> expected = {4, 3, 2, 1, 28, 0x00, 'g', 5 << 5 | 31};
    expected.insert(expected.end(), 32, 'i');
    expected.insert(expected.end(), {0x00, 'i', 7 << 5, 20, 'v'});
    EXPECT_EQ(bytes, expected);
}

// --- the checks catch planted faults ---------------------------------------------------------

// The game started at once and left to itself for a while.
std::vector<unsigned char> startedGame() {
    return hostile::encode(1700000000, 5, {{0, "g"}});
}

struct PlantedFault {
    const char* name;
    hostile::Tamper plant;
    const char* reported;  // part of the failure message
};

void PrintTo(const PlantedFault& fault, std::ostream* out) {
    *out << fault.name;
}

class PlantedFaults : public ::testing::TestWithParam<PlantedFault> {};

TEST_P(PlantedFaults, AreCaughtAtThePassTheyHappen) {
    const PlantedFault& fault = GetParam();
    const long at = 40;
    hostile::Hooks hooks;
    hooks.tamper = [&](GameBoard& board, testconsole::TestConsole& c, long pass) {
        if (pass == at) {
            fault.plant(board, c, pass);
        }
    };
    hostile::Outcome outcome = hostile::play(startedGame(), hooks);
    EXPECT_NE(outcome.failure.find("pass " + std::to_string(at) + " "), std::string::npos)
        << outcome.failure;
    EXPECT_NE(outcome.failure.find(fault.reported), std::string::npos) << outcome.failure;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, PlantedFaults,
    ::testing::Values(
        PlantedFault{"stray letter in the well",
                     [](GameBoard&, testconsole::TestConsole&, long) {
                         gotoxy(11, 15);
                         putchar('c');
                     },
                     "screen cell 11,15 shows 'c' where the model has ' '"},
        PlantedFault{"letter left outside the picture",
                     [](GameBoard&, testconsole::TestConsole&, long) {
                         gotoxy(70, 22);
                         putchar('a');
                     },
                     "screen cell 70,22"},
        PlantedFault{"panel shows a wrong speed",
                     [](GameBoard&, testconsole::TestConsole&, long) {
                         gotoxy(45, 10);
                         putchar('7');
                     },
                     "screen cell 45,10 shows '7' where the model has '3'"},
        PlantedFault{"piece moved in the model only",
                     [](GameBoard& board, testconsole::TestConsole&, long) {
                         board.m_currentShape->m_centerX += 1;
                     },
                     "where the model has"},
        PlantedFault{"block in midair",
                     [](GameBoard& board, testconsole::TestConsole&, long) {
                         board.m_blockArray.m_blocks[9 * 13 + 0] = 2;
                     },
                     "well row 10 is empty under an occupied row"},
        PlantedFault{"cell holding no shape type",
                     [](GameBoard& board, testconsole::TestConsole&, long) {
                         board.m_blockArray.m_blocks[14 * 13 + 3] = 6;
                     },
                     "well cell 3,14 holds 6"},
        PlantedFault{"speed past 10",
                     [](GameBoard& board, testconsole::TestConsole&, long) { board.m_speed = 11; },
                     "speed 11 outside 1 to 10"},
        PlantedFault{"countdown past the interval",
                     [](GameBoard& board, testconsole::TestConsole&, long) {
                         board.m_fallCountdown = board.m_fallInterval + 1;
                     },
                     "countdown 51 outside 0 to 50"},
        PlantedFault{
            "interval not following the speed",
            [](GameBoard& board, testconsole::TestConsole&, long) { board.m_fallInterval = 49; },
            "interval 49 at speed 3"},
        PlantedFault{"score going down",
                     [](GameBoard& board, testconsole::TestConsole&, long) { board.m_score = -1; },
                     "score went from 0 to -1"},
        PlantedFault{"next piece shown with the preview off",
                     [](GameBoard& board, testconsole::TestConsole&, long) {
                         board.m_nextShape->m_visible = true;
                     },
                     "next piece shown with the preview off"},
        PlantedFault{"piece bent out of shape",
                     [](GameBoard& board, testconsole::TestConsole&, long) {
                         board.m_currentShape->m_shapeOffsets[0][0] += 3;
                     },
                     "in no orientation of its type"},
        PlantedFault{"block drawn in the wrong colour",
                     [](GameBoard& board, testconsole::TestConsole&, long) {
                         Shape& s = *board.m_currentShape;
                         setTextColor(10);
                         gotoxy(s.m_centerX, s.m_centerY);
                         putchar('a' + s.m_type);
                         setTextColor(15);
                     },
                     "in attribute 10"}),
    [](const ::testing::TestParamInfo<PlantedFault>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(HostileKeyboard, TheStartedGameOfThePlantedFaultsKeepsEveryRuleUntouched) {
    hostile::Outcome outcome = hostile::play(startedGame());
    EXPECT_EQ(outcome.failure, "");
    EXPECT_GT(outcome.passes, 40);
}

// --- whole games -------------------------------------------------------------------------

TEST(HostileKeyboard, AGameLeftToFallAtTopSpeedIsLostWithEveryRuleKept) {
    hostile::Outcome outcome =
        hostile::play(hostile::encode(1700000000, 60, {{0, "g"}, {150, "iiiiiiiiii"}}));
    EXPECT_EQ(outcome.failure, "");
    EXPECT_TRUE(outcome.lost);
    EXPECT_EQ(outcome.maxSpeed, 10);
    EXPECT_GT(outcome.piecesLanded, 3);
}

TEST(HostileKeyboard, AnEmptyInputIsAGameStoppedWhileReady) {
    hostile::Outcome outcome = hostile::play({});
    EXPECT_EQ(outcome.failure, "");
    EXPECT_FALSE(outcome.lost);
    EXPECT_EQ(outcome.piecesLanded, 0);
    // The q typed after the first pass is read in the second and carried out in the third.
    EXPECT_EQ(outcome.passes, 3);
}

std::string saveFailingInput(unsigned seed, const std::vector<unsigned char>& input) {
    std::string path = "hostile-seed-" + std::to_string(seed) + ".bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()),
               static_cast<std::streamsize>(input.size()));
    return std::filesystem::absolute(path).string();
}

TEST(HostileKeyboard, RandomGamesKeepEveryRuleAfterEveryPass) {
    const unsigned kGames = 60;
    int lost = 0;
    int slowest = 10;
    int fastest = 1;
    int previewed = 0;
    int paused = 0;
    long passes = 0;
    for (unsigned seed = 1; seed <= kGames; ++seed) {
        std::vector<unsigned char> input = RandomTyping(seed).game();
        hostile::Outcome outcome = hostile::play(input);
        if (!outcome.failure.empty()) {
            ADD_FAILURE() << "random game " << seed << " (input kept in "
                          << saveFailingInput(seed, input) << "): " << outcome.failure;
            return;
        }
        lost += outcome.lost ? 1 : 0;
        slowest = std::min(slowest, outcome.minSpeed);
        fastest = std::max(fastest, outcome.maxSpeed);
        previewed += outcome.previewShown ? 1 : 0;
        paused += outcome.paused ? 1 : 0;
        passes += outcome.passes;
    }
    // The games went where the rules are hardest to keep (the watched games below remove
    // rows).
    EXPECT_GT(lost, 0);
    EXPECT_EQ(slowest, 1);
    EXPECT_EQ(fastest, 10);
    EXPECT_GT(previewed, 0);
    EXPECT_GT(paused, 0);
    RecordProperty("passes", std::to_string(passes));
    RecordProperty("lost", std::to_string(lost));
}

// Games of the watching player: rows are filled and removed, so the checks see the well
// packed down again and again; the speed, the preview and the pauses come from junk
// typed along.
TEST(HostileKeyboard, WatchedGamesRemoveRowsAndKeepEveryRuleAfterEveryPass) {
    const unsigned kGames = 6;
    int scored = 0;
    for (unsigned seed = 1; seed <= kGames; ++seed) {
        WatchingPlayer player(seed, 120);
        hostile::Hooks hooks;
        hooks.typist = std::ref(player);
        unsigned second = 1700000000 + seed;
        hostile::Outcome outcome = hostile::play(hostile::encode(second, 30, {}), hooks);
        if (!outcome.failure.empty()) {
            ADD_FAILURE() << "watched game " << seed << " (input kept in "
                          << saveFailingInput(seed, hostile::encode(second, 30, player.typed()))
                          << "): " << outcome.failure;
            return;
        }
        scored += outcome.score > 0 ? 1 : 0;
        RecordProperty("score" + std::to_string(seed), std::to_string(outcome.score));
    }
    EXPECT_EQ(scored, static_cast<int>(kGames));
}

// A watched game typed again from its record is the same game: the record is a faithful
// fuzzer input (the fuzzer's seeds keep some: tests/fuzz/corpus_seeds.cpp).
TEST(HostileKeyboard, AWatchedGameTypedAgainFromItsRecordIsTheSameGame) {
    WatchingPlayer player(7, 60);
    hostile::Hooks hooks;
    hooks.typist = std::ref(player);
    hostile::Outcome watched = hostile::play(hostile::encode(1700000007, 30, {}), hooks);
    hostile::Outcome replayed = hostile::play(hostile::encode(1700000007, 30, player.typed()));
    EXPECT_EQ(replayed.failure, "");
    EXPECT_GT(watched.score, 0);
    EXPECT_EQ(replayed.score, watched.score);
    EXPECT_EQ(replayed.passes, watched.passes);
    EXPECT_EQ(replayed.piecesLanded, watched.piecesLanded);
}

TEST(HostileKeyboard, TheFuzzersKeptInputsKeepEveryRule) {
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(BLOCKFALL_FUZZ_CORPUS)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<unsigned char> input((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        hostile::Outcome outcome = hostile::play(input);
        EXPECT_EQ(outcome.failure, "") << entry.path().filename();
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
