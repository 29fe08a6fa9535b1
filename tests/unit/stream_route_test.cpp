// The route that puts the process's standard output (and its standard error with it) into
// the console's screen buffer. The game draws with putchar, printf and puts and never
// flushes, so every byte must have reached the sink, in order, by the console's next look
// (drain()): at once on the cookie way (fopencookie or funopen), at the look on the pipe way
// (where stdout can't be assigned, as on musl). When the route ends, the streams are the
// ones they were before. The same tests hold whichever way the build routes.
#include "posix/stream_route.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using platform::StreamRoute;
using Streams = platform::StreamRoute::Streams;

namespace {

// What reached the sink, and in how many calls.
struct Received {
    std::string bytes;
    int calls = 0;

    StreamRoute::Sink sink() {
        return [this](const char* data, std::size_t size) {
            bytes.append(data, size);
            ++calls;
        };
    }
};

// The process's descriptors 1 and 2 on a pipe of the test's own while it lives, so that
// what goes to the real streams can be read back (and is not printed among the tests'
// reports). Read with text() once it has ended.
class Captured {
public:
    Captured() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (pipe(m_pipe) != 0) {
            std::abort();
        }
        fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
        m_saved[0] = dup(STDOUT_FILENO);
        m_saved[1] = dup(STDERR_FILENO);
        dup2(m_pipe[1], STDOUT_FILENO);
        dup2(m_pipe[1], STDERR_FILENO);
    }
    ~Captured() { end(); }

    void end() {
        if (m_saved[0] < 0) {
            return;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_saved[0], STDOUT_FILENO);
        dup2(m_saved[1], STDERR_FILENO);
        close(m_saved[0]);
        close(m_saved[1]);
        close(m_pipe[1]);
        m_saved[0] = m_saved[1] = -1;
        char chunk[4096];
        ssize_t got;
        while ((got = read(m_pipe[0], chunk, sizeof chunk)) > 0) {
            m_text.append(chunk, std::size_t(got));
        }
        close(m_pipe[0]);
    }
    const std::string& text() {
        end();
        return m_text;
    }

private:
    int m_pipe[2] = {-1, -1};
    int m_saved[2] = {-1, -1};
    std::string m_text;
};

// Which file a descriptor is open on.
ino_t fileOf(int fd) {
    struct stat st = {};
    fstat(fd, &st);
    return st.st_ino;
}

}  // namespace

TEST(StreamRoute, EveryCallHasReachedTheSinkByTheNextLook) {
    Received received;
    Captured captured;
    {
        StreamRoute route(Streams::Output, received.sink());
        std::fputc('a', stdout);
        route.drain();
        EXPECT_EQ(received.bytes, "a");
        std::printf("%d:%s", 12, "bc");
        route.drain();
        EXPECT_EQ(received.bytes, "a12:bc");
        std::fputs("de", stdout);
        route.drain();
        EXPECT_EQ(received.bytes, "a12:bcde");
        std::puts("");
        route.drain();
        EXPECT_EQ(received.bytes, "a12:bcde\n");
        EXPECT_FALSE(std::ferror(stdout));
    }
    EXPECT_EQ(captured.text(), "");
}

TEST(StreamRoute, BytesArriveExactlyAsWrittenNulAndHighBytesIncluded) {
    Received received;
    {
        StreamRoute route(Streams::Output, received.sink());
        std::putchar(0);
        std::putchar(0xA1);  // a Big5 lead byte, as the panel writes it
        std::putchar(0xF6);
        std::putchar('\r');
        route.drain();
    }
    EXPECT_EQ(received.bytes, std::string("\0\xA1\xF6\r", 4));
}

TEST(StreamRoute, ALargeWriteArrivesWholeAndInOrderWhenLookedAtAsItGoes) {
    // Larger than any stdio buffer, in a pattern that shows a lost, repeated or moved chunk,
    // written in pieces of 16 KiB with a look after each (as the console looks at least
    // once a pass).
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) {
        text += std::to_string(i) + ' ';
    }
    Received received;
    {
        StreamRoute route(Streams::Output, received.sink());
        for (std::size_t at = 0; at < text.size(); at += 16384) {
            const std::size_t size = std::min<std::size_t>(16384, text.size() - at);
            EXPECT_EQ(std::fwrite(text.data() + at, 1, size, stdout), size);
            route.drain();
        }
    }
    EXPECT_EQ(received.bytes.size(), text.size());
    EXPECT_TRUE(received.bytes == text);
}

