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
#include "keyboard.h"
#include "posix/key_decoder.h"
#include "utilwin32.h"

using hostile::Burst;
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

// A random game as the player, a cat on the keyboard and a confused terminal would type
// it: mostly game keys, with every kind of escape sequence, whole, broken off or cut by
// the Escape timeout, and any byte at all, at gaps around the pass lengths and the
// timeout. A quit (q, Q, a lone Escape) is rare, so that games go on long enough to be
// lost.
class RandomTyping {
public:
    explicit RandomTyping(unsigned seed) : m_rng(seed) {}

    std::vector<unsigned char> game() {
        std::vector<Burst> bursts;
        if (pick(3) != 0) {
            bursts.push_back({0, "g"});
        }
        int count = 50 + pick(400);
        for (int i = 0; i < count; ++i) {
            Burst burst{gap(), ""};
            int keys = 1 + (pick(4) == 0 ? pick(12) : 0);
            for (int k = 0; k < keys; ++k) {
                burst.bytes += key();
            }
            bursts.push_back(burst);
        }
        return hostile::encode(static_cast<unsigned>(m_rng()), pick(64), bursts);
    }

    int pick(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }

    long gap() {
        static const long gaps[] = {0, 0, 0, 1, 15, 15, 59, 60, 61, 150, 150};
        if (pick(6) == 0) {
            return 20L * pick(120);
        }
        return gaps[pick(static_cast<int>(std::size(gaps)))];
    }

    std::string key() {
        static const char* gameKeys[] = {"2", "4", "4", "6", "6", "5", "8", "i", "d", "p",
                                         "v", "r", "g", "G", "I", "D", "P", "V", "R"};
        static const char* arrows[] = {"[A", "[B", "[C", "[D", "OA", "OB", "OC", "OD"};
        static const char* sequences[] = {
            "[H", "[F", "[1~", "[2~", "[3~", "[5~", "[6~", "OP", "[15~", "[24~", "[[A", "[[E",
            "[1;5A", "[1;2D", "[<0;10;5M", "[M !!", "[200~paste", "[201~", "[I", "[O", "[?1;2c",
            "O5A", "[99999999~", "[1;2;3;4;5;6;7m", "[", "O", "[12", "[[", "x", "\x7f",
            // Alt with a sequence, and old-style mouse reports of any bytes.
            "\x1b[D", "\x1bOA", "\x1b[1;3C", "[M#4q", "[M\xff\xe0\x1b", "\x1b[M !!"};
        int kind = pick(100);
        if (kind < 55) {
            return gameKeys[pick(static_cast<int>(std::size(gameKeys)))];
        }
        if (kind < 70) {
            return ESC + arrows[pick(static_cast<int>(std::size(arrows)))];
        }
        if (kind < 85) {
            return ESC + sequences[pick(static_cast<int>(std::size(sequences)))];
        }
        if (kind == 85 && pick(20) == 0) {
            static const char* quits[] = {"q", "Q", "\x1b"};
            return quits[pick(3)];
        }
        return anyByteButAQuit();
    }

    std::string anyByteButAQuit() {
        for (;;) {
            char byte = static_cast<char>(pick(256));
            if (byte != 'q' && byte != 'Q' && byte != '\x1b') {
                return std::string(1, byte);
            }
        }
    }

private:
    std::mt19937 m_rng;
};

// A player who watches the well: for every new piece, once it has fallen two rows, it
// picks the placement that fills rows best and types the turns, the moves and the drop,
// with random bytes, escape sequences and pauses typed in between. Everything it types is
// recorded as bursts at gaps the input format can say, so its game can be kept as a
// fuzzer input.
class WatchingPlayer {
public:
    WatchingPlayer(unsigned seed, int pieces) : m_typing(seed), m_piecesLeft(pieces) {}

    void operator()(const GameBoard& board, ByteFedConsole& console) {
        if (m_piecesLeft == 0) {
            return;
        }
        if (board.m_state == Ready) {
            type(console, "g");
            return;
        }
        const Shape* falling = board.m_currentShape;
        if (board.m_state != Running || falling == m_planned || falling == nullptr ||
            falling->m_centerY < board.m_boardYOrg + 3 || console.inputLeft()) {
            return;
        }
        m_planned = falling;
        --m_piecesLeft;
        Placement best = bestPlacement(board);
        std::vector<std::string> keys(best.turns, "5");
        int dx = best.column - falling->m_centerX;
        keys.insert(keys.end(), static_cast<std::size_t>(std::abs(dx)), dx < 0 ? "4" : "6");
        keys.push_back("2");
        for (const std::string& key : keys) {
            std::string bytes = key;
            if (m_typing.pick(4) == 0) {
                // Noise that changes nothing in the game: dropped bytes and sequences.
                bytes += m_typing.pick(2) == 0 ? m_typing.anyByteButAQuit() : ESC + "[1;5A";
            }
            type(console, bytes);
        }
    }

