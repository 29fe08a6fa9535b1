// The key reader over a pipe and a pseudo-terminal: what each look reads and tells, in
// order; what its waits ask of the source and what they tell; and, waiting in the
// console's loop as _getch does, what happens when the terminal goes away or a signal
// interrupts a wait; and over bytes arriving at virtual times, polled at the game's paces:
// keys whose bytes come apart, a lone Escape, and Ctrl-L.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "byte_fed_console.h"
#include "pipe.h"
#include "posix/clock.h"
#include "posix/console_loop.h"
#include "posix/key_decoder.h"
#include "posix/key_reader.h"
#include "posix/key_source.h"
#include "pty_pair.h"

using platform::KeyDecoder;
using platform::KeyReader;
using platform::KeySource;
using platform::kNsPerMs;
using Event = platform::KeyReader::Event;
using Kind = platform::KeyReader::Event::Kind;
using Woken = platform::KeyReader::Woken;
using testconsole::ArrivingBytes;
using testconsole::Chunk;
using testconsole::KeysRead;
using testconsole::Pace;
using testsupport::Pipe;
using testsupport::PtyPair;

namespace platform {

// As the tests' tables write them.
std::string describe(const KeyReader::Event& event) {
    switch (event.kind) {
        case KeyReader::Event::Kind::Key:
            return "key";
        case KeyReader::Event::Kind::Nothing:
            return "nothing";
        case KeyReader::Event::Kind::Repaint:
            return "repaint";
        case KeyReader::Event::Kind::Signal:
            return event.signal == SIGINT    ? "SIGINT"
                   : event.signal == SIGQUIT ? "SIGQUIT"
                   : event.signal == SIGTSTP ? "SIGTSTP"
                                             : "signal " + std::to_string(event.signal);
        case KeyReader::Event::Kind::Interrupted:
            return "interrupted";
        case KeyReader::Event::Kind::Gone:
            return "gone";
    }
    return "?";
}

void PrintTo(KeyReader::Event::Kind kind, std::ostream* out) {
    *out << describe({kind});
}

void PrintTo(KeyReader::Woken woken, std::ostream* out) {
    switch (woken) {
        case KeyReader::Woken::Keys:
            *out << "Keys";
            return;
        case KeyReader::Woken::Time:
            *out << "Time";
            return;
        case KeyReader::Woken::Interrupted:
            *out << "Interrupted";
            return;
        case KeyReader::Woken::Unwatchable:
            *out << "Unwatchable";
            return;
    }
}

}  // namespace platform

namespace {

using platform::describe;

// A clock the test moves by hand, in milliseconds.
struct ManualClock {
    std::int64_t ms = 0;
    KeyReader::Clock clock() {
        return [this] { return ms * kNsPerMs; };
    }
};

const std::string ESC = "\x1b";

TEST(KeyReader, ReadsEverythingWaitingAndHandsTheKeysOutOneAtATimeInOrder) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    int flags = fcntl(pipe.readEnd(), F_GETFL);
    pipe.send("a" + ESC + "[A" + "b");

    ASSERT_EQ(reader.look().kind, Kind::Key);
    // The terminal's queue is emptied into the console's own at once.
    EXPECT_EQ(pipe.unread(), 0);
    EXPECT_EQ(reader.queued(), 4u);
    EXPECT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.take(), 'a');
    EXPECT_EQ(reader.take(), 224);
    ASSERT_TRUE(reader.ready());
    EXPECT_EQ(reader.take(), 72);

    // A look within a moment of one that found nothing asks the terminal nothing; the byte
    // that came meanwhile is read by the next look after that (or the next wait).
    pipe.send("c");
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(pipe.unread(), 1);
    EXPECT_EQ(reader.take(), 'b');
    EXPECT_FALSE(reader.ready());
    clock.ms = 1;
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.take(), 'c');
    EXPECT_FALSE(reader.ready());
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    EXPECT_FALSE(reader.terminalGone());
    // The descriptor is shared with the shell: its flags stay as they were.
    EXPECT_EQ(fcntl(pipe.readEnd(), F_GETFL), flags);
}

