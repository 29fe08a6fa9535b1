// The console of the process: what the console services and keyboard functions act on.
// There is one at a time. A program on a real terminal runs on the terminal console; the
// tests install an in-memory console of their own. Either way the program's writes to
// stdout land in the host's screen buffer whenever standard output is the console.
#pragma once

#include <cstdint>
#include <memory>

#include "posix/screen_buffer.h"
#include "posix/stream_route.h"
#include "posix/windows_types.h"

namespace platform {

class ConsoleHost {
public:
    ConsoleHost(int width, int height);
    virtual ~ConsoleHost();

    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;

    // The screen buffer, with everything the program has written to its routed streams
    // in it.
    ScreenBuffer& screen() {
        takeWritten();
        return m_screen;
    }
    const ScreenBuffer& screen() const {
        takeWritten();
        return m_screen;
    }

    // Whether standard output is this console. When it is not (redirected to a file or
    // a pipe) the console services refuse the output handle and text goes to the stream.
    virtual bool outputIsConsole() const = 0;

    // The keyboard: _kbhit and _getch.
    virtual int keyWaiting() = 0;
    virtual int readKey() = 0;

    // The system sleep.
    virtual void sleep(DWORD milliseconds) = 0;

    // Told of every GetStdHandle call.
    virtual void handleFetched(DWORD /*which*/) {}

    // Whether GetConsoleScreenBufferInfo answers; a console may refuse it.
    virtual bool answersBufferQueries() const { return true; }

protected:
    // Puts stdout (and stderr too when routeStderr) into the screen buffer until
    // unrouteStreams or destruction.
    void routeStreams(bool routeStderr);
    void unrouteStreams();
    // Brings what the program has written to the routed streams into the buffer (where the
    // route does not bring it there at once).
    void takeWritten() const;
    // Where standard output went before it was routed (-1 while it is not).
    int originalOutput() const { return m_route ? m_route->originalOutput() : -1; }

private:
    ScreenBuffer m_screen;
    std::unique_ptr<StreamRoute> m_route;
};

// Makes host the process's console; nullptr leaves the process without one.
void installConsole(ConsoleHost* host);
ConsoleHost* activeConsole();

}  // namespace platform
