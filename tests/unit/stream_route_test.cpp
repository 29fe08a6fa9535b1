// The route that puts a C stream (stdout, stderr) into the console's screen buffer. The game
// draws with putchar, printf and puts and never flushes, so every call must have reached the
// sink, byte for byte, when it returns; and when the route ends, the stream is the one it
// was before. The same tests hold whichever way the C library lets us make the stream
// (fopencookie, or funopen with -DBLOCKFALL_STDIO=funopen).
#include "posix/stream_route.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using platform::StreamRoute;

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

// A stream of our own to route, so these tests leave the process's stdout alone: a memory
// stream that keeps what was written to it before and after the route.
class MemoryStream {
public:
    MemoryStream() : m_own(open_memstream(&m_data, &m_size)), m_stream(m_own) {}
    ~MemoryStream() {
        std::fclose(m_own);
        std::free(m_data);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // The variable a route reassigns; the stream it held when it was made.
    std::FILE*& variable() { return m_stream; }
    std::FILE* stream() const { return m_own; }
    std::string contents() {
        std::fflush(m_own);
        return written();
    }
    // What has gone out of the stream's buffer so far, without flushing it.
    std::string written() const { return m_data ? std::string(m_data, m_size) : std::string(); }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_own;
    std::FILE* m_stream;
};

}  // namespace

TEST(StreamRoute, EveryCallHasReachedTheSinkWhenItReturns) {
    MemoryStream memory;
    std::FILE*& stream = memory.variable();
    Received received;
    StreamRoute route(stream, received.sink());

    ASSERT_NE(stream, memory.stream());
    EXPECT_EQ(std::fputc('a', stream), 'a');
    EXPECT_EQ(received.bytes, "a");
    EXPECT_GE(std::fprintf(stream, "%d:%s", 12, "bc"), 0);
    EXPECT_EQ(received.bytes, "a12:bc");
    EXPECT_GE(std::fputs("de", stream), 0);
    EXPECT_EQ(received.bytes, "a12:bcde");
    EXPECT_EQ(std::fwrite("\n", 1, 1, stream), 1u);
    EXPECT_EQ(received.bytes, "a12:bcde\n");
    EXPECT_FALSE(std::ferror(stream));
}

TEST(StreamRoute, BytesArriveExactlyAsWrittenNulAndHighBytesIncluded) {
    MemoryStream memory;
    std::FILE*& stream = memory.variable();
    Received received;
    StreamRoute route(stream, received.sink());

    EXPECT_EQ(std::fputc(0, stream), 0);
    EXPECT_EQ(std::fputc(0xA1, stream), 0xA1);  // a Big5 lead byte, as the panel writes it
    EXPECT_EQ(std::fputc(0xF6, stream), 0xF6);
    EXPECT_EQ(std::fputc('\r', stream), '\r');
    EXPECT_EQ(received.bytes, std::string("\0\xA1\xF6\r", 4));
    EXPECT_FALSE(std::ferror(stream));
}

TEST(StreamRoute, ALargeWriteArrivesWholeAndInOrder) {
    MemoryStream memory;
    std::FILE*& stream = memory.variable();
    Received received;
    StreamRoute route(stream, received.sink());

    // Larger than any stdio buffer, in a pattern that shows a lost, repeated or moved chunk.
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) {
        text += std::to_string(i) + ' ';
    }
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), stream), text.size());
    EXPECT_EQ(received.bytes.size(), text.size());
    EXPECT_TRUE(received.bytes == text);
    EXPECT_FALSE(std::ferror(stream));
}

TEST(StreamRoute, WhatWasWaitingInTheStreamBeforeTheRouteGoesOutFirst) {
    MemoryStream memory;
    std::FILE*& stream = memory.variable();
    std::fputs("before", stream);  // still in the memory stream's buffer
    Received received;
    {
        ASSERT_EQ(memory.written(), "");
        StreamRoute route(stream, received.sink());
        EXPECT_EQ(memory.written(), "before");
        EXPECT_EQ(route.original(), memory.stream());
        std::fputs("during", stream);
    }
    EXPECT_EQ(memory.contents(), "before");
    EXPECT_EQ(received.bytes, "during");
}

TEST(StreamRoute, WhenTheRouteEndsTheStreamIsTheOriginalAndTheSinkHearsNoMore) {
    MemoryStream memory;
    std::FILE*& stream = memory.variable();
    Received received;
    {
        StreamRoute route(stream, received.sink());
        std::fputs("in", stream);
    }
    const int callsWhileRouted = received.calls;
    EXPECT_EQ(stream, memory.stream());
    std::fputs("after", stream);
    EXPECT_EQ(memory.contents(), "after");
    EXPECT_EQ(received.bytes, "in");
    EXPECT_EQ(received.calls, callsWhileRouted);  // closing the route wrote nothing more
}

TEST(StreamRoute, ARouteCanBeMadeAgainOnceTheLastOneEnded) {
    MemoryStream memory;
    std::FILE*& stream = memory.variable();
    for (int round = 0; round < 3; ++round) {
        Received received;
        StreamRoute route(stream, received.sink());
        std::fprintf(stream, "round %d", round);
        EXPECT_EQ(received.bytes, "round " + std::to_string(round));
    }
    EXPECT_EQ(memory.contents(), "");
}

TEST(StreamRoute, StdoutAndStderrRoutedTogetherArriveInTheOrderWritten) {
    std::fflush(stdout);
    Received received;
    {
        StreamRoute out(stdout, received.sink());
        StreamRoute err(stderr, received.sink());
        std::putchar('a');
        std::fputs("b", stderr);
        std::printf("%c", 'c');
        std::fprintf(stderr, "%s", "d");
        std::puts("e");
    }
    EXPECT_EQ(received.bytes, "abcde\n");
}
