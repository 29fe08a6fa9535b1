// The process's one console, and the routing of its standard streams into the screen buffer.
#include "posix/console_host.h"

namespace platform {

namespace {
ConsoleHost* g_active = nullptr;
}

ConsoleHost::ConsoleHost(int width, int height) : m_screen(width, height) {}

ConsoleHost::~ConsoleHost() {
    unrouteStreams();
    if (g_active == this) {
        g_active = nullptr;
    }
}

void ConsoleHost::routeStreams(bool routeStderr) {
    auto sink = [this](const char* data, std::size_t size) { m_screen.write(data, size); };
    m_route = std::make_unique<StreamRoute>(
        routeStderr ? StreamRoute::Streams::OutputAndError : StreamRoute::Streams::Output, sink);
}

void ConsoleHost::unrouteStreams() {
    m_route.reset();
}

void ConsoleHost::takeWritten() const {
    if (m_route) {
        m_route->drain();
    }
}

void installConsole(ConsoleHost* host) {
    g_active = host;
}

ConsoleHost* activeConsole() {
    return g_active;
}

}  // namespace platform
