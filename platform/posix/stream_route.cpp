// A C stream variable (stdout, stderr) put on a sink of our own, unbuffered.
#include "posix/stream_route.h"

#include <sys/types.h>

#include <cerrno>
#include <utility>

#if defined(BLOCKFALL_STDIO_LIBBSD)
#include <bsd/stdio.h>
#endif

namespace platform {

namespace {

#if defined(BLOCKFALL_HAVE_FOPENCOOKIE) && !defined(BLOCKFALL_STDIO_FUNOPEN)
ssize_t writeToSink(void* cookie, const char* data, size_t size) {
    (*static_cast<StreamRoute::Sink*>(cookie))(data, size);
    return static_cast<ssize_t>(size);
}

std::FILE* openRouted(StreamRoute::Sink* sink) {
    cookie_io_functions_t io = {};
    io.write = writeToSink;
    return fopencookie(sink, "w", io);
}
#else
int writeToSink(void* cookie, const char* data, int size) {
    (*static_cast<StreamRoute::Sink*>(cookie))(data, static_cast<std::size_t>(size));
    return size;
}

std::FILE* openRouted(StreamRoute::Sink* sink) {
    return funopen(sink, nullptr, writeToSink, nullptr, nullptr);
}
#endif

}  // namespace

StreamRoute::StreamRoute(std::FILE*& stream, Sink sink)
    : m_stream(stream), m_original(stream), m_sink(std::move(sink)) {
    std::fflush(m_original);
    m_routed = openRouted(&m_sink);
    if (m_routed != nullptr) {
        std::setvbuf(m_routed, nullptr, _IONBF, 0);
        m_stream = m_routed;
    }
}

StreamRoute::~StreamRoute() {
    if (m_routed != nullptr) {
        m_stream = m_original;
        std::fclose(m_routed);
    }
}

}  // namespace platform