TEST(KeyReader, ALoneEscapeIsDecidedAcrossPollsWithoutWaiting) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    pipe.send(ESC);
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    clock.ms = 10;
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    clock.ms = KeyDecoder::escapeTimeoutMs - 1;
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    clock.ms = KeyDecoder::escapeTimeoutMs;
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.take(), 27);
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
}

// A paused game polls every 150 ms. What came in meanwhile is read before the Escape read
// at the last poll, or the sequence it began, is decided by its time.
TEST(KeyReader, BytesWaitingAreReadBeforeAnUnfinishedKeyIsDecided) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    pipe.send(ESC);
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    clock.ms = 150;
    pipe.send("[D");
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.take(), 224);
    EXPECT_EQ(reader.take(), 75);

    pipe.send(ESC + "[");
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    clock.ms = 1150;
    pipe.send("C" + ESC);
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.take(), 224);
    EXPECT_EQ(reader.take(), 77);
    // The Escape after it, read with it, waits for its time.
    EXPECT_TRUE(reader.midSequence());
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    clock.ms = 1150 + KeyDecoder::escapeTimeoutMs;
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.take(), 27);
}

// Ctrl-L asks the console to paint the picture again: the program never gets it, and it
// neither ends nor extends an unfinished key. However many come in one read, one repaint
// paints them all.
TEST(KeyReader, CtrlLIsARepaintRequestAndNoKey) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    const std::string ctrlL = "\x0c";
    pipe.send("4" + ctrlL + ESC + "[" + ctrlL + "D" + ctrlL + ctrlL + "6");
    EXPECT_EQ(reader.look().kind, Kind::Repaint);
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(pipe.unread(), 0);
    EXPECT_EQ(reader.take(), '4');
    // The arrow, with a Ctrl-L in the middle of it.
    EXPECT_EQ(reader.take(), 224);
    EXPECT_EQ(reader.take(), 75);
    EXPECT_EQ(reader.take(), '6');
    EXPECT_EQ(reader.look().kind, Kind::Nothing);

    // An Escape read at 1000 is decided at its time from then, Ctrl-L or not.
    clock.ms = 1000;
    pipe.send(ESC);
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    clock.ms = 1000 + KeyDecoder::escapeTimeoutMs - 10;
    pipe.send(ctrlL);
    EXPECT_EQ(reader.look().kind, Kind::Repaint);
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    EXPECT_TRUE(reader.midSequence());
    clock.ms = 1000 + KeyDecoder::escapeTimeoutMs;
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.take(), 27);
}

TEST(KeyReader, TheRestOfASequenceArrivingBeforeTheTimeoutCompletesIt) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    pipe.send(ESC);
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    clock.ms = 5;
    pipe.send("[");
    EXPECT_EQ(reader.look().kind, Kind::Nothing);
    clock.ms = 12;
    pipe.send("6~");
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.take(), 224);
    EXPECT_EQ(reader.take(), 81);
}

TEST(KeyReader, EndOfInputLosesTheTerminalOnceAndThenReportsEscape) {
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    pipe.send("q" + ESC + "[D");
    pipe.closeWriteEnd();
    // Said once, the moment it is found.
    EXPECT_EQ(reader.look().kind, Kind::Gone);
    EXPECT_TRUE(reader.terminalGone());
    // What came before the end is still there, in order.
    EXPECT_EQ(reader.take(), 'q');
    EXPECT_EQ(reader.take(), 224);
    EXPECT_EQ(reader.take(), 75);
    // An Escape stops the game rather than leaving it running with no keyboard.
    ASSERT_TRUE(reader.ready());
    EXPECT_EQ(reader.take(), 27);
    EXPECT_EQ(reader.take(), 27);
    EXPECT_EQ(reader.look().kind, Kind::Key);
}

