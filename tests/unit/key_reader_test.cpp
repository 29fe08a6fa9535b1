// The key reader over a pipe and a pseudo-terminal: what it reads when, and what it does
// when the terminal goes away or a signal interrupts a wait; and over bytes arriving at
// virtual times, polled at the game's paces: keys whose bytes come apart, a lone Escape,
// and Ctrl-L.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "byte_fed_console.h"
#include "posix/key_decoder.h"
#include "posix/key_reader.h"

using platform::KeyDecoder;
using platform::KeyReader;
using testconsole::ArrivingBytes;
using testconsole::KeysRead;
using testconsole::Pace;

namespace {

class Pipe {
public:
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        m_read = fds[0];
        m_write = fds[1];
    }
    ~Pipe() {
        closeWriteEnd();
        close(m_read);
    }
    int readEnd() const { return m_read; }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(m_write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeWriteEnd() {
        if (m_write >= 0) {
            close(m_write);
            m_write = -1;
        }
    }
    // Bytes still in the pipe, not read by anyone.
    int unread() const {
        int n = -1;
        EXPECT_EQ(ioctl(m_read, FIONREAD, &n), 0);
        return n;
    }

private:
    int m_read = -1;
    int m_write = -1;
};

// A clock the test moves by hand.
struct ManualClock {
    std::int64_t ms = 0;
    KeyReader::Clock clock() {
        return [this] { return ms; };
    }
};

const std::string ESC = "\x1b";

TEST(KeyReader, ReadsOnlyTheBytesOfTheNextKey) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), {}, clock.clock());
    int flags = fcntl(pipe.readEnd(), F_GETFL);
    pipe.send("a" + ESC + "[A" + "b");

    ASSERT_EQ(reader.keyWaiting(), 1);
    EXPECT_EQ(pipe.unread(), 4);
    EXPECT_EQ(reader.keyWaiting(), 1);
    EXPECT_EQ(pipe.unread(), 4);
    EXPECT_EQ(reader.readKey(), 'a');

    ASSERT_EQ(reader.keyWaiting(), 1);
    EXPECT_EQ(pipe.unread(), 1);
    EXPECT_EQ(reader.readKey(), 224);
    EXPECT_EQ(reader.readKey(), 72);
    EXPECT_EQ(pipe.unread(), 1);

    EXPECT_EQ(reader.readKey(), 'b');
    EXPECT_EQ(pipe.unread(), 0);
    EXPECT_EQ(reader.keyWaiting(), 0);
    EXPECT_FALSE(reader.terminalGone());
    // The descriptor is shared with the shell: its flags stay as they were.
    EXPECT_EQ(fcntl(pipe.readEnd(), F_GETFL), flags);
}

TEST(KeyReader, ALoneEscapeIsDecidedAcrossPollsWithoutWaiting) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), {}, clock.clock());
    pipe.send(ESC);
    EXPECT_EQ(reader.keyWaiting(), 0);
    clock.ms = 10;
    EXPECT_EQ(reader.keyWaiting(), 0);
    clock.ms = KeyDecoder::escapeTimeoutMs - 1;
    EXPECT_EQ(reader.keyWaiting(), 0);
    clock.ms = KeyDecoder::escapeTimeoutMs;
    ASSERT_EQ(reader.keyWaiting(), 1);
    EXPECT_EQ(reader.readKey(), 27);
    EXPECT_EQ(reader.keyWaiting(), 0);
}

