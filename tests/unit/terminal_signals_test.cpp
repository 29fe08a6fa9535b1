// The signal handlers: a signal that comes just as a wait begins ends that wait (the
// wake-up pipe), and what the handlers note of the signals that come one after another, and
// when they hand the terminal back at once instead.
#include "posix/terminal_signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pipe.h"
#include "posix/clock.h"
#include "posix/descriptor_key_source.h"

namespace signals = platform::signals;
using platform::DescriptorKeySource;
using platform::KeySource;
using testsupport::Pipe;

namespace {

void installOnce() {
    static bool installed = false;
    if (!installed) {
        signals::install(nullptr, nullptr);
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
    const std::int64_t tenSeconds = 10 * platform::kNsPerSecond;
    EXPECT_EQ(source.wait(tenSeconds, /*forBytes=*/GetParam()), KeySource::WaitResult::Interrupted);
    EXPECT_FALSE(raiseNow) << "the wait never looked at the clock";
    EXPECT_TRUE(signals::takeWindowChange());
    // Noted once: the next wait runs to its time.
    EXPECT_EQ(source.wait(0, GetParam()), KeySource::WaitResult::Time);
}

INSTANTIATE_TEST_SUITE_P(WatchingTheKeyboardOrNot, WaitBeginning, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ForBytes" : "ForTimeAlone";
                         });

// What the handlers note, and what they do where they can't wait for a safe point, for
// signals that come one after another: each row in a process of its own, whose hand-back
// (as the console would give it) says so on a pipe.
struct Signalled {
    const char* name;
    std::vector<int> signals;  // raised in turn
    bool leftFirst;            // the console had left before they came
    std::string noted;         // what the safe point finds, or how the process ended
};

void PrintTo(const Signalled& c, std::ostream* out) {
    *out << c.name;
}

int g_handedBack = -1;

void handBackOnThePipe() {
    const char mark = 'h';
    const ssize_t ignored = write(g_handedBack, &mark, 1);
    (void)ignored;
}

// What a safe point would find after the signals, as text; reading takes what is taken.
std::string notes() {
    std::string found;
    auto add = [&](const std::string& what) { found += (found.empty() ? "" : " ") + what; };
    if (int sig = signals::endRequested()) {
        add("end " + std::to_string(sig) +
            (signals::endCameFromTheTerminal() ? " from the terminal" : ""));
    }
    if (signals::takeWindowChange()) {
        add("window");
    }
    if (signals::takeWindowChange()) {
        add("window again");
    }
    if (signals::takeContinue()) {
        add("continue");
    }
    if (signals::stopWaiting()) {
        add(std::string("stop") + (signals::stopCameFromTheTerminal() ? " from the terminal" : ""));
    }
    return found.empty() ? "nothing" : found;
}

class Handlers : public ::testing::TestWithParam<Signalled> {};

TEST_P(Handlers, NoteWhatCameWakeTheConsoleAndEndAtOnceOnlyWhereTheyMust) {
    const Signalled& c = GetParam();
    Pipe report;
    Pipe handedBack;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_handedBack = handedBack.writeEnd();
        signals::install(nullptr, handBackOnThePipe);
        if (c.leftFirst) {
            signals::markLeft();
        }
        // Sent by kill(), as another program sends them: not from the terminal.
        for (int sig : c.signals) {
            kill(getpid(), sig);
        }
        // Every handler woke the console.
        char byte;
        std::string found = notes();
        if (read(signals::wakeFd(), &byte, 1) != 1) {
            found += ", and no wake-up";
        }
        const ssize_t ignored = write(report.writeEnd(), found.data(), found.size());
        (void)ignored;
        _exit(0);
    }
    report.closeWriteEnd();
    handedBack.closeWriteEnd();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string found;
    char bytes[256];
    for (ssize_t n; (n = read(report.readEnd(), bytes, sizeof bytes)) > 0;) {
        found.append(bytes, static_cast<std::size_t>(n));
    }
    if (WIFSIGNALED(status)) {
        found = "ended by " + std::to_string(WTERMSIG(status));
    }
    for (ssize_t n; (n = read(handedBack.readEnd(), bytes, sizeof bytes)) > 0;) {
        found += ", handed back " + std::to_string(n) + "x";
    }
    EXPECT_EQ(found, c.noted);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Handlers,
    ::testing::Values(
        Signalled{"AWindowChangeIsTakenOnce", {SIGWINCH, SIGWINCH}, false, "window"},
        Signalled{"AStopWaits", {SIGTSTP}, false, "stop"},
        Signalled{"AContinueForgetsAStopNoted", {SIGTSTP, SIGCONT}, false, "continue"},
        Signalled{
            "ARequestToEndWaitsForTheConsole", {SIGTERM}, false, "end " + std::to_string(SIGTERM)},
        Signalled{"TheFirstRequestIsTheOneCarriedOut",
                  {SIGHUP, SIGWINCH},
                  false,
                  "end " + std::to_string(SIGHUP) + " window"},
        // Asked twice: the hand-back at once, then the end by the second signal.
        Signalled{"ASecondRequestEndsAtOnce",
                  {SIGINT, SIGTERM},
                  false,
                  "ended by " + std::to_string(SIGTERM) + ", handed back 1x"},
        // After the console has left there is no safe point to wait for.
        Signalled{"ARequestAfterTheConsoleLeftEndsAtOnce",
                  {SIGQUIT},
                  true,
                  "ended by " + std::to_string(SIGQUIT) + ", handed back 1x"}),
    [](const ::testing::TestParamInfo<Signalled>& info) { return info.param.name; });

}  // namespace
