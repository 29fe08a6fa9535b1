// The key reader over a pipe and a pseudo-terminal: what each look reads, and, waiting in
// the console's loop as _getch does, what happens when the terminal goes away or a signal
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
#include "posix/console_loop.h"
#include "posix/key_decoder.h"
#include "posix/key_reader.h"

using platform::KeyDecoder;
using platform::KeyReader;
using Event = platform::KeyReader::Event;
using testconsole::ArrivingBytes;
using testconsole::Chunk;
using testconsole::KeysRead;
using testconsole::Pace;
using testsupport::Pipe;

namespace {

// A clock the test moves by hand, in milliseconds.
struct ManualClock {
    std::int64_t ms = 0;
    KeyReader::Clock clock() {
        return [this] { return ms * 1000000; };
    }
};

const std::string ESC = "\x1b";

TEST(KeyReader, ReadsEverythingWaitingAndHandsTheKeysOutOneAtATimeInOrder) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    int flags = fcntl(pipe.readEnd(), F_GETFL);
    pipe.send("a" + ESC + "[A" + "b");

    ASSERT_EQ(reader.look(), Event::Key);
    // The terminal's queue is emptied into the console's own at once.
    EXPECT_EQ(pipe.unread(), 0);
    EXPECT_EQ(reader.queued(), 4u);
    EXPECT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.take(), 'a');
    EXPECT_EQ(reader.take(), 224);
    ASSERT_TRUE(reader.ready());
    EXPECT_EQ(reader.take(), 72);

    // A look within a moment of one that found nothing asks the terminal nothing; the byte
    // that came meanwhile is read by the next look after that (or the next wait).
    pipe.send("c");
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(pipe.unread(), 1);
    EXPECT_EQ(reader.take(), 'b');
    EXPECT_FALSE(reader.ready());
    clock.ms = 1;
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.take(), 'c');
    EXPECT_FALSE(reader.ready());
    EXPECT_EQ(reader.look(), Event::Nothing);
    EXPECT_FALSE(reader.terminalGone());
    // The descriptor is shared with the shell: its flags stay as they were.
    EXPECT_EQ(fcntl(pipe.readEnd(), F_GETFL), flags);
}

TEST(KeyReader, ALoneEscapeIsDecidedAcrossPollsWithoutWaiting) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    pipe.send(ESC);
    EXPECT_EQ(reader.look(), Event::Nothing);
    clock.ms = 10;
    EXPECT_EQ(reader.look(), Event::Nothing);
    clock.ms = KeyDecoder::escapeTimeoutMs - 1;
    EXPECT_EQ(reader.look(), Event::Nothing);
    clock.ms = KeyDecoder::escapeTimeoutMs;
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.take(), 27);
    EXPECT_EQ(reader.look(), Event::Nothing);
}

// A paused game polls every 150 ms. What came in meanwhile is read before the Escape read
// at the last poll, or the sequence it began, is decided by its time.
TEST(KeyReader, BytesWaitingAreReadBeforeAnUnfinishedKeyIsDecided) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    pipe.send(ESC);
    EXPECT_EQ(reader.look(), Event::Nothing);
    clock.ms = 150;
    pipe.send("[D");
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.take(), 224);
    EXPECT_EQ(reader.take(), 75);

    pipe.send(ESC + "[");
    EXPECT_EQ(reader.look(), Event::Nothing);
    clock.ms = 1150;
    pipe.send("C" + ESC);
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.take(), 224);
    EXPECT_EQ(reader.take(), 77);
    // The Escape after it, read with it, waits for its time.
    EXPECT_TRUE(reader.midSequence());
    EXPECT_EQ(reader.look(), Event::Nothing);
    clock.ms = 1150 + KeyDecoder::escapeTimeoutMs;
    ASSERT_EQ(reader.look(), Event::Key);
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
    EXPECT_EQ(reader.look(), Event::Repaint);
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(pipe.unread(), 0);
    EXPECT_EQ(reader.take(), '4');
    // The arrow, with a Ctrl-L in the middle of it.
    EXPECT_EQ(reader.take(), 224);
    EXPECT_EQ(reader.take(), 75);
    EXPECT_EQ(reader.take(), '6');
    EXPECT_EQ(reader.look(), Event::Nothing);

    // An Escape read at 1000 is decided at its time from then, Ctrl-L or not.
    clock.ms = 1000;
    pipe.send(ESC);
    EXPECT_EQ(reader.look(), Event::Nothing);
    clock.ms = 1000 + KeyDecoder::escapeTimeoutMs - 10;
    pipe.send(ctrlL);
    EXPECT_EQ(reader.look(), Event::Repaint);
    EXPECT_EQ(reader.look(), Event::Nothing);
    EXPECT_TRUE(reader.midSequence());
    clock.ms = 1000 + KeyDecoder::escapeTimeoutMs;
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.take(), 27);
}

