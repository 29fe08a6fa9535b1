// The signal handlers' side of the terminal console: a signal that comes just as a wait
// begins ends that wait, and the one routine that writes to the terminal gives up on a
// descriptor that takes nothing, goes on where it takes bytes again, and gives way to a
// request to end.
#include "posix/terminal_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "pipe.h"
#include "posix/key_reader.h"

namespace signals = platform::signals;
using platform::DescriptorKeySource;
using platform::KeySource;
using signals::WriteResult;
using testsupport::Pipe;

namespace {

void installOnce() {
    static bool installed = false;
    if (!installed) {
        signals::install(nullptr);
        installed = true;
    }
}

// The moment the wait begins is the last look at the clock before it: a signal raised
// there, after the console last looked at what the handlers noted, must end the wait at
// once and not when its time is up (ten seconds on this clock).
class WaitBeginning : public ::testing::TestWithParam<bool> {};

TEST_P(WaitBeginning, ASignalThatComesAsAWaitBeginsEndsIt) {
    installOnce();
    Pipe keyboard;
    bool raiseNow = false;
    DescriptorKeySource source(
        keyboard.readEnd(),
        [&] {
            if (raiseNow) {
                raiseNow = false;
                raise(SIGWINCH);
            }
            return std::int64_t(0);
        },
        signals::wakeFd());
    signals::takeWindowChange();
    raiseNow = true;
    const std::int64_t tenSeconds = 10 * std::int64_t(1000000000);
    EXPECT_EQ(source.wait(tenSeconds, /*forBytes=*/GetParam()), KeySource::Result::Interrupted);
    EXPECT_FALSE(raiseNow) << "the wait never looked at the clock";
    EXPECT_TRUE(signals::takeWindowChange());
    // Noted once: the next wait runs to its time.
    EXPECT_EQ(source.wait(0, GetParam()), KeySource::Result::Nothing);
}

INSTANTIATE_TEST_SUITE_P(WatchingTheKeyboardOrNot, WaitBeginning, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ForBytes" : "ForTimeAlone";
                         });

// A pipe that nobody reads stands for a terminal whose reader has stalled.
struct Stalled {
    const char* name;
    bool blocking;  // the descriptor blocks: every write is preceded by a wait for room
};

void PrintTo(const Stalled& stalled, std::ostream* out) {
    *out << stalled.name;
}

class WriteOut : public ::testing::TestWithParam<Stalled> {};

TEST_P(WriteOut, GivesUpOnADescriptorThatTakesNothingAndGoesOnWhereItLeftOff) {
    Pipe terminal;
    if (!GetParam().blocking) {
        fcntl(terminal.writeEnd(), F_SETFL, fcntl(terminal.writeEnd(), F_GETFL) | O_NONBLOCK);
    }
    std::string bytes;
    for (int i = 0; bytes.size() < 300000; ++i) {
        bytes += std::to_string(i) + ";";
    }
    std::size_t written = 0;
    // The pipe takes what it holds and then nothing: the write gives up, even where the
    // descriptor would block.
    EXPECT_EQ(signals::writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 20,
                                GetParam().blocking),
              WriteResult::Stalled);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, bytes.size());
    const std::size_t firstPart = written;
    // No wait at all: still nothing more.
    EXPECT_EQ(signals::writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 0,
                                GetParam().blocking),
              WriteResult::Stalled);
    EXPECT_EQ(written, firstPart);

    // The reader comes back: the rest follows, in order, none lost.
    std::string received;
    std::thread reader([&] {
        char chunk[4096];
        for (;;) {
            ssize_t n = read(terminal.readEnd(), chunk, sizeof chunk);
            if (n <= 0) {
                return;
            }
            received.append(chunk, static_cast<std::size_t>(n));
            if (received.size() == bytes.size()) {
                return;
            }
        }
    });
    EXPECT_EQ(signals::writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 5000,
                                GetParam().blocking),
              WriteResult::Done);
    reader.join();
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(received == bytes);
}

TEST_P(WriteOut, ADescriptorThatRefusesFails) {
    signal(SIGPIPE, SIG_IGN);
    // A pipe whose reader has gone.
    Pipe terminal;
    terminal.closeReadEnd();
    std::size_t written = 0;
    const std::string bytes = "picture";
    EXPECT_EQ(signals::writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 20,
                                GetParam().blocking),
              WriteResult::Failed);
    EXPECT_EQ(written, 0u);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, WriteOut,
                         ::testing::Values(Stalled{"NonBlocking", false},
                                           Stalled{"Blocking", true}),
                         [](const ::testing::TestParamInfo<Stalled>& info) {
                             return info.param.name;
                         });

// A request to end that comes while a write waits for room goes first: the write gives way
// at once, whatever is left of its wait.
TEST(WriteOutAndARequestToEnd, TheRequestGoesFirst) {
    installOnce();
    Pipe terminal;
    fcntl(terminal.writeEnd(), F_SETFL, fcntl(terminal.writeEnd(), F_GETFL) | O_NONBLOCK);
    const std::string bytes(1 << 20, 'x');
    const pthread_t writer = pthread_self();
    std::thread requester([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(writer, SIGTERM);
    });
    std::size_t written = 0;
    const WriteResult result =
        signals::writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 60000, false);
    requester.join();
    EXPECT_EQ(result, WriteResult::Interrupted);
    EXPECT_EQ(signals::endRequested(), SIGTERM);
    EXPECT_LT(written, bytes.size());
}

}  // namespace
