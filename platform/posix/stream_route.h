// Puts the process's standard output (and its standard error with it, when asked) on a
// sink of our own for as long as the route lives. Every byte the program writes with
// putchar, printf, puts and the like reaches the sink, in the order written, before the
// console next looks at its screen buffer (drain()): so a character written after a cursor
// move lands where the cursor was moved, in the attribute in force at that moment.
//
// There are two ways, chosen at configure time (cmake/system.cmake):
// - the cookie way (fopencookie, funopen), where the C library lets a program make a
//   stream of its own and assign it to stdout: the stream is unbuffered, so every call
//   has reached the sink when it returns, and drain() has nothing to do;
// - the pipe way, where stdout can't be assigned (musl, OpenBSD, NetBSD): descriptors 1
//   and 2 are put on one pipe, stdout is made unbuffered, and drain() reads what the pipe
//   holds into the sink. The pipe holds at least 64 KiB (more where the system lets a pipe
//   grow); a program that writes more than that with no look at its console in between
//   loses the rest, rather than hanging on a pipe nobody reads while it writes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

namespace platform {

class StreamRoute {
public:
    using Sink = std::function<void(const char* data, std::size_t size)>;
    enum class Streams { Output, OutputAndError };

    StreamRoute(Streams streams, Sink sink);
#if defined(BLOCKFALL_STDIO_COOKIE)
    // The cookie way on a stream variable of the caller's (the tests route streams of
    // their own with it, and leave the process's alone).
    StreamRoute(std::FILE*& stream, Sink sink);
#endif
    ~StreamRoute();

    StreamRoute(const StreamRoute&) = delete;
    StreamRoute& operator=(const StreamRoute&) = delete;

    // Brings what has been written since the last call into the sink.
    void drain();

    // The descriptor standard output went to before the route, as a descriptor of the
    // route's own (close-on-exec) that stays open while the route lives: where the console
    // writes what is meant for the terminal or the file itself.
    int originalOutput() const {
        return m_originalOutput;
    }

    // Runs report with the standard streams as they were before every route now in place,
    // and puts the routes back after it: for what must reach the real output meanwhile
    // (the tests' reports).
    static void aroundRoutes(const std::function<void()>& report);

private:
    struct Routed;  // one stream put on the sink
#if defined(BLOCKFALL_STDIO_COOKIE)
    void take(std::FILE*& variable);
#else
    void take(std::FILE* stream, int fd);
#endif
    void putBack();
    void putOn();

    Sink m_sink;
    Routed* m_routed[2] = {nullptr, nullptr};
    int m_originalOutput = -1;
    // The pipe way: the pipe's two ends.
    int m_pipe[2] = {-1, -1};
};

}  // namespace platform