TEST(KeyReader, APrefixIsFollowedByItsSecondCodeEvenWhenTheTerminalGoesRightAfter) {
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    pipe.send("\x1bOP\x1b[D");
    pipe.closeWriteEnd();
    EXPECT_EQ(reader.look().kind, Kind::Gone);
    EXPECT_EQ(reader.take(), 0);
    ASSERT_TRUE(reader.ready());
    EXPECT_EQ(reader.take(), 59);
    EXPECT_EQ(reader.take(), 224);
    ASSERT_TRUE(reader.ready());
    EXPECT_EQ(reader.take(), 75);
    EXPECT_EQ(reader.take(), 27);
}

// A keyboard the reader can't watch any more counts as gone, and the next look says so.
TEST(KeyReader, AKeyboardThatCannotBeWatchedIsLostAndToldOnce) {
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    pipe.send("k");
    reader.lose();
    EXPECT_TRUE(reader.terminalGone());
    EXPECT_EQ(reader.look().kind, Kind::Gone);
    EXPECT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.take(), 27);
    // Nothing more was read.
    EXPECT_EQ(pipe.unread(), 1);
}

// --- the reader's waits -------------------------------------------------------------------

// A source whose waits answer as the test says, on a clock that stands until a wait for the
// time moves it to the time asked. It notes each wait as the reader asked for it,
// "wait(<ms or ->,keys|time)", and counts the reads.
class AnsweringSource : public KeySource {
public:
    explicit AnsweringSource(WaitResult answer) : m_answer(answer) {}

    std::string bytes;  // waiting to be read
    std::string waits;
    int reads = 0;

    ReadResult read(unsigned char* out, std::size_t capacity, std::size_t& got) override {
        ++reads;
        got = std::min(capacity, bytes.size());
        std::copy(bytes.begin(), bytes.begin() + static_cast<long>(got), out);
        bytes.erase(0, got);
        return got > 0 ? ReadResult::Bytes : ReadResult::Empty;
    }
    WaitResult wait(std::int64_t deadlineNs, bool forBytes) override {
        waits += std::string(waits.empty() ? "" : " ") + "wait(" +
                 (deadlineNs == kNoDeadline ? "-" : std::to_string(deadlineNs / kNsPerMs)) +
                 (forBytes ? ",keys)" : ",time)");
        if (m_answer == WaitResult::Time && deadlineNs != kNoDeadline) {
            m_nowNs = deadlineNs;
        }
        return m_answer;
    }
    std::int64_t nowNs() override { return m_nowNs; }

private:
    WaitResult m_answer;
    std::int64_t m_nowNs = 0;
};

struct WaitCase {
    const char* name;
    std::string typed;  // read by a look before the wait
    bool gone;          // the terminal was lost before it
    long deadlineMs;    // -1: none
    bool watch;
    KeySource::WaitResult answer;
    std::string asked;   // what the wait asked of the source
    Woken woken;         // what the wait tells
    bool nextLookReads;  // whether the next look asks the terminal
};

void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class ReaderWait : public ::testing::TestWithParam<WaitCase> {};

// Until when a wait waits (the deadline, or sooner the time an unfinished key decides
// itself, while the keyboard is watched), what it tells of what ended it, and what it
// leaves the next look to know: a wait that watched the keyboard to its end found it empty
// a moment ago, so the look right after asks the terminal nothing.
TEST_P(ReaderWait, WaitsUntilTheFirstEndAndTellsWhatEndedIt) {
    const WaitCase& c = GetParam();
    AnsweringSource source(c.answer);
    KeyReader reader(source);
    source.bytes = c.typed;
    ASSERT_EQ(reader.look().kind, Kind::Nothing);
    if (c.gone) {
        reader.lose();
        ASSERT_EQ(reader.look().kind, Kind::Gone);
    }
    const std::int64_t deadline =
        c.deadlineMs < 0 ? KeySource::kNoDeadline : c.deadlineMs * kNsPerMs;
    EXPECT_EQ(reader.wait(deadline, c.watch), c.woken);
    EXPECT_EQ(source.waits, c.asked);
    if (!c.gone) {
        const int readsBefore = source.reads;
        reader.look();
        EXPECT_EQ(source.reads > readsBefore, c.nextLookReads);
    }
}

using WaitResult = KeySource::WaitResult;