    const std::vector<Burst>& typed() const { return m_typed; }

private:
    struct Placement {
        int turns = 0;
        int column = 0;
    };

    // Types at the console's time or later, at a gap from the previous burst that the
    // input format says exactly (a multiple of 20 ms), and sometimes a little later.
    void type(ByteFedConsole& console, const std::string& bytes) {
        long at = std::max(console.now(), m_lastMs);
        long gap = (at - m_lastMs + 19) / 20 * 20;
        static const long extra[] = {0, 0, 1, 15, 59, 60, 61, 150};
        long more = extra[m_typing.pick(8)];
        if (gap == 0 || more == 0) {
            gap += more;
        } else {
            m_typed.push_back({gap, "0"});  // a dropped key, so both gaps can be said
            console.typeAt(m_lastMs + gap, "0");
            m_lastMs += gap;
            gap = more;
        }
        m_lastMs += gap;
        m_typed.push_back({gap, bytes});
        console.typeAt(m_lastMs, bytes);
    }

    Placement bestPlacement(const GameBoard& board) const {
        const Shape& s = *board.m_currentShape;
        const BlockArray& well = board.m_blockArray;
        int offsets[4][2];
        std::copy(&s.m_shapeOffsets[0][0], &s.m_shapeOffsets[0][0] + 8, &offsets[0][0]);
        Placement best;
        long bestValue = -1000000;
        for (int turns = 0; turns < 4; ++turns) {
            for (int column = well.m_xOrg; column < well.m_xOrg + well.m_width; ++column) {
                auto freeAt = [&](int x, int y) {
                    for (auto& o : offsets) {
                        int c = x + o[0] - well.m_xOrg;
                        int r = y + o[1] - well.m_yOrg;
                        if (c < 0 || c >= well.m_width || r < 0 || r >= well.m_height ||
                            well.m_blocks[r * well.m_width + c] >= 0) {
                            return false;
                        }
                    }
                    return true;
                };
                if (!freeAt(column, s.m_centerY)) {
                    continue;
                }
                int y = s.m_centerY;
                while (freeAt(column, y + 1)) {
                    ++y;
                }
                long value = evaluate(well, offsets, column, y);
                if (value > bestValue) {
                    bestValue = value;
                    best = {turns, column};
                }
            }
            for (auto& o : offsets) {
                int x = o[0];
                o[0] = o[1];
                o[1] = -x;
            }
        }
        return best;
    }

    // Full rows first, then few holes, then low.
    static long evaluate(const BlockArray& well, int offsets[4][2], int x, int y) {
        std::vector<int> cells(well.m_blocks, well.m_blocks + well.m_width * well.m_height);
        int lowest = 0;
        for (int i = 0; i < 4; ++i) {
            int r = y + offsets[i][1] - well.m_yOrg;
            cells[r * well.m_width + x + offsets[i][0] - well.m_xOrg] = 0;
            lowest += r;
        }
        int full = 0;
        int holes = 0;
        for (int r = 0; r < well.m_height; ++r) {
            bool isFull = true;
            for (int c = 0; c < well.m_width; ++c) {
                isFull = isFull && cells[r * well.m_width + c] >= 0;
            }
            full += isFull ? 1 : 0;
        }
        for (int c = 0; c < well.m_width; ++c) {
            bool covered = false;
            for (int r = 0; r < well.m_height; ++r) {
                bool occupied = cells[r * well.m_width + c] >= 0;
                holes += covered && !occupied ? 1 : 0;
                covered = covered || occupied;
            }
        }
        return full * 1000L - holes * 60L + lowest * 2L;
    }

    RandomTyping m_typing;
    int m_piecesLeft;
    const Shape* m_planned = nullptr;
    long m_lastMs = 0;
    std::vector<Burst> m_typed;
};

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
// fuzzer input. Run by hand to refresh the corpus's watched games:
//   unit_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteWatchedGames*'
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

void writeToCorpus(const std::string& name, const std::vector<unsigned char>& input) {
    std::ofstream(std::string(BLOCKFALL_FUZZ_CORPUS) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()),
               static_cast<std::streamsize>(input.size()));
}

// Starting points for the fuzzer: watched games that remove rows, and random games.
TEST(HostileKeyboard, DISABLED_WriteWatchedGamesToTheCorpus) {
    for (unsigned seed : {11u, 12u, 13u}) {
        WatchingPlayer player(seed, 40 * static_cast<int>(seed - 10));
        hostile::Hooks hooks;
        hooks.typist = std::ref(player);
        hostile::play(hostile::encode(1700000000 + seed, 20, {}), hooks);
        writeToCorpus("watched-game-" + std::to_string(seed) + ".bin",
                      hostile::encode(1700000000 + seed, 20, player.typed()));
    }
    for (unsigned seed : {101u, 102u, 103u}) {
        writeToCorpus("random-game-" + std::to_string(seed) + ".bin", RandomTyping(seed).game());
    }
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