TEST(KeyReader, TheRestOfASequenceArrivingBeforeTheTimeoutCompletesIt) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    pipe.send(ESC);
    EXPECT_EQ(reader.look(), Event::Nothing);
    clock.ms = 5;
    pipe.send("[");
    EXPECT_EQ(reader.look(), Event::Nothing);
    clock.ms = 12;
    pipe.send("6~");
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.take(), 224);
    EXPECT_EQ(reader.take(), 81);
}

TEST(KeyReader, EndOfInputLosesTheTerminalOnceAndThenReportsEscape) {
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    pipe.send("q" + ESC + "[D");
    pipe.closeWriteEnd();
    // Said once, the moment it is found.
    EXPECT_EQ(reader.look(), Event::Gone);
    EXPECT_TRUE(reader.terminalGone());
    // What came before the end is still there, in order.
    EXPECT_EQ(reader.take(), 'q');
    EXPECT_EQ(reader.take(), 224);
    EXPECT_EQ(reader.take(), 75);
    // An Escape stops the game rather than leaving it running with no keyboard.
    ASSERT_TRUE(reader.ready());
    EXPECT_EQ(reader.take(), 27);
    EXPECT_EQ(reader.take(), 27);
    EXPECT_EQ(reader.look(), Event::Key);
    EXPECT_FALSE(reader.wantsBytes());
}

TEST(KeyReader, APrefixIsFollowedByItsSecondCodeEvenWhenTheTerminalGoesRightAfter) {
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    pipe.send("\x1bOP\x1b[D");
    pipe.closeWriteEnd();
    EXPECT_EQ(reader.look(), Event::Gone);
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
    EXPECT_FALSE(reader.wantsBytes());
    EXPECT_EQ(reader.look(), Event::Gone);
    EXPECT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.take(), 27);
    // Nothing more was read.
    EXPECT_EQ(pipe.unread(), 1);
}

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