INSTANTIATE_TEST_SUITE_P(
    Waits, ReaderWait,
    ::testing::Values(WaitCase{"ToTheDeadline", "", false, 15, true, WaitResult::Time,
                               "wait(15,keys)", Woken::Time, false},
                      WaitCase{"WithNoDeadline", "", false, -1, true, WaitResult::Byte,
                               "wait(-,keys)", Woken::Keys, true},
                      WaitCase{"EndedByAByte", "", false, 15, true, WaitResult::Byte,
                               "wait(15,keys)", Woken::Keys, true},
                      // A lone Escape decides itself 60 ms after it came: a look then decides it.
                      WaitCase{"UntilAnEscapeDecides", ESC, false, 150, true, WaitResult::Time,
                               "wait(60,keys)", Woken::Keys, false},
                      WaitCase{"UntilAnEscapeDecidesWithNoDeadline", ESC, false, -1, true,
                               WaitResult::Time, "wait(60,keys)", Woken::Keys, false},
                      WaitCase{"ADeadlineBeforeTheEscapeDecides", ESC, false, 15, true,
                               WaitResult::Time, "wait(15,keys)", Woken::Time, false},
                      // The time alone: the keyboard not watched, an unfinished key not decided,
                      // and nothing known of the terminal's queue since.
                      WaitCase{"ForTheTimeAlone", ESC, false, 15, false, WaitResult::Time,
                               "wait(15,time)", Woken::Time, true},
                      WaitCase{"InterruptedBySignal", "", false, 15, true, WaitResult::Interrupted,
                               "wait(15,keys)", Woken::Interrupted, false},
                      WaitCase{"AKeyboardThatCannotBeWatched", "", false, 15, true,
                               WaitResult::Unwatchable, "wait(15,keys)", Woken::Unwatchable, false},
                      // A terminal that has gone is not watched.
                      WaitCase{"ATerminalGone", "", true, 15, true, WaitResult::Time,
                               "wait(15,time)", Woken::Time, false}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

// --- waiting for a key on a real descriptor: the console's loop, as _getch runs it -------

// _getch over a reader of the descriptor, with the console's safe points and lost
// terminals counted.
struct Getch : testconsole::NoTerminal {
    explicit Getch(int fd) : reader(fd) {}
    int operator()() { return loop.readKey(); }

    void actOnSignals() override {
        ++safePoints;
        if (onSafePoint) {
            onSafePoint();
        }
    }
    void terminalGone() override { ++lost; }

    KeyReader reader;
    platform::ConsoleLoop loop{*this, reader};
    std::function<void()> onSafePoint;
    std::atomic<int> safePoints{0};
    int lost = 0;
};

TEST(KeyReader, ReadKeyWaitsOutALoneEscapeOnTheRealClock) {
    Pipe pipe;
    Getch getch(pipe.readEnd());
    pipe.send(ESC);
    // Nothing more comes: the wait ends at the timeout with the Escape.
    EXPECT_EQ(getch(), 27);
    pipe.send("q");
    EXPECT_EQ(getch(), 'q');
}

TEST(KeyReader, ReadKeyWaitsForTheNextKey) {
    Pipe pipe;
    Getch getch(pipe.readEnd());
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pipe.send("x");
    });
    EXPECT_EQ(getch(), 'x');
    typist.join();
}

TEST(KeyReader, ATerminalThatHangsUpIsLost) {
    PtyPair pty;
    Getch getch(pty.terminal());
    pty.type(ESC + "OB" + "g");
    EXPECT_EQ(getch(), 224);
    EXPECT_EQ(getch(), 80);
    EXPECT_EQ(getch(), 'g');
    pty.hangUp();
    EXPECT_EQ(getch(), 27);
    EXPECT_TRUE(getch.reader.terminalGone());
    EXPECT_EQ(getch.lost, 1);
}

std::atomic<int> g_signals{0};

void countSignal(int) {
    ++g_signals;
}

