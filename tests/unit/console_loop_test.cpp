// The console's one loop, against a keyboard whose every answer is scripted: for _kbhit,
// _getch and the sleep, what each returns, when it acts on signals, writes the picture,
// takes a stop or reports a lost terminal, and what it asks of the keyboard and when it
// waits, as one trace per case.
#include "posix/console_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "posix/clock.h"
#include "posix/key_reader.h"
#include "posix/key_source.h"

using platform::ConsoleLoop;
using platform::KeyReader;
using platform::KeySource;
using platform::kNsPerMs;
using WakeLead = platform::KeyReader::WakeLead;

namespace {

// Answers, one a call, in the order the loop is to ask:
//   a, ESC, ^L   a byte read        .  no byte waiting   !  interrupted   x  gone
//   w.           the wait's time came, and the clock stands at its end
//   wb           a byte is waiting  w!  interrupted      wx  the keyboard can't be watched
// The trace has each call with its answer (read=a, wait(15,keys)=. with the wait's end
// in milliseconds from the start, "-" for none, and whether it watched the keyboard or only
// the time), and the console's work as it is asked for: render, signals, repaint, stop,
// gone.
class Script : public KeySource, public ConsoleLoop::Console {
public:
    explicit Script(const std::string& answers) {
        std::istringstream in(answers);
        for (std::string answer; in >> answer;) {
            m_answers.push_back(answer);
        }
    }

    ReadResult read(unsigned char* bytes, std::size_t, std::size_t& got) override {
        got = 0;
        const std::string answer = take("read");
        if (answer == ".") {
            return ReadResult::Empty;
        }
        if (answer == "!") {
            return ReadResult::Interrupted;
        }
        if (answer == "x") {
            return ReadResult::Gone;
        }
        bytes[0] = answer == "ESC"  ? 0x1b
                   : answer == "^L" ? 0x0c
                                    : static_cast<unsigned char>(answer[0]);
        got = 1;
        return ReadResult::Bytes;
    }

    WaitResult wait(std::int64_t deadlineNs, bool forBytes) override {
        const std::string until =
            deadlineNs == kNoDeadline ? "-" : std::to_string(deadlineNs / kNsPerMs);
        const std::string answer =
            take("wait(" + until + (forBytes ? ",keys)" : ",time)"), /*isWait=*/true);
        if (answer == "w.") {
            if (deadlineNs != kNoDeadline) {
                m_nowNs = deadlineNs;
            }
            return WaitResult::Time;
        }
        return answer == "wb"   ? WaitResult::Byte
               : answer == "w!" ? WaitResult::Interrupted
                                : WaitResult::Unwatchable;
    }

    std::int64_t nowNs() override { return m_nowNs; }

    void actOnSignals() override { note("signals"); }
    void render() override { note("render"); }
    void repaintAll() override { note("repaint"); }
    void takeStop() override { note("stop"); }
    void signalFromKey(int sig) override { note("signal " + std::to_string(sig)); }
    void terminalGone() override { note("gone"); }

    void note(const std::string& what) { m_trace += (m_trace.empty() ? "" : " ") + what; }
    const std::string& trace() const { return m_trace; }
    bool finished() const { return m_answers.empty(); }

    // Thrown when the loop asks for something the script doesn't have.
    struct Unscripted {};

private:
    std::string take(const std::string& call, bool isWait = false) {
        const bool waitAnswer =
            !m_answers.empty() && m_answers.front().size() == 2 && m_answers.front()[0] == 'w';
        if (m_answers.empty() || waitAnswer != isWait) {
            // Not what the script says comes next: the trace so far tells where.
            note(call + "=?");
            throw Unscripted{};
        }
        const std::string answer = m_answers.front();
        m_answers.pop_front();
        note(call + "=" + (isWait ? answer.substr(1) : answer));
        return answer;
    }