// A paused game polls every 150 ms. What came in meanwhile is read before the Escape read
// at the last poll, or the sequence it began, is decided by its time.
TEST(KeyReader, BytesWaitingAreReadBeforeAnUnfinishedKeyIsDecided) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), {}, clock.clock());
    pipe.send(ESC);
    EXPECT_EQ(reader.keyWaiting(), 0);
    clock.ms = 150;
    pipe.send("[D");
    ASSERT_EQ(reader.keyWaiting(), 1);
    EXPECT_EQ(reader.readKey(), 224);
    EXPECT_EQ(reader.readKey(), 75);

    pipe.send(ESC + "[");
    EXPECT_EQ(reader.keyWaiting(), 0);
    clock.ms = 1150;
    pipe.send("C" + ESC);
    ASSERT_EQ(reader.keyWaiting(), 1);
    EXPECT_EQ(reader.readKey(), 224);
    EXPECT_EQ(reader.readKey(), 77);
    // The Escape after it stays unread until it is wanted, and then waits for its time.
    EXPECT_EQ(pipe.unread(), 1);
    EXPECT_EQ(reader.keyWaiting(), 0);
    clock.ms = 1150 + KeyDecoder::escapeTimeoutMs;
    ASSERT_EQ(reader.keyWaiting(), 1);
    EXPECT_EQ(reader.readKey(), 27);
}

// Ctrl-L asks the console to paint the picture again: the game never gets it, it comes out
// of the queue in its turn, and it neither ends nor extends an unfinished key.
TEST(KeyReader, CtrlLIsARepaintRequestAndNoKey) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), {}, clock.clock());
    EXPECT_FALSE(reader.takeRepaintRequest());
    const std::string ctrlL = "\x0c";
    pipe.send("4" + ctrlL + ESC + "[" + ctrlL + "D" + ctrlL + ctrlL + "6");
    EXPECT_EQ(reader.readKey(), '4');
    // Nothing is read while a code is ready: the Ctrl-L after the "4" is still queued.
    EXPECT_FALSE(reader.takeRepaintRequest());
    EXPECT_EQ(reader.readKey(), 224);
    EXPECT_EQ(reader.readKey(), 75);
    EXPECT_TRUE(reader.takeRepaintRequest());
    EXPECT_FALSE(reader.takeRepaintRequest());
    EXPECT_EQ(reader.readKey(), '6');
    EXPECT_TRUE(reader.takeRepaintRequest());
    EXPECT_FALSE(reader.takeRepaintRequest());
    EXPECT_EQ(pipe.unread(), 0);
    EXPECT_EQ(reader.keyWaiting(), 0);

    // An Escape read at 1000 is decided at its time from then, Ctrl-L or not.
    clock.ms = 1000;
    pipe.send(ESC);
    EXPECT_EQ(reader.keyWaiting(), 0);
    clock.ms = 1000 + KeyDecoder::escapeTimeoutMs - 10;
    pipe.send(ctrlL);
    EXPECT_EQ(reader.keyWaiting(), 0);
    EXPECT_TRUE(reader.midSequence());
    clock.ms = 1000 + KeyDecoder::escapeTimeoutMs;
    ASSERT_EQ(reader.keyWaiting(), 1);
    EXPECT_EQ(reader.readKey(), 27);
    EXPECT_TRUE(reader.takeRepaintRequest());
}

TEST(KeyReader, TheRestOfASequenceArrivingBeforeTheTimeoutCompletesIt) {
    Pipe pipe;
    ManualClock clock;
    KeyReader reader(pipe.readEnd(), {}, clock.clock());
    pipe.send(ESC);
    EXPECT_EQ(reader.keyWaiting(), 0);
    clock.ms = 5;
    pipe.send("[");
    EXPECT_EQ(reader.keyWaiting(), 0);
    clock.ms = 12;
    pipe.send("6~");
    ASSERT_EQ(reader.keyWaiting(), 1);
    EXPECT_EQ(reader.readKey(), 224);
    EXPECT_EQ(reader.readKey(), 81);
}

TEST(KeyReader, ReadKeyWaitsOutALoneEscapeOnTheRealClock) {
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    pipe.send(ESC);
    // Nothing more comes: the wait ends at the timeout with the Escape.
    EXPECT_EQ(reader.readKey(), 27);
    pipe.send("q");
    EXPECT_EQ(reader.readKey(), 'q');
}