TEST(KeyReader, AWaitInterruptedByASignalTellsTheConsoleAndGoesOn) {
    struct sigaction action = {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the wait sees EINTR
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    Pipe pipe;
    Getch getch(pipe.readEnd());
    // The first safe point is the way into _getch; any later one comes of an interruption.
    getch.onSafePoint = [&] {
        if (getch.safePoints == 2) {
            pipe.send("k");
        }
    };

    pthread_t waiter = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // Keep interrupting until the wait has been interrupted once: a signal that comes
        // before the wait has begun interrupts nothing.
        while (!done && getch.safePoints < 2) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int key = getch();
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(key, 'k');
    EXPECT_GE(getch.safePoints, 2);
    EXPECT_GE(g_signals, 1);
    EXPECT_FALSE(getch.reader.terminalGone());
}

// --- keys whose bytes come apart, at the game's paces ------------------------------------

const Pace kPaces[] = {testconsole::kReadyOrPausedPace, testconsole::kRunningPace,
                       testconsole::kEveryMillisecondPace};

// Bytes typed at these times (after the start of a pass) read at the pace.
KeysRead polled(const Pace& pace, const std::vector<Chunk>& typed) {
    ArrivingBytes bytes;
    bytes.type(typed);
    return testconsole::readPolling(bytes, pace, bytes.lastArrivalMs() + 1000);
}

// The left arrow in three writes (ESC, "[", "D"), or in two either way, gapMs apart, its
// first byte arriving at any moment of a pass, and a "q" long after: the arrow and the q,
// in every state's pace and for a reader that waits.
TEST(KeyReader, AnArrowWhoseBytesComeUpTo40msApartIsTheArrowAtEveryPace) {
    const std::vector<std::vector<std::string>> forms = {
        {ESC, "[", "D"}, {ESC, "[D"}, {ESC + "[", "D"}};
    const std::vector<int> expected = {224, 75, 'q'};
    for (long gapMs : {1L, 10L, 40L}) {
        for (const auto& form : forms) {
            auto typed = [&](long startMs) {
                std::vector<Chunk> t;
                for (std::size_t i = 0; i < form.size(); ++i) {
                    t.push_back({startMs + static_cast<long>(i) * gapMs, form[i]});
                }
                t.push_back({t.back().atMs + 300, "q"});
                return t;
            };
            std::string what =
                std::to_string(gapMs) + " ms apart, in " + std::to_string(form.size()) + " writes";
            for (const Pace& pace : kPaces) {
                for (long start = 0; start < pace.passMs; ++start) {
                    KeysRead read = polled(pace, typed(start));
                    ASSERT_EQ(read.codes, expected) << what << ", polled " << pace.name
                                                    << ", starting " << start << " ms into a pass";
                    ASSERT_EQ(read.waits, 0);
                }
            }
            ArrivingBytes bytes;
            bytes.type(typed(0));
            EXPECT_EQ(testconsole::readWaiting(bytes).codes, expected) << what << ", waiting";
        }
    }
}

// A lone Escape is still decided at every pace: the keyboard is watched while the game
// sleeps, so a "q" that comes after the Escape's time is up is a key of its own, also
// within the same 150 ms pass while Ready or Paused; a "q" within 40 ms of it is Alt+q,
// which the game drops, as a sequence's next byte would be.
TEST(KeyReader, ALoneEscapeIsDecidedAtEveryPaceAndAKeyWithin40msIsAltWithIt) {
    const long timeout = static_cast<long>(KeyDecoder::escapeTimeoutMs);
    for (const Pace& pace : kPaces) {
        for (long start = 0; start < pace.passMs; ++start) {
            SCOPED_TRACE(std::string("polled ") + pace.name + ", Escape " + std::to_string(start) +
                         " ms into a pass");
            EXPECT_EQ(polled(pace, {{start, ESC}}).codes, std::vector<int>{27});
            EXPECT_EQ(polled(pace, {{start, ESC}, {start + timeout + 1, "q"}}).codes,
                      (std::vector<int>{27, 'q'}));
            EXPECT_EQ(polled(pace, {{start, ESC}, {start + 40, "q"}, {start + 400, "4"}}).codes,
                      std::vector<int>{'4'});
        }
    }
}

// --- control keys a keyboard protocol sends as escape sequences ---------------------------

// The terminal's own characters as a terminal in its usual modes has them.
platform::TerminalControls usualControls() {
    platform::TerminalControls controls;
    controls.signals = true;
    controls.interrupt = 0x03;
    controls.quit = 0x1c;
    controls.suspend = 0x1a;
    return controls;
}

// What successive looks tell, as the loop asks them: until one says a code is ready, or
// nothing is, or the terminal has gone.
std::string told(KeyReader& reader) {
    std::string said;
    for (int looks = 0; looks < 10; ++looks) {
        const Event event = reader.look();
        said += (said.empty() ? "" : " ") + describe(event);
        if (event.kind == Kind::Key || event.kind == Kind::Nothing || event.kind == Kind::Gone) {
            break;
        }
    }
    return said;
}

struct LookCase {
    const char* name;
    std::string keys;  // read in one go, after "4" and before "6"
    platform::TerminalControls controls;
    std::string told;        // what the looks tell
    std::vector<int> codes;  // what the program gets of "4", the keys and "6"
};

void PrintTo(const LookCase& c, std::ostream* out) {
    *out << c.name;
}

platform::TerminalControls with(platform::TerminalControls controls,
                                void (*change)(platform::TerminalControls&)) {
    change(controls);
    return controls;
}

platform::TerminalControls fromBytes(platform::TerminalControls controls) {
    controls.fromBytes = true;
    return controls;
}

platform::TerminalControls keepingQueues(platform::TerminalControls controls) {
    controls.flushes = false;
    return controls;
}

const std::string kKittyCtrlC = ESC + "[99;5u";
const std::string kKittyCtrlZ = ESC + "[122;5u";
const std::string kKittyCtrlL = ESC + "[108;5u";

class WhatLooksTell : public ::testing::TestWithParam<LookCase> {};

// Ctrl-L, and the terminal's own control characters where they come encoded (or as bytes,
// where the terminal signals nobody): each is told by a look of its own, in the order read,
// before the keys are; the keys typed before a signal that throws the terminal's queue away
// go with it, what comes after stays. What the terminal's settings make nothing of is
// nothing, as for any other Ctrl with a key.
TEST_P(WhatLooksTell, EachEventOnceInTheOrderReadAndThenTheKeys) {
    const LookCase& c = GetParam();
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    reader.setControls(c.controls);
    pipe.send("4" + c.keys + "6");
    EXPECT_EQ(told(reader), c.told);
    std::vector<int> codes;
    while (reader.ready()) {
        codes.push_back(reader.take());
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(told(reader), "nothing");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WhatLooksTell,
    ::testing::Values(
        LookCase{"KittyCtrlC", kKittyCtrlC, usualControls(), "SIGINT key", {'6'}},
        LookCase{"ModifyOtherKeysCtrlC", ESC + "[27;5;99~", usualControls(), "SIGINT key", {'6'}},
        LookCase{"CtrlBackslash", ESC + "[92;5u", usualControls(), "SIGQUIT key", {'6'}},
        LookCase{"CtrlZ", kKittyCtrlZ, usualControls(), "SIGTSTP key", {'6'}},
        // Ctrl-L: not a key, and it touches no other.
        LookCase{"AnEncodedCtrlL", kKittyCtrlL, usualControls(), "repaint key", {'4', '6'}},
        // Released: no key at all.
        LookCase{"CtrlCReleased", ESC + "[99;5:3u", usualControls(), "key", {'4', '6'}},
        LookCase{"NoSignalsWithSttyMinusIsig",
                 kKittyCtrlC,
                 with(usualControls(), [](platform::TerminalControls& c) { c.signals = false; }),
                 "key",
                 {'4', '6'}},
        LookCase{"TheQueueKeptWithSttyNoflsh",
                 kKittyCtrlC,
                 keepingQueues(usualControls()),
                 "SIGINT key",
                 {'4', '6'}},
        // stty intr ^X: Ctrl+X interrupts, Ctrl+C is any other Ctrl key.
        LookCase{"InterruptMovedToCtrlX",
                 ESC + "[120;5u",
                 with(usualControls(), [](platform::TerminalControls& c) { c.interrupt = 0x18; }),
                 "SIGINT key",
                 {'6'}},
        LookCase{"CtrlCWhenItIsNotTheInterrupt",
                 kKittyCtrlC,
                 with(usualControls(), [](platform::TerminalControls& c) { c.interrupt = 0x18; }),
                 "key",
                 {'4', '6'}},
        LookCase{"AnyOtherCtrlKeyIsDropped", ESC + "[97;5u", usualControls(), "key", {'4', '6'}},

        // The characters themselves, where they come as bytes (the terminal signals nobody):
        // the same, as the terminal would have done; elsewhere a byte that reaches the
        // program is a key.
        LookCase{"TheInterruptByte", "\x03", fromBytes(usualControls()), "SIGINT key", {'6'}},
        LookCase{"TheQuitByte", "\x1c", fromBytes(usualControls()), "SIGQUIT key", {'6'}},
        LookCase{"TheSuspendByte", "\x1a", fromBytes(usualControls()), "SIGTSTP key", {'6'}},
        LookCase{"TheInterruptByteWithNoflsh",
                 "\x03",
                 keepingQueues(fromBytes(usualControls())),
                 "SIGINT key",
                 {'4', '6'}},
        LookCase{"TheInterruptByteWithSttyMinusIsig",
                 "\x03",
                 with(fromBytes(usualControls()),
                      [](platform::TerminalControls& c) { c.signals = false; }),
                 "key",
                 {'4', 3, '6'}},
        // Within a sequence, as the terminal takes its own out of its queue: the sequence is
        // whole around it.
        LookCase{"TheInterruptByteInsideASequence",
                 ESC + "[\x03" + "D",
                 keepingQueues(fromBytes(usualControls())),
                 "SIGINT key",
                 {'4', 224, 75, '6'}},
        LookCase{"TheInterruptByteAsAKey", "\x03", usualControls(), "key", {'4', 3, '6'}},

        // Several in one read. Ctrl-L, raw or encoded, is told once however many came.
        LookCase{"CtrlLsOneRepaint",
                 "\x0c\x0c" + kKittyCtrlL + "\x0c",
                 usualControls(),
                 "repaint key",
                 {'4', '6'}},
        // Two signals, each in its turn; a signal still untold is not asked for twice.
        LookCase{"AnInterruptThenASuspend",
                 kKittyCtrlC + "5" + kKittyCtrlZ,
                 usualControls(),
                 "SIGINT SIGTSTP key",
                 {'6'}},
        LookCase{"TheSameSignalTwiceIsOne",
                 kKittyCtrlZ + "5" + kKittyCtrlZ,
                 usualControls(),
                 "SIGTSTP key",
                 {'6'}},
        LookCase{"KeptQueuesKeepEveryKey",
                 kKittyCtrlC + "5" + kKittyCtrlZ,
                 keepingQueues(usualControls()),
                 "SIGINT SIGTSTP key",
                 {'4', '5', '6'}},
        LookCase{"ASuspendThenARepaint",
                 kKittyCtrlZ + "\x0c",
                 usualControls(),
                 "SIGTSTP repaint key",
                 {'6'}},
        LookCase{"ARepaintThenAQuit",
                 "\x0c" + ESC + "[92;5u" + "\x0c",
                 usualControls(),
                 "repaint SIGQUIT key",
                 {'6'}}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return info.param.name; });

// The terminal discards its queue on its suspend character: the console's keys go with it,
// and so does a key half read, whose rest the terminal threw away.
TEST(KeyReader, DiscardingDropsEveryKeyNotTakenAndAKeyHalfRead) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    pipe.send(std::string(5000, 'v') + ESC + "[");
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.queued(), 5000u);
    EXPECT_TRUE(reader.midSequence());
    reader.discard();
    EXPECT_FALSE(reader.ready());
    EXPECT_FALSE(reader.midSequence());
    pipe.send("D");
    clock.ms = 10;
    ASSERT_EQ(reader.look().kind, Kind::Key);
    EXPECT_EQ(reader.take(), 'D');
}

}  // namespace