    std::deque<std::string> m_answers;
    std::string m_trace;
    std::int64_t m_nowNs = 0;
};

struct Case {
    const char* name;
    // kbhit, getch, sleep15 or sleep150, one after another.
    std::vector<std::string> calls;
    std::string answers;
    std::vector<int> results;
    std::string trace;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

class Loop : public ::testing::TestWithParam<Case> {};

TEST_P(Loop, AnswersAndWorksInItsOrder) {
    const Case& c = GetParam();
    Script script(c.answers);
    KeyReader keys(script);
    ConsoleLoop loop(script, keys);
    std::vector<int> results;
    try {
        for (const std::string& call : c.calls) {
            script.note("|");
            if (call == "kbhit") {
                results.push_back(loop.keyWaiting());
            } else if (call == "getch") {
                results.push_back(loop.readKey());
            } else {
                loop.sleep(static_cast<std::uint32_t>(std::stoi(call.substr(5))));
                results.push_back(0);
            }
        }
    } catch (const Script::Unscripted&) {
        // The trace shows what was asked.
    }
    EXPECT_EQ(script.trace(), c.trace);
    EXPECT_EQ(results, c.results);
    EXPECT_TRUE(script.finished()) << "answers left over";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, Loop,
    ::testing::Values(
        // _kbhit: one look, never a wait, never the picture; the look reads whatever is
        // waiting into the key queue.
        Case{"KbhitWithNothingWaiting", {"kbhit"}, ".", {0}, "| signals read=."},
        Case{"KbhitReadsEverythingWaitingAndTheKeysComeOneAtATime",
             {"kbhit", "getch", "getch", "kbhit"},
             "a b .",
             {1, 'a', 'b', 0},
             // The last look comes within a moment of the one that found nothing waiting.
             "| signals read=a read=b read=. | signals | signals | signals"},
        Case{"KbhitTakesCtrlLAsARepaintAndLooksOn",
             {"kbhit"},
             "^L a .",
             {1},
             "| signals read=^L repaint read=a read=."},
        Case{"KbhitInterruptedActsOnSignalsAndLooksAgain",
             {"kbhit"},
             "! .",
             {0},
             "| signals read=! signals read=."},
        Case{"KbhitFindsTheTerminalGoneAndSaysAKeyIsThere",
             {"kbhit", "getch"},
             "x",
             {1, 27},
             "| signals read=x gone | signals"},
        // _getch: the picture is written only before a wait.
        Case{"GetchWithACodeReadyNeitherReadsNorWaitsNorRenders",
             {"kbhit", "getch"},
             "a .",
             {1, 'a'},
             "| signals read=a read=. | signals"},
        Case{"GetchRendersAndWaitsForAKey",
             {"getch"},
             ". wb a .",
             {'a'},
             "| signals read=. render wait(-,keys)=b read=a read=."},
        Case{"GetchInterruptedActsOnSignalsTakesAStopAndWaitsAgain",
             {"getch"},
             ". w! wb q .",
             {'q'},
             "| signals read=. render wait(-,keys)=! signals stop render wait(-,keys)=b read=q "
             "read=."},
        Case{"GetchWaitsForALoneEscapeToDecideItself",
             {"getch"},
             "ESC . w.",
             {27},
             "| signals read=ESC read=. render wait(60,keys)=."},
        Case{"GetchWithAKeyboardThatCannotBeWatchedEndsAsForAHangUp",
             {"getch"},
             ". wx",
             {27},
             "| signals read=. render wait(-,keys)=x gone"},
        Case{"TheSecondCodeOfAPrefixIsReadyAtOnce",
             {"kbhit", "getch", "getch"},
             "ESC [ D .",
             {1, 224, 75},
             "| signals read=ESC read=[ read=D read=. | signals | signals"},
        // The sleep: the picture, the signals, a stop; then one wait to the deadline, with
        // the keyboard watched all along.
        Case{"ASleepWithNothingHappeningIsOneWait",
             {"sleep15"},
             "w.",
             {0},
             "| render signals stop wait(15,keys)=."},
        Case{"ASleepReadsWhatArrivesAndWatchesOn",
             {"sleep15"},
             "wb a . w.",
             {0},
             "| render signals stop wait(15,keys)=b read=a read=. wait(15,keys)=."},
        Case{"ASleepWatchesTheKeyboardWithCodesQueued",
             {"kbhit", "sleep15"},
             "a . w.",
             {1, 0},
             "| signals read=a read=. | render signals stop wait(15,keys)=."},
        Case{"ASleepPaintsThePictureAgainForCtrlL",
             {"sleep15"},
             "wb ^L . w.",
             {0},
             "| render signals stop wait(15,keys)=b read=^L repaint render read=. wait(15,keys)=."},
        Case{"ASleepInterruptedActsOnSignalsTakesAStopAndSleepsOn",
             {"sleep15"},
             "w! w.",
             {0},
             "| render signals stop wait(15,keys)=! signals stop wait(15,keys)=."},
        Case{"ASleepLooksAgainAtItsEndWhileAKeyIsUnfinished",
             {"sleep15"},
             "wb ESC . w.",
             {0},
             "| render signals stop wait(15,keys)=b read=ESC read=. wait(15,keys)=."},
        Case{"ASleepDecidesALoneEscapeWhenItsTimeIsUp",
             {"sleep150"},
             "wb ESC . w. w.",
             {0},
             "| render signals stop wait(150,keys)=b read=ESC read=. wait(60,keys)=. "
             "wait(150,keys)=."},
        // A wait that watched the keyboard to its end has just found nothing waiting: the
        // polls of the pass that follows at once ask the terminal nothing.
        Case{"PollsRightAfterASleepThatFoundNothingAskNothing",
             {"sleep15", "kbhit", "kbhit"},
             "w.",
             {0, 0, 0},
             "| render signals stop wait(15,keys)=. | signals | signals"},
        Case{"ASleepWithAKeyboardThatCannotBeWatchedSleepsTheRest",
             {"sleep15"},
             "wx w.",
             {0},
             "| render signals stop wait(15,keys)=x wait(15,time)=."},
        Case{"ASleepFindsTheTerminalGone",
             {"sleep15"},
             "wb x w.",
             {0},
             "| render signals stop wait(15,keys)=b read=x gone wait(15,time)=."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A Ctrl-C that a keyboard protocol sends as an escape sequence is sent on as the
// terminal's own interrupt would be, and acted on at once, in the same look; what was typed
// before it is gone, what came after it stays.
TEST(LoopKeys, AnEncodedCtrlCIsSentOnAndActedOnAtOnce) {
    Script script("a ESC [ 9 9 ; 5 u b .");
    KeyReader keys(script);
    platform::TerminalControls controls;
    controls.signals = true;
    controls.interrupt = 0x03;
    keys.setControls(controls);
    ConsoleLoop loop(script, keys);
    EXPECT_EQ(loop.keyWaiting(), 1);
    EXPECT_EQ(script.trace(),
              "signals read=a read=ESC read=[ read=9 read=9 read=; read=5 read=u signal 2 "
              "signals read=b read=.");
    EXPECT_EQ(loop.readKey(), 'b');
}

// A system that wakes a timed wait late, by the next of its latenesses in turn; the
// keyboard has nothing to say. Drawing the picture takes the console drawNs.
class LateSystem : public KeySource, public ConsoleLoop::Console {
public:
    LateSystem(std::vector<std::int64_t> lateNs, std::int64_t drawNs = 0)
        : m_lateNs(std::move(lateNs)), m_drawNs(drawNs) {}

    ReadResult read(unsigned char*, std::size_t, std::size_t& got) override {
        got = 0;
        return ReadResult::Empty;
    }
    WaitResult wait(std::int64_t deadlineNs, bool) override {
        ++waits;
        asked.push_back(deadlineNs);
        // A time already past returns at once; the system is late only when it sleeps.
        if (deadlineNs > m_nowNs) {
            m_nowNs = deadlineNs + m_lateNs[m_next++ % m_lateNs.size()];
        }
        return WaitResult::Time;
    }
    std::int64_t nowNs() override { return m_nowNs; }

    void actOnSignals() override {}
    void render() override { m_nowNs += m_drawNs; }
    void repaintAll() override {}
    void takeStop() override {}
    void signalFromKey(int) override {}
    void terminalGone() override {}

    int waits = 0;
    std::vector<std::int64_t> asked;

private:
    std::vector<std::int64_t> m_lateNs;
    std::int64_t m_drawNs;
    std::size_t m_next = 0;
    std::int64_t m_nowNs = 0;
};

// How late each of count sleeps of 15 ms ended, in nanoseconds; none may end early.
std::vector<std::int64_t> sleepsLate(LateSystem& system, int count) {
    KeyReader keys(system);
    ConsoleLoop loop(system, keys);
    std::vector<std::int64_t> late;
    for (int i = 0; i < count; ++i) {
        const std::int64_t start = system.nowNs();
        loop.sleep(15);
        late.push_back(system.nowNs() - start - 15 * kNsPerMs);
    }
    return late;
}

// The lead a run of wakes teaches, each the given time late (negative: early).
std::int64_t leadAfter(std::initializer_list<std::int64_t> latenessNs, WakeLead lead = {}) {
    for (std::int64_t late : latenessNs) {
        lead.learn(1000000, 1000000 + late);
    }
    return lead.ns();
}

// A wake less late than the lead is taken at once: the lead follows the least lateness the
// system shows, so that few waits wake before their time.
TEST(WakeLead, ALesserLatenessIsTakenAtOnce) {
    WakeLead lead;
    for (int i = 0; i < 2000; ++i) {
        lead.learn(1000000, 1000000 + 300000);
    }
    ASSERT_GT(lead.ns(), 100000);
    EXPECT_EQ(leadAfter({100000}, lead), 100000);
    EXPECT_EQ(leadAfter({0}, lead), 0);
    // A wake before its time shows no lateness at all: no lead.
    EXPECT_EQ(leadAfter({-40000}, lead), 0);
}

// A later wake pulls the lead up only bit by bit: one late wake among steady ones moves it
// little, and a lateness that stays is reached in the end, never passed.
TEST(WakeLead, AGreaterLatenessRaisesItSlowlyAndNeverPastIt) {
    const std::int64_t steady = leadAfter({100000});
    const std::int64_t afterASpike = leadAfter({100000, 900000});
    EXPECT_GT(afterASpike, steady);
    EXPECT_LT(afterASpike - steady, (900000 - steady) / 4) << "one late wake moved it far";

    WakeLead lead;
    std::int64_t before = lead.ns();
    int wakes = 0;
    while (lead.ns() < 200000 / 2) {
        lead.learn(1000000, 1000000 + 200000);
        ASSERT_GT(lead.ns(), before) << "the lead stopped rising halfway";
        before = lead.ns();
        ++wakes;
    }
    EXPECT_GT(wakes, 8) << "half way in a few wakes is no slow rise";
    for (int i = 0; i < 5000; ++i) {
        lead.learn(1000000, 1000000 + 200000);
        ASSERT_LE(lead.ns(), 200000);
    }
    EXPECT_GT(lead.ns(), 200000 * 9 / 10);
}

// A wake far later than any the system shows when it runs (a machine suspended, a busy
// one) teaches no more than the most a lead may be.
TEST(WakeLead, ALatenessBeyondTheMostTeachesOnlyTheMost) {
    const std::int64_t most = WakeLead::kMostNs;
    EXPECT_EQ(leadAfter({50 * most}), leadAfter({most}));
    WakeLead lead;
    for (int i = 0; i < 5000; ++i) {
        lead.learn(1000000, 1000000 + 50 * most);
    }
    EXPECT_LE(lead.ns(), most);
    EXPECT_GT(lead.ns(), most / 2);
}

// A system that always wakes 0.2 ms late: the sleeps ask that much early once they have
// learned it, and end on time, never before.
TEST(WakeLead, ASteadyLatenessIsLearnedAndSleepsEndOnTime) {
    LateSystem system({200000});
    const std::vector<std::int64_t> late = sleepsLate(system, 400);
    EXPECT_EQ(late.front(), 200000);
    for (std::int64_t l : late) {
        EXPECT_GE(l, 0);
    }
    EXPECT_LT(late.back(), 10000);
    EXPECT_EQ(system.waits, 400);
}

// A system whose lateness varies: a sleep that woke before its deadline waits the rest
// without asking early, so it takes two waits and never a stream of them, and still ends
// no earlier than its deadline. On the whole the sleeps end far nearer their time.
TEST(WakeLead, AnEarlyWakeWaitsTheRestAndNoSleepEndsEarly) {
    LateSystem system({150000, 220000, 180000, 90000, 260000, 170000, 200000, 120000});
    const std::vector<std::int64_t> late = sleepsLate(system, 800);
    std::int64_t lastHalf = 0;
    for (std::size_t i = 0; i < late.size(); ++i) {
        EXPECT_GE(late[i], 0) << "sleep " << i;
        if (i >= late.size() / 2) {
            lastHalf += late[i];
        }
    }
    EXPECT_LE(system.waits, 2 * 800);
    EXPECT_GT(system.waits, 800);
    // The system is 174 us late on average.
    EXPECT_LT(lastHalf / 400, 120000);
}

// The sleep's 15 ms count from its call: the time the picture takes to draw is part of it.
TEST(WakeLead, TheDrawingOfThePictureIsPartOfTheSleep) {
    LateSystem system({0}, 4 * kNsPerMs);
    KeyReader keys(system);
    ConsoleLoop loop(system, keys);
    loop.sleep(15);
    EXPECT_EQ(system.nowNs(), 15 * kNsPerMs);
    ASSERT_EQ(system.asked.size(), 1u);
    EXPECT_EQ(system.asked[0], 15 * kNsPerMs);
}

}  // namespace
