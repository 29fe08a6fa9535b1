// The console's waits where a sandbox refuses the calls they would make (as container and
// snap policies have refused epoll_pwait2 with EPERM or EINVAL) or a kernel lacks them
// (ENOSYS): each refused call is given up for good and the next way waits instead, so a
// wait still takes its time, sees the keyboard and the wake-up pipe, and never spins.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pipe.h"
#include "posix/clock.h"
#include "posix/descriptor_key_source.h"
#include "refuse_calls.h"

namespace {

using platform::DescriptorKeySource;
using platform::KeySource;
using platform::kNsPerMs;
using Result = platform::KeySource::WaitResult;
using Way = platform::DescriptorKeySource::Way;
using testsupport::Pipe;

// The best way the system offers before anything is refused.
Way bestWay() {
#if defined(BLOCKFALL_HAVE_EPOLL_PWAIT2)
    return Way::EpollNs;
#elif defined(BLOCKFALL_HAVE_EPOLL)
    return Way::EpollMs;
#else
    return Way::Select;
#endif
}

const char* nameOf(Way way) {
    switch (way) {
        case Way::EpollNs:
            return "epoll_pwait2";
        case Way::EpollMs:
            return "epoll_pwait";
        case Way::Select:
            return "pselect";
        case Way::Sleep:
            return "a plain sleep";
    }
    return "?";
}

std::int64_t cpuNs() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval& t) {
        return static_cast<std::int64_t>(t.tv_sec) * platform::kNsPerSecond + t.tv_usec * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Runs the checks in a child process (a seccomp filter can't be taken back) and answers
// what they found wrong, "" when nothing.
std::string inChild(const std::function<std::string()>& checks) {
    int report[2];
    if (pipe(report) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const std::string found = checks();
        const ssize_t ignored = write(report[1], found.data(), found.size());
        (void)ignored;
        _exit(0);
    }
    close(report[1]);
    std::string found;
    char bytes[512];
    ssize_t n;
    while ((n = read(report[0], bytes, sizeof bytes)) > 0) {
        found.append(bytes, static_cast<std::size_t>(n));
    }
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        found += "the child did not end by itself (status " + std::to_string(status) + ")";
    }
    return found;
}

struct Refusal {
    const char* name;
    std::vector<const char*> calls;  // refused, each with the error
    int error;
    Way way;  // how the waits wait then, at best
};

void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

class RefusedWaits : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedWaits, TakeTheNextWayForGoodAndStillWaitWithoutSpinning) {
    const Refusal& refusal = GetParam();
    // A call this system's headers don't know its C library can't make either: nothing to
    // refuse (epoll_pwait2 before Linux 5.11's headers, with a glibc older than 2.35).
    std::vector<long> numbers;
    for (const char* call : refusal.calls) {
        const long number = refuse::callNumber(call);
        if (number >= 0) {
            numbers.push_back(number);
        }
    }
    const Way expected = std::max(bestWay(), refusal.way);
    const std::string found = inChild([&]() -> std::string {
        std::string wrong;
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) {
                wrong += what + "\n";
            }
        };
        Pipe keys;
        Pipe wake;
        fcntl(wake.readEnd(), F_SETFL, fcntl(wake.readEnd(), F_GETFL) | O_NONBLOCK);
        const std::string failed = refuse::refuseCalls(numbers, refusal.error);
        if (!failed.empty()) {
            return "the filter: " + failed;
        }
        DescriptorKeySource source(keys.readEnd(), {}, wake.readEnd());

        // Waits for the time alone, each its whole time and no more work than a wait.
        const std::int64_t cpu = cpuNs();
        const std::int64_t start = source.nowNs();
        for (int i = 0; i < 5; ++i) {
            const std::int64_t until = source.nowNs() + 20 * kNsPerMs;
            check(source.wait(until, false) == Result::Time, "a wait for the time ended early");
            check(source.nowNs() >= until, "a wait for the time ended before its time");
        }
        const std::int64_t spent = cpuNs() - cpu;
        const std::int64_t took = source.nowNs() - start;
        // A spin would take the whole time on the processor; five waits take next to none.
        check(spent * 2 < took, "five waits of 20 ms took " + std::to_string(spent / 1000) +
                                    " us of processor time in " + std::to_string(took / 1000) +
                                    " us");
        check(source.way() == expected, std::string("the waits are ") + nameOf(source.way()) +
                                            "'s, not " + nameOf(expected) + "'s");

        // The keyboard: a byte ends a wait for bytes; where nothing can watch it, a wait for
        // bytes says so at once.
        if (expected != Way::Sleep) {
            const std::int64_t until = source.nowNs() + 20 * kNsPerMs;
            check(source.wait(until, true) == Result::Time, "a wait for bytes without any");
            check(source.nowNs() >= until, "a wait for bytes ended before its time");
            keys.send("k");
            check(source.wait(source.nowNs() + 10000 * kNsPerMs, true) == Result::Byte,
                  "a byte did not end a wait for bytes");
        } else {
            check(source.wait(source.nowNs() + 10000 * kNsPerMs, true) == Result::Unwatchable,
                  "a keyboard nothing can watch was not said to be");
        }

        // The wake-up pipe ends a wait for the time at once, and is emptied.
        wake.send("!");
        const std::int64_t before = source.nowNs();
        check(source.wait(before + 10000 * kNsPerMs, false) == Result::Interrupted,
              "the wake-up pipe did not end the wait");
        check(source.nowNs() - before < 5000 * kNsPerMs, "the wake-up pipe was seen late");
        check(wake.unread() == 0, "the wake-up pipe was not emptied");
        check(source.way() == expected,
              std::string("at the end the waits are ") + nameOf(source.way()) + "'s");
        return wrong;
    });
    EXPECT_EQ(found, "");
}

INSTANTIATE_TEST_SUITE_P(
    Sandboxes, RefusedWaits,
    ::testing::Values(Refusal{"NothingRefused", {}, EPERM, Way::EpollNs},
                      Refusal{"Pwait2Eperm", {"epoll_pwait2"}, EPERM, Way::EpollMs},
                      Refusal{"Pwait2Einval", {"epoll_pwait2"}, EINVAL, Way::EpollMs},
                      Refusal{"Pwait2Enosys", {"epoll_pwait2"}, ENOSYS, Way::EpollMs},
                      Refusal{"EpollEperm", {"epoll_pwait2", "epoll_pwait"}, EPERM, Way::Select},
                      Refusal{"EpollAndSelectEacces",
                              {"epoll_pwait2", "epoll_pwait", "pselect6"},
                              EACCES,
                              Way::Sleep}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
