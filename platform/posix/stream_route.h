// Puts a C stream variable (stdout, stderr) on a sink of our own for as long as the
// route lives. The new stream is unbuffered, so every output call has reached the sink
// when it returns: a character written after a cursor move lands where the cursor was
// moved, in the attribute in force at that moment.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

namespace platform {

class StreamRoute {
public:
    using Sink = std::function<void(const char* data, std::size_t size)>;

    // stream is the variable itself (stdout or stderr), which is reassigned.
    StreamRoute(std::FILE*& stream, Sink sink);
    ~StreamRoute();

    StreamRoute(const StreamRoute&) = delete;
    StreamRoute& operator=(const StreamRoute&) = delete;

    // The stream that was in place before the route.
    std::FILE* original() const { return m_original; }

private:
    std::FILE*& m_stream;
    std::FILE* m_original;
    std::FILE* m_routed = nullptr;
    Sink m_sink;
};

}  // namespace platform
