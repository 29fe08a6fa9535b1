// A program played over mosh on this machine, as a player on another machine would play
// it: mosh-server runs the program on the loopback address, and mosh-client shows it in a
// TmuxSession of its own, where the test types and reads the screen.
//
//     e2e::MoshSession s({e2e::gamePath()});          // TERM=xterm-256color, 80 x 25
//     ASSERT_TRUE(s.client().waitFor("Current score is 0"));
//     s.client().sendKey("q");
//     ASSERT_TRUE(s.waitForServerExit());             // the server ends with the program
//
// The set-up. The server is Debian's mosh-server, started as `mosh-server new -i 127.0.0.1
// -p PORT -- env TERM=... PROGRAM...` without a terminal (no ssh: the test reads the
// `MOSH CONNECT PORT KEY` line itself). PORT is a UDP port that was free a moment before: the
// system picks it for a socket bound to port 0, which is closed again; should another
// program take it in between, the server cannot bind it, says so and exits, and the next
// free port is tried. The server detaches and starts the program only once the client
// connects. It changes directory, so the program is named by its absolute path. The client
// is `mosh-client 127.0.0.1 PORT` with MOSH_KEY in its environment, in tmux (LANG=C.UTF-8,
// tmux-256color outside), with:
//  - MOSH_NO_TERM_INIT=1: the client draws on tmux's own screen, not on the alternate one,
//    so the program's last picture is still there when the client has gone (with the
//    client's "[mosh is exiting.]" on the row below the cursor);
//  - MOSH_PREDICTION_DISPLAY=never: the client shows only what the program drew, never its
//    guess at what a key will show.
// The client shows the server's screen at its own pace (frames a few tens of milliseconds
// apart, later when the machine is busy): wait for what the screen should show, never for
// a time.
//
// Clean-up. When the program ends, the server sends its last picture, tells the client and
// ends; the client ends too. The destructor ends whatever is still running, whatever state
// the test left it in: the client (with its tmux server), then the server (SIGKILL) and the
// program (the hangup of its terminal, then SIGKILL), each only while it is still the one
// this session started. Should the test process itself be killed, the server still ends by
// itself a minute after it last heard from the client (MOSH_SERVER_NETWORK_TMOUT=60).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace e2e {

// Whether mosh-server and mosh-client are on the PATH (Debian's mosh; make test installs it).
bool haveMosh();

// A UDP port on 127.0.0.1 that nothing had bound when asked (the system's choice for a socket
// bound to port 0); 0 when no socket could be bound.
int freeUdpPort();

struct MoshOptions {
    // The program's TERM. mosh's own default is xterm; xterm-256color is what the client
    // asks for on a terminal with 256 colours.
    std::string term = "xterm-256color";
    // More of the program's environment, as "NAME=value".
    std::vector<std::string> env;
    // The client's window, and so the program's.
    int width = 80;
    int height = 25;
};

class MoshSession {
public:
    // Starts the server for argv (argv[0] an absolute path; no PATH look-up happens after the
    // server's change of directory) and the client. Throws std::runtime_error when the
    // server cannot be started.
    explicit MoshSession(std::vector<std::string> argv, MoshOptions options = {});
    ~MoshSession();
    MoshSession(const MoshSession&) = delete;
    MoshSession& operator=(const MoshSession&) = delete;

    // The client's terminal: keys in, screen out, and the client's own exit status.
    TmuxSession& client() { return *m_client; }

    // The port the server listens on, and its process id.
    int port() const { return m_port; }
    pid_t serverPid() const { return m_serverPid; }
    // The program's process id (the server's child, there once the client has connected);
    // waits for it to be known, -1 when it never was.
    pid_t programPid(Duration timeout = kDefaultTimeout);
    // What the server printed when it started (for failure messages).
    const std::string& serverOutput() const { return m_serverOutput; }

    // Waits until the server has ended. On timeout the failure shows the client's screen.
    ::testing::AssertionResult waitForServerExit(Duration timeout = kDefaultTimeout);

private:
    void cleanUp();

    int m_port = 0;
    pid_t m_serverPid = -1;
    unsigned long long m_serverStart = 0;  // the processes' start times, to tell them from
    pid_t m_programPid = -1;               // later ones with the same numbers
    unsigned long long m_programStart = 0;
    std::string m_serverOutput;
    std::unique_ptr<TmuxSession> m_client;
};

}  // namespace e2e