TEST(StreamRoute, StdoutAndStderrRoutedTogetherArriveInTheOrderWritten) {
    Received received;
    {
        StreamRoute route(Streams::OutputAndError, received.sink());
        std::putchar('a');
        std::fputs("b", stderr);
        std::printf("%c", 'c');
        std::fprintf(stderr, "%s", "d");
        std::puts("e");
        route.drain();
    }
    EXPECT_EQ(received.bytes, "abcde\n");
}

// What was written and not yet looked at when the route ends still reaches the sink; after
// it, the streams write where they wrote before, and the sink hears no more.
TEST(StreamRoute, WhenTheRouteEndsTheStreamsAreTheOriginalsAndTheSinkHearsNoMore) {
    Received received;
    Captured captured;
    const ino_t output = fileOf(STDOUT_FILENO);
    const ino_t error = fileOf(STDERR_FILENO);
    int callsWhileRouted = 0;
    {
        StreamRoute route(Streams::OutputAndError, received.sink());
        EXPECT_EQ(fileOf(route.originalOutput()), output);
        std::fputs("in", stdout);
        std::fputs("side", stderr);
    }
    callsWhileRouted = received.calls;
    EXPECT_EQ(fileOf(STDOUT_FILENO), output);
    EXPECT_EQ(fileOf(STDERR_FILENO), error);
    std::fputs("after", stdout);
    std::fflush(stdout);
    std::fputs("!", stderr);
    EXPECT_EQ(captured.text(), "after!");
    EXPECT_EQ(received.bytes, "inside");
    EXPECT_EQ(received.calls, callsWhileRouted);
}

TEST(StreamRoute, ARouteCanBeMadeAgainOnceTheLastOneEnded) {
    Captured captured;
    for (int round = 0; round < 3; ++round) {
        Received received;
        {
            StreamRoute route(Streams::Output, received.sink());
            std::printf("round %d", round);
            route.drain();
        }
        EXPECT_EQ(received.bytes, "round " + std::to_string(round));
    }
    EXPECT_EQ(captured.text(), "");
}

// The tests' reports go out around the routes in place: to the real streams, and not into
// the sink; the routes are back in place afterwards.
TEST(StreamRoute, AReportAroundTheRoutesReachesTheRealStreamsAndTheRoutesComeBack) {
    Received received;
    Captured captured;
    {
        StreamRoute route(Streams::OutputAndError, received.sink());
        std::fputs("game ", stdout);
        StreamRoute::aroundRoutes([] {
            std::fputs("report", stdout);
            std::fflush(stdout);
            std::fputs(" and error", stderr);
        });
        std::fputs("again", stdout);
        route.drain();
    }
    EXPECT_EQ(captured.text(), "report and error");
    EXPECT_EQ(received.bytes, "game again");
}

#if defined(BLOCKFALL_STDIO_PIPE)
// More than the pipe holds with no look in between: the program goes on (it does not hang
// on a pipe nobody reads while it writes), what the pipe held arrives in order, and the
// stream writes again after the next look.
TEST(StreamRoute, MoreThanThePipeHoldsBetweenTwoLooksLosesTheRestButNeverHangs) {
    const std::string text(8 << 20, 'x');
    Received received;
    {
        StreamRoute route(Streams::Output, received.sink());
        std::fwrite(text.data(), 1, text.size(), stdout);
        route.drain();
        const std::size_t held = received.bytes.size();
        EXPECT_GE(held, 65536u);
        EXPECT_LT(held, text.size());
        EXPECT_EQ(received.bytes, std::string(held, 'x'));
        std::clearerr(stdout);
        std::fputs("next", stdout);
        route.drain();
        EXPECT_EQ(received.bytes.substr(held), "next");
    }
}
#else
// The cookie way on a stream of the tests' own: what was waiting in the stream's buffer
// before the route goes to where the stream wrote, first, and every call reaches the sink
// before it returns.
TEST(StreamRoute, OnAStreamOfItsOwnWhatWasWaitingGoesOutFirstAndEveryCallArrivesAtOnce) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&data, &size);
    std::FILE* stream = memory;
    std::fputs("before", stream);  // still in the memory stream's buffer
    Received received;
    {
        StreamRoute route(stream, received.sink());
        EXPECT_EQ(std::string(data, size), "before");
        EXPECT_NE(stream, memory);
        std::fputc('a', stream);
        EXPECT_EQ(received.bytes, "a");
        std::fprintf(stream, "%d", 12);
        EXPECT_EQ(received.bytes, "a12");
    }
    EXPECT_EQ(stream, memory);
    std::fputs("after", stream);
    std::fflush(stream);
    EXPECT_EQ(std::string(data, size), "beforeafter");
    EXPECT_EQ(received.bytes, "a12");
    std::fclose(memory);
    std::free(data);
}
#endif
