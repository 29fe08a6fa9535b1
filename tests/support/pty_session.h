// One run of a program in a pseudo-terminal of its own: the benchmarks and the keyboard's
// end-to-end tests write keys to it, read everything it writes with the time each read
// came, group the reads into renders, and rebuild after every render the picture the
// terminal shows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminal.h"

namespace bench {

// Monotonic time in nanoseconds.
std::int64_t now();
// Sleeps until that monotonic time.
void sleepUntil(std::int64_t due);

constexpr std::int64_t kMs = 1000000;

// The terminal: size, type and character set of an ordinary UTF-8 terminal window.
constexpr int kColumns = 80;
constexpr int kRows = 24;
inline constexpr char kTerm[] = "xterm-256color";

// What the program wrote in one go. The game sends each render in one write; a large
// write may reach the reader in several reads, which a render takes together.
struct Render {
    std::int64_t start = 0;  // the read that brought the first byte
    std::int64_t end = 0;    // the read that brought the last byte
    std::string bytes;
    term::Screen after;  // what the terminal shows once the render is in
};

class PtySession {
public:
    struct Options {
        std::string program;
        // Its arguments after its name.
        std::vector<std::string> arguments;
        // The environment the program gets, as NAME=value; nothing else is passed on.
        std::vector<std::string> environment;
        int columns = kColumns;
        int rows = kRows;
        // Whether each render is kept (its bytes and picture); a long run in a large window
        // keeps only the count.
        bool keepRenders = true;
    };

    // A program in the terminal above: its type, a UTF-8 locale and the usual PATH, and
    // nothing else, in the environment.
    static Options inTerminal(const std::string& program);

    // Starts the program. Throws std::runtime_error when it cannot be started.
    explicit PtySession(const Options& options);
    // Kills the program if it is still running.
    ~PtySession();

    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return m_pid; }
    // When the child called exec.
    std::int64_t execTime() const { return m_execTime; }

    // Reads what the program writes until the deadline, or until done() answers true; it
    // is asked after every render that is complete. Answers whether done() did.
    bool pumpUntil(std::int64_t deadline, const std::function<bool()>& done = {});
    void pumpFor(std::int64_t nanoseconds) { pumpUntil(now() + nanoseconds); }
    // Waits for a render after the ones there are now that makes test() true; test gets
    // the render's index in renders(). Answers the index, or -1 after the timeout.
    long waitForRender(const std::function<bool(std::size_t)>& test, std::int64_t timeout);
    // Waits until the program has written nothing for the given time.
    void settle(std::int64_t quiet, std::int64_t timeout);

    void send(const std::string& keys);

    const std::vector<Render>& renders() const { return m_renders; }
    std::size_t renderCount() const { return m_renderCount; }
    const term::Screen& picture() const { return m_model.screen(); }
    // What the terminal in memory did not understand of the program's output.
    const std::vector<std::string>& notUnderstood() const { return m_model.faults(); }
    std::uint64_t bytesRead() const { return m_bytesRead; }
    std::int64_t lastReadTime() const { return m_lastRead; }

    // The user and system time the program has used so far, in nanoseconds.
    std::int64_t cpuTime() const;

    // Whether the program has closed the terminal (it ended).
    bool closed() const { return m_closed; }
    // Waits for the program to end, reading what it writes meanwhile. Answers false after
    // the timeout, with the program still running.
    bool waitForExit(std::int64_t timeout);
    int status() const { return m_status; }
    bool exited() const { return m_exited; }

private:
    void readAvailable(std::int64_t at);
    void closeRender();
    bool reap(bool block);

    pid_t m_pid = -1;
    int m_master = -1;
    std::int64_t m_execTime = 0;
    term::Terminal m_model;
    std::vector<Render> m_renders;
    bool m_keepRenders = true;
    std::size_t m_renderCount = 0;
    Render m_open;
    bool m_renderOpen = false;
    std::int64_t m_lastRead = 0;
    std::uint64_t m_bytesRead = 0;
    bool m_closed = false;
    bool m_exited = false;
    int m_status = 0;
};

}  // namespace bench
