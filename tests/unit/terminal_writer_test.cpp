// The one way to write to a terminal: it gives up on a descriptor that takes nothing,
// goes on where it takes bytes again, keeps what is not written where a handler finds it,
// and gives way to a request to end; and the console's one wait for such a terminal,
// across its writes.
#include "posix/terminal_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pipe.h"
#include "posix/clock.h"
#include "posix/terminal_signals.h"

namespace signals = platform::signals;
using platform::kNsPerMs;
using platform::StallBudget;
using platform::Unsent;
using platform::writeOut;
using platform::WriteResult;
using testsupport::Pipe;

namespace {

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
    EXPECT_EQ(
        writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 20, GetParam().blocking),
        WriteResult::Stalled);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, bytes.size());
    const std::size_t firstPart = written;
    // No wait at all: still nothing more.
    EXPECT_EQ(
        writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 0, GetParam().blocking),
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
    EXPECT_EQ(writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 5000,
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
    EXPECT_EQ(
        writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 20, GetParam().blocking),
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
// at once, whatever is left of its wait. The request stays noted for the rest of the
// process, so the test has a process of its own and tells how it went on its error output.
TEST(WriteOutAndARequestToEnd, TheRequestGoesFirst) {
    EXPECT_EXIT(
        {
            signals::install(nullptr, nullptr);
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
                writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 60000, false);
            requester.join();
            std::fprintf(stderr, "%s, end requested by %d, %s\n",
                         result == WriteResult::Interrupted ? "interrupted" : "not interrupted",
                         signals::endRequested(),
                         written < bytes.size() ? "the rest unwritten" : "all written");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^interrupted, end requested by " + std::to_string(SIGTERM) + ", the rest unwritten\n$");
}

// What the terminal has not taken is kept where a handler finds it, all along the write:
// the rest after a stall, nothing once all of it went.
TEST(WriteOut, KeepsWhatIsNotWrittenWhereAHandlerFindsIt) {
    Pipe terminal;
    fcntl(terminal.writeEnd(), F_SETFL, fcntl(terminal.writeEnd(), F_GETFL) | O_NONBLOCK);
    const std::string bytes(1 << 20, 'x');
    Unsent unsent;
    std::size_t written = 0;
    ASSERT_EQ(writeOut(terminal.writeEnd(), bytes.data(), bytes.size(), written, 0, false, &unsent),
              WriteResult::Stalled);
    EXPECT_EQ(unsent.data(), bytes.data() + written);
    EXPECT_EQ(unsent.size(), bytes.size() - written);

    const std::string small = "picture";
    Pipe reading;
    written = 0;
    ASSERT_EQ(writeOut(reading.writeEnd(), small.data(), small.size(), written, 0, false, &unsent),
              WriteResult::Done);
    EXPECT_EQ(unsent.data(), nullptr);
}

// --- the one wait ---------------------------------------------------------------------------

struct Write {
    long atMs;
    int mayWaitMs;  // what the budget allows the write
    WriteResult result;
    std::size_t written;
};

struct Budgeted {
    const char* name;
    std::vector<Write> writes;
};

void PrintTo(const Budgeted& c, std::ostream* out) {
    *out << c.name;
}

class OneWait : public ::testing::TestWithParam<Budgeted> {};

// However many writes a terminal refuses, the console waits for it once, 500 ms from the
// first write it refused; after that no write waits until the terminal takes one whole.
TEST_P(OneWait, ForATerminalThatTakesNothingAcrossItsWrites) {
    StallBudget budget;
    for (const Write& write : GetParam().writes) {
        const std::int64_t at = write.atMs * kNsPerMs;
        EXPECT_EQ(budget.msLeft(at), write.mayWaitMs) << "the write at " << write.atMs << " ms";
        budget.after(write.result, write.written, at);
    }
}

constexpr int kWhole = StallBudget::kStallMs;

INSTANTIATE_TEST_SUITE_P(
    Writes, OneWait,
    ::testing::Values(
        Budgeted{"ATerminalThatTakesEverything",
                 {{0, kWhole, WriteResult::Done, 10}, {15, kWhole, WriteResult::Done, 10}}},
        Budgeted{"TheWaitSpentIsNotWaitedAgain",
                 {{0, kWhole, WriteResult::Stalled, 4095},
                  {1000, 0, WriteResult::Stalled, 0},
                  {2000, 0, WriteResult::Stalled, 100},
                  // Taken whole: the next refusal is waited for again.
                  {3000, 0, WriteResult::Done, 900},
                  {3015, kWhole, WriteResult::Done, 10}}},
        // A request to end cut the write short: the way out has what is left of the wait.
        Budgeted{"TheRestOfAWaitCutShort",
                 {{0, kWhole, WriteResult::Interrupted, 0},
                  {200, kWhole - 200, WriteResult::Interrupted, 0},
                  {450, kWhole - 450, WriteResult::Stalled, 0},
                  {600, 0, WriteResult::Stalled, 0}}},
        // What it took starts the wait again, as within a write.
        Budgeted{"AWriteThatTookSomethingBeforeItWasCutShort",
                 {{0, kWhole, WriteResult::Interrupted, 0},
                  {100, kWhole - 100, WriteResult::Interrupted, 50},
                  {300, kWhole - 200, WriteResult::Stalled, 0}}},
        Budgeted{"AfterTheWaitWasSpent",
                 {{0, kWhole, WriteResult::Stalled, 0},
                  {600, 0, WriteResult::Interrupted, 0},
                  {700, 0, WriteResult::Interrupted, 5},
                  {800, kWhole - 100, WriteResult::Done, 5}}},
        Budgeted{"ALateWriteHasNoneLeft",
                 {{0, kWhole, WriteResult::Failed, 0}, {900, 0, WriteResult::Failed, 0}}}),
    [](const ::testing::TestParamInfo<Budgeted>& info) { return info.param.name; });

}  // namespace
