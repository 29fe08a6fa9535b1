// The terminal's descriptor as a source of keys, on each kind of descriptor a keyboard can
// be: what a read finds, and what ends a wait. The waits' fallbacks where a system refuses
// the calls are in refused_waits_test.cpp.
#include "posix/descriptor_key_source.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "pipe.h"
#include "posix/clock.h"
#include "pty_pair.h"

namespace {

using platform::DescriptorKeySource;
using platform::KeySource;
using platform::kNsPerMs;
using ReadResult = KeySource::ReadResult;
using WaitResult = KeySource::WaitResult;
using testsupport::Pipe;
using testsupport::PtyPair;

// The descriptor's waits, on each kind of descriptor a keyboard can be: those epoll
// watches (a pipe, a pseudo-terminal) and one it can't (a file, waited for by select).
struct Kind {
    const char* name;
    bool epoll;  // where the system has epoll
};

void PrintTo(const Kind& c, std::ostream* out) {
    *out << c.name;
}

class DescriptorWait : public ::testing::TestWithParam<Kind> {};

TEST_P(DescriptorWait, EndsForABytePipeOrHangUpAndOtherwiseAtItsTime) {
    // Non-blocking, as the handlers' own is: a wait empties it.
    Pipe wake;
    fcntl(wake.readEnd(), F_SETFL, fcntl(wake.readEnd(), F_GETFL) | O_NONBLOCK);
    // The keyboard, and how to type on it and hang it up; a file has neither.
    const std::string kind = GetParam().name;
    std::optional<Pipe> pipe;
    std::optional<PtyPair> pty;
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
        auto soon = [&] { return source.nowNs() + 2 * kNsPerMs; };
        if (!type) {
            // A file always has something to say: its end.
            EXPECT_EQ(source.wait(soon(), true), WaitResult::Byte);
        } else {
            EXPECT_EQ(source.wait(soon(), true), WaitResult::Time);
            type("k");
            EXPECT_EQ(source.wait(KeySource::kNoDeadline, true), WaitResult::Byte);
            // A wait for the time alone doesn't see the keyboard.
            const std::int64_t until = soon();
            EXPECT_EQ(source.wait(until, false), WaitResult::Time);
            EXPECT_GE(source.nowNs(), until);
        }
        // The wake-up pipe ends any wait and is emptied by it.
        wake.send("!!");
        EXPECT_EQ(source.wait(KeySource::kNoDeadline, false), WaitResult::Interrupted);
        EXPECT_EQ(wake.unread(), 0);
        if (hangUp) {
            // The other end gone: the wait ends, and the read tells.
            unsigned char bytes[8];
            std::size_t got = 0;
            ASSERT_EQ(source.read(bytes, sizeof bytes, got), ReadResult::Bytes);
            hangUp();
            EXPECT_EQ(source.wait(KeySource::kNoDeadline, true), WaitResult::Byte);
            EXPECT_EQ(source.read(bytes, sizeof bytes, got), ReadResult::Gone);
        }
    }
    if (kind == "file") {
        close(keyboard);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DescriptorWait,
                         ::testing::Values(Kind{"pipe", true}, Kind{"pty", true},
                                           Kind{"file", false}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