TEST(KeyReader, ReadKeyWaitsForTheNextKey) {
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pipe.send("x");
    });
    EXPECT_EQ(reader.readKey(), 'x');
    typist.join();
}

TEST(KeyReader, EndOfInputLosesTheTerminalOnceAndThenReportsEscape) {
    Pipe pipe;
    int lost = 0;
    KeyReader reader(pipe.readEnd(), {{}, [&] { ++lost; }});
    pipe.send("q" + ESC + "[D");
    pipe.closeWriteEnd();
    // What came before the end is still read, in order.
    EXPECT_EQ(reader.readKey(), 'q');
    EXPECT_EQ(reader.readKey(), 224);
    EXPECT_EQ(reader.readKey(), 75);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(reader.keyWaiting(), 1);
    EXPECT_TRUE(reader.terminalGone());
    EXPECT_EQ(lost, 1);
    // An Escape stops the game rather than leaving it running with no keyboard.
    EXPECT_EQ(reader.readKey(), 27);
    EXPECT_EQ(reader.readKey(), 27);
    EXPECT_EQ(reader.keyWaiting(), 1);
    EXPECT_EQ(lost, 1);
}

TEST(KeyReader, APrefixIsFollowedByItsSecondCodeEvenWhenTheTerminalGoesRightAfter) {
    Pipe pipe;
    KeyReader reader(pipe.readEnd());
    pipe.send(std::string(1, '\0') + "\xe0");
    pipe.closeWriteEnd();
    EXPECT_EQ(reader.readKey(), 0);
    EXPECT_EQ(reader.readKey(), 3);
    EXPECT_EQ(reader.readKey(), 224);
    EXPECT_EQ(reader.readKey(), 0);
    EXPECT_EQ(reader.readKey(), 27);
    EXPECT_TRUE(reader.terminalGone());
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
    int lost = 0;
    KeyReader reader(pty.terminal(), {{}, [&] { ++lost; }});
    pty.type(ESC + "OB" + "g");
    EXPECT_EQ(reader.readKey(), 224);
    EXPECT_EQ(reader.readKey(), 80);
    EXPECT_EQ(reader.readKey(), 'g');
    pty.hangUp();
    EXPECT_EQ(reader.readKey(), 27);
    EXPECT_TRUE(reader.terminalGone());
    EXPECT_EQ(lost, 1);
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
    std::atomic<int> interrupted{0};
    KeyReader::Hooks hooks;
    hooks.interrupted = [&] {
        if (interrupted++ == 0) {
            pipe.send("k");
        }
    };
    KeyReader reader(pipe.readEnd(), hooks);

    pthread_t waiter = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // Keep interrupting until the reader has noticed once: a signal that comes before
        // the wait has begun interrupts nothing.
        while (!done && interrupted == 0) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int key = reader.readKey();
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(key, 'k');
    EXPECT_GE(interrupted, 1);
    EXPECT_GE(g_signals, 1);
    EXPECT_FALSE(reader.terminalGone());
}

// --- keys whose bytes come apart, at the game's paces ------------------------------------

const Pace kPaces[] = {testconsole::kReadyOrPausedPace, testconsole::kRunningPace,
                       testconsole::kEveryMillisecondPace};

// Bytes typed at these times (after the start of a pass) read at the pace.
KeysRead polled(const Pace& pace, const std::vector<std::pair<long, std::string>>& typed) {
    ArrivingBytes bytes;
    for (const auto& [atMs, text] : typed) {
        bytes.typeAt(atMs, text);
    }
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
                std::vector<std::pair<long, std::string>> t;
                for (std::size_t i = 0; i < form.size(); ++i) {
                    t.push_back({startMs + static_cast<long>(i) * gapMs, form[i]});
                }
                t.push_back({t.back().first + 300, "q"});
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
            for (const auto& [atMs, text] : typed(0)) {
                bytes.typeAt(atMs, text);
            }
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

}  // namespace
