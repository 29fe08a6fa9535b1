// The process's standard streams put on a sink of our own: by a stream of our own where
// the C library makes one (fopencookie, funopen), else through a pipe.
#include "posix/stream_route.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#if defined(BLOCKFALL_STDIO_LIBBSD)
#include <bsd/stdio.h>
#endif

namespace platform {

namespace {

// The routes in place, the latest last.
std::vector<StreamRoute*>& liveRoutes() {
    static std::vector<StreamRoute*> routes;
    return routes;
}

int ownCopy(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

#if defined(BLOCKFALL_STDIO_FOPENCOOKIE)
ssize_t writeToSink(void* cookie, const char* data, size_t size) {
    (*static_cast<StreamRoute::Sink*>(cookie))(data, size);
    return static_cast<ssize_t>(size);
}

std::FILE* openRouted(StreamRoute::Sink* sink) {
    cookie_io_functions_t io = {};
    io.write = writeToSink;
    return fopencookie(sink, "w", io);
}
#elif defined(BLOCKFALL_STDIO_FUNOPEN)
int writeToSink(void* cookie, const char* data, int size) {
    (*static_cast<StreamRoute::Sink*>(cookie))(data, static_cast<std::size_t>(size));
    return size;
}

std::FILE* openRouted(StreamRoute::Sink* sink) {
    return funopen(sink, nullptr, writeToSink, nullptr, nullptr);
}
#endif

}  // namespace

struct StreamRoute::Routed {
    // The cookie way: the variable reassigned, what it held, and the stream of our own.
    std::FILE** variable = nullptr;
    std::FILE* original = nullptr;
    std::FILE* routed = nullptr;
    // The pipe way: the descriptor put on the pipe, and a copy of what it was.
    std::FILE* stream = nullptr;
    int fd = -1;
    int saved = -1;
};

StreamRoute::StreamRoute(Streams streams, Sink sink) : m_sink(std::move(sink)) {
    m_originalOutput = ownCopy(STDOUT_FILENO);
#if defined(BLOCKFALL_STDIO_PIPE)
    if (pipe(m_pipe) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    for (int end : m_pipe) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        // Neither end ever waits: the console reads what there is, and a program that fills
        // the pipe between two looks loses the rest instead of hanging.
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    }
#if defined(BLOCKFALL_HAVE_F_SETPIPE_SZ)
    // Room for more between two looks, where the system lets a pipe grow (Linux: up to
    // its pipe-max-size, 1 MiB by default).
    fcntl(m_pipe[1], F_SETPIPE_SZ, 1 << 20);
#endif
    take(stdout, STDOUT_FILENO);
    if (streams == Streams::OutputAndError) {
        take(stderr, STDERR_FILENO);
    }
#else
    take(stdout);
    if (streams == Streams::OutputAndError) {
        take(stderr);
    }
#endif
    liveRoutes().push_back(this);
}

#if defined(BLOCKFALL_STDIO_COOKIE)
StreamRoute::StreamRoute(std::FILE*& stream, Sink sink) : m_sink(std::move(sink)) {
    take(stream);
    liveRoutes().push_back(this);
}
#endif

#if defined(BLOCKFALL_STDIO_COOKIE)
void StreamRoute::take(std::FILE*& variable) {
    auto routed = std::make_unique<Routed>();
    std::fflush(variable);
    routed->variable = &variable;
    routed->original = variable;
    routed->routed = openRouted(&m_sink);
    if (routed->routed == nullptr) {
        return;
    }
    std::setvbuf(routed->routed, nullptr, _IONBF, 0);
    variable = routed->routed;
    m_routed[m_routed[0] == nullptr ? 0 : 1] = routed.release();
}
#else
void StreamRoute::take(std::FILE* stream, int fd) {
    auto routed = std::make_unique<Routed>();
    std::fflush(stream);
    routed->stream = stream;
    routed->fd = fd;
    routed->saved = ownCopy(fd);
    if (m_pipe[1] < 0 || routed->saved < 0 || dup2(m_pipe[1], fd) < 0) {
        if (routed->saved >= 0) {
            close(routed->saved);
        }
        return;
    }
    // Each call goes to the pipe as it is made, in the order made.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    m_routed[m_routed[0] == nullptr ? 0 : 1] = routed.release();
}
#endif

StreamRoute::~StreamRoute() {
    std::vector<StreamRoute*>& routes = liveRoutes();
    routes.erase(std::remove(routes.begin(), routes.end(), this), routes.end());
    putBack();
    for (Routed*& routed : m_routed) {
        if (routed == nullptr) {
            continue;
        }
        if (routed->routed != nullptr) {
            std::fclose(routed->routed);
        }
        if (routed->saved >= 0) {
            close(routed->saved);
        }
        delete routed;
        routed = nullptr;
    }
    // What was written up to the moment the streams were put back.
    drain();
    for (int& end : m_pipe) {
        if (end >= 0) {
            close(end);
            end = -1;
        }
    }
    if (m_originalOutput >= 0) {
        close(m_originalOutput);
    }
}

void StreamRoute::drain() {
    if (m_pipe[0] < 0) {
        return;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(m_pipe[0], chunk, sizeof chunk);
        if (got > 0) {
            m_sink(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return;
        }
    }
}

void StreamRoute::putBack() {
    for (int i = 1; i >= 0; --i) {
        if (Routed* routed = m_routed[i]) {
            if (routed->variable != nullptr) {
                *routed->variable = routed->original;
            } else {
                std::fflush(routed->stream);
                dup2(routed->saved, routed->fd);
            }
        }
    }
}

void StreamRoute::putOn() {
    for (Routed* routed : m_routed) {
        if (routed != nullptr) {
            if (routed->variable != nullptr) {
                *routed->variable = routed->routed;
            } else {
                dup2(m_pipe[1], routed->fd);
            }
        }
    }
}

void StreamRoute::aroundRoutes(const std::function<void()>& report) {
    std::vector<StreamRoute*>& routes = liveRoutes();
    for (auto route = routes.rbegin(); route != routes.rend(); ++route) {
        (*route)->putBack();
    }
    report();
    std::fflush(stdout);
    std::fflush(stderr);
    for (StreamRoute* route : routes) {
        route->putOn();
    }
}

}  // namespace platform