// The far side of a pseudo-terminal; the test reads from the near side, in raw mode.
class Pty {
public:
    Pty() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(m_master, 0);
        EXPECT_EQ(grantpt(m_master), 0);
        EXPECT_EQ(unlockpt(m_master), 0);
        m_slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
        EXPECT_GE(m_slave, 0);
        termios modes;
        EXPECT_EQ(tcgetattr(m_slave, &modes), 0);
        cfmakeraw(&modes);
        EXPECT_EQ(tcsetattr(m_slave, TCSANOW, &modes), 0);
    }
    ~Pty() {
        hangUp();
        close(m_slave);
    }
    int terminal() const { return m_slave; }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void hangUp() {
        if (m_master >= 0) {
            close(m_master);
            m_master = -1;
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
};

TEST(KeyReader, ATerminalThatHangsUpIsLost) {
    Pty pty;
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

struct ControlCase {
    const char* name;
    std::string key;  // the sequence, after "4" and before "6"
    platform::TerminalControls controls;
    int signal;              // what the key asks for, 0 for nothing
    std::vector<int> codes;  // what the program gets of "4", the key and "6"
};

void PrintTo(const ControlCase& c, std::ostream* out) {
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

class EncodedControlKey : public ::testing::TestWithParam<ControlCase> {};

// What the terminal's own character would do: its signal where the terminal's settings make
// one, and the keys typed before it gone as the terminal's queue goes (what comes after
// stays); nothing at all where they make none, as for any other Ctrl with a key.
TEST_P(EncodedControlKey, AsksForWhatTheTerminalsOwnCharacterWouldDo) {
    const ControlCase& c = GetParam();
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    reader.setControls(c.controls);
    pipe.send("4" + c.key + "6");
    std::vector<Event> events;
    for (Event e = reader.look(); e != Event::Nothing && events.size() < 5; e = reader.look()) {
        events.push_back(e);
        if (e == Event::Key) {
            break;
        }
    }
    const bool signalled = std::find(events.begin(), events.end(), Event::Signal) != events.end();
    EXPECT_EQ(signalled ? reader.signalAsked() : 0, c.signal);
    std::vector<int> codes;
    while (reader.ready()) {
        codes.push_back(reader.take());
    }
    EXPECT_EQ(codes, c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EncodedControlKey,
    ::testing::Values(
        ControlCase{"KittyCtrlC", ESC + "[99;5u", usualControls(), SIGINT, {'6'}},
        ControlCase{"ModifyOtherKeysCtrlC", ESC + "[27;5;99~", usualControls(), SIGINT, {'6'}},
        ControlCase{"CtrlBackslash", ESC + "[92;5u", usualControls(), SIGQUIT, {'6'}},
        ControlCase{"CtrlZ", ESC + "[122;5u", usualControls(), SIGTSTP, {'6'}},
        // Released: no key at all.
        ControlCase{"CtrlCReleased", ESC + "[99;5:3u", usualControls(), 0, {'4', '6'}},
        ControlCase{"NoSignalsWithSttyMinusIsig",
                    ESC + "[99;5u",
                    with(usualControls(), [](platform::TerminalControls& c) { c.signals = false; }),
                    0,
                    {'4', '6'}},
        ControlCase{"TheQueueKeptWithStttyNoflsh",
                    ESC + "[99;5u",
                    with(usualControls(), [](platform::TerminalControls& c) { c.flushes = false; }),
                    SIGINT,
                    {'4', '6'}},
        // stty intr ^X: Ctrl+X interrupts, Ctrl+C is any other Ctrl key.
        ControlCase{
            "InterruptMovedToCtrlX",
            ESC + "[120;5u",
            with(usualControls(), [](platform::TerminalControls& c) { c.interrupt = 0x18; }),
            SIGINT,
            {'6'}},
        ControlCase{
            "CtrlCWhenItIsNotTheInterrupt",
            ESC + "[99;5u",
            with(usualControls(), [](platform::TerminalControls& c) { c.interrupt = 0x18; }),
            0,
            {'4', '6'}},
        ControlCase{"AnyOtherCtrlKeyIsDropped", ESC + "[97;5u", usualControls(), 0, {'4', '6'}},

        // The characters themselves, where they come as bytes (the terminal signals nobody):
        // the same, as the terminal would have done; elsewhere a byte that reaches the
        // program is a key.
        ControlCase{"TheInterruptByte", "\x03", fromBytes(usualControls()), SIGINT, {'6'}},
        ControlCase{"TheQuitByte", "\x1c", fromBytes(usualControls()), SIGQUIT, {'6'}},
        ControlCase{"TheSuspendByte", "\x1a", fromBytes(usualControls()), SIGTSTP, {'6'}},
        ControlCase{"TheInterruptByteWithNoflsh",
                    "\x03",
                    with(fromBytes(usualControls()),
                         [](platform::TerminalControls& c) { c.flushes = false; }),
                    SIGINT,
                    {'4', '6'}},
        ControlCase{"TheInterruptByteWithSttyMinusIsig",
                    "\x03",
                    with(fromBytes(usualControls()),
                         [](platform::TerminalControls& c) { c.signals = false; }),
                    0,
                    {'4', 3, '6'}},
        // Within a sequence, as the terminal takes its own out of its queue: the sequence is
        // whole around it.
        ControlCase{"TheInterruptByteInsideASequence",
                    ESC + "[\x03" + "D",
                    with(fromBytes(usualControls()),
                         [](platform::TerminalControls& c) { c.flushes = false; }),
                    SIGINT,
                    {'4', 224, 75, '6'}},
        ControlCase{"TheInterruptByteAsAKey", "\x03", usualControls(), 0, {'4', 3, '6'}}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

TEST(KeyReader, AnEncodedCtrlLIsARepaintRequestAndNoKey) {
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    reader.setControls(usualControls());
    pipe.send("4" + ESC + "[108;5u" + "6");
    EXPECT_EQ(reader.look(), Event::Repaint);
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.take(), '4');
    EXPECT_EQ(reader.take(), '6');
}

// The terminal discards its queue on its suspend character: the console's keys go with it,
// and so does a key half read, whose rest the terminal threw away.
TEST(KeyReader, DiscardingDropsEveryKeyNotTakenAndAKeyHalfRead) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), clock.clock());
    pipe.send(std::string(5000, 'v') + ESC + "[");
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.queued(), 5000u);
    EXPECT_TRUE(reader.midSequence());
    reader.discard();
    EXPECT_FALSE(reader.ready());
    EXPECT_FALSE(reader.midSequence());
    pipe.send("D");
    clock.ms = 10;
    ASSERT_EQ(reader.look(), Event::Key);
    EXPECT_EQ(reader.take(), 'D');
}

// The descriptor's waits, on each kind of descriptor a keyboard can be: those epoll
// watches (a pipe, a pseudo-terminal) and one it can't (a file, waited for by select).
struct WaitCase {
    const char* name;
    bool epoll;  // where the system has epoll
};

void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class DescriptorWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(DescriptorWait, EndsForABytePipeOrHangUpAndOtherwiseAtItsTime) {
    using Result = platform::KeySource::Result;
    // Non-blocking, as the handlers' own is: a wait empties it.
    Pipe wake;
    fcntl(wake.readEnd(), F_SETFL, fcntl(wake.readEnd(), F_GETFL) | O_NONBLOCK);
    // The keyboard, and how to type on it and hang it up; a file has neither.
    const std::string kind = GetParam().name;
    std::optional<Pipe> pipe;
    std::optional<Pty> pty;
    int keyboard = -1;
    std::function<void(const std::string&)> type;
    std::function<void()> hangUp;
    if (kind == "pipe") {
        pipe.emplace();
        keyboard = pipe->readEnd();
        type = [&](const std::string& bytes) { pipe->send(bytes); };
        hangUp = [&] { pipe->closeWriteEnd(); };
    } else if (kind == "pty") {
        pty.emplace();
        keyboard = pty->terminal();
        type = [&](const std::string& bytes) { pty->type(bytes); };
        hangUp = [&] { pty->hangUp(); };
    } else {
        char file[] = "/tmp/blockfall-keys-XXXXXX";
        keyboard = mkstemp(file);
        ASSERT_GE(keyboard, 0);
        unlink(file);
    }
    {
        platform::DescriptorKeySource source(keyboard, {}, wake.readEnd());
#if defined(BLOCKFALL_HAVE_EPOLL)
        EXPECT_EQ(source.waitsByEpoll(), GetParam().epoll);
#endif
        auto soon = [&] { return source.nowNs() + 2000000; };
        if (!type) {
            // A file always has something to say: its end.
            EXPECT_EQ(source.wait(soon(), true), Result::Byte);
        } else {
            EXPECT_EQ(source.wait(soon(), true), Result::Nothing);
            type("k");
            EXPECT_EQ(source.wait(platform::KeySource::kNoDeadline, true), Result::Byte);
            // A wait for the time alone doesn't see the keyboard.
            const std::int64_t until = soon();
            EXPECT_EQ(source.wait(until, false), Result::Nothing);
            EXPECT_GE(source.nowNs(), until);
        }
        // The wake-up pipe ends any wait and is emptied by it.
        wake.send("!!");
        EXPECT_EQ(source.wait(platform::KeySource::kNoDeadline, false), Result::Interrupted);
        EXPECT_EQ(wake.unread(), 0);
        if (hangUp) {
            // The other end gone: the wait ends, and the read tells.
            unsigned char bytes[8];
            std::size_t got = 0;
            ASSERT_EQ(source.read(bytes, sizeof bytes, got), Result::Byte);
            hangUp();
            EXPECT_EQ(source.wait(platform::KeySource::kNoDeadline, true), Result::Byte);
            EXPECT_EQ(source.read(bytes, sizeof bytes, got), Result::Gone);
        }
    }
    if (kind == "file") {
        close(keyboard);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DescriptorWait,
                         ::testing::Values(WaitCase{"pipe", true}, WaitCase{"pty", true},
                                           WaitCase{"file", false}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
