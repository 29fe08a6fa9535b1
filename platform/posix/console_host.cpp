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
    m_stdoutRoute = std::make_unique<StreamRoute>(stdout, sink);
    if (routeStderr) {
        m_stderrRoute = std::make_unique<StreamRoute>(stderr, sink);
    }
}

void ConsoleHost::unrouteStreams() {
    m_stderrRoute.reset();
    m_stdoutRoute.reset();
}

void installConsole(ConsoleHost* host) {
    g_active = host;
}

ConsoleHost* activeConsole() {
    return g_active;
}

}  // namespace platform
