// The real game in a sandbox that refuses the system calls its waits would make, with an
// error (tests/programs/refusing.cpp, a seccomp filter): it must play on, react to keys
// and give the terminal back, and it must not spin. A wait that fails at once and is tried
// again at once keeps a processor busy; the game's waits take the next way instead.
#include <signal.h>
#include <time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "game_layout.h"
#include "tmux_session.h"

using e2e::TmuxSession;

namespace {

// The processor time the process has used so far, in nanoseconds; -1 once it has gone.
std::int64_t cpuNs(pid_t pid) {
    clockid_t clock;
    timespec ts;
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The processor time the game takes in two seconds of its life. A game that waits takes
// a few milliseconds of it; a spin takes all of a processor, or its share of a loaded one.
::testing::AssertionResult takesLittleOfAProcessor(pid_t pid, const char* state) {
    const std::int64_t before = cpuNs(pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::int64_t after = cpuNs(pid);
    if (before < 0 || after < 0) {
        return ::testing::AssertionFailure() << "the game had gone while " << state;
    }
    // A tenth of the time: far above a waiting game's, far below a spinning one's.
    const std::int64_t spent = after - before;
    if (spent > 200000000) {
        return ::testing::AssertionFailure()
               << "while " << state << " the game took " << spent / 1000000
               << " ms of processor time in 2 s: it spins";
    }
    return ::testing::AssertionSuccess() << spent / 1000000 << " ms in 2 s while " << state;
}

struct Sandbox {
    const char* name;
    const char* refused;  // the calls, comma-separated
    const char* error;
};

void PrintTo(const Sandbox& s, std::ostream* out) {
    *out << s.name;
}

class RefusingSandbox : public ::testing::TestWithParam<Sandbox> {};

TEST_P(RefusingSandbox, TheGamePlaysReactsAndEndsWithoutSpinning) {
    const Sandbox& sandbox = GetParam();
    TmuxSession s({e2e::programPath("refusing"), sandbox.refused, sandbox.error, e2e::gamePath()});
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    const pid_t pid = s.pid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(takesLittleOfAProcessor(pid, "ready"));
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    EXPECT_TRUE(takesLittleOfAProcessor(pid, "running"));
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kPausedText));
    s.sendKey("p");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    // Escape alone is told from a sequence by time, which the sleeps' watch decides.
    s.sendKey("Escape");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_TRUE(s.capture().contains(layout::kGameOver));
    EXPECT_TRUE(s.handedBack());
}

INSTANTIATE_TEST_SUITE_P(
    Waits, RefusingSandbox,
    ::testing::Values(Sandbox{"Pwait2Eperm", "epoll_pwait2", "EPERM"},
                      Sandbox{"Pwait2Einval", "epoll_pwait2", "EINVAL"},
                      Sandbox{"EpollEperm", "epoll_pwait2,epoll_pwait", "EPERM"},
                      Sandbox{"EveryWaitEperm", "epoll_pwait2,epoll_pwait,pselect6", "EPERM"}),
    [](const ::testing::TestParamInfo<Sandbox>& info) { return std::string(info.param.name); });

}  // namespace
