// The game, or another program (the bench's loops, a shell that starts the game), in a
// pseudo-terminal whose other side only we hold: keys written into it arrive at the moment
// they are written; what the program writes is read only when asked for, with the time
// each read came, grouped into renders, and rebuilt after every render into the picture a
// terminal shows. Between the calls that read, nobody reads: the terminal fills up as a
// terminal whose reader has stalled does. The benchmarks and the end-to-end tests that
// need exact timing, a terminal as an earlier program left it, or a stalled reader drive
// the game with it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminal.h"

namespace pty {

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

class GameInPty {
public:
    struct Options {
        // The program and its arguments.
        std::vector<std::string> command;
        // The environment the program gets, as NAME=value; nothing else is passed on. By
        // default the terminal's type, a UTF-8 locale and the usual PATH.
        std::vector<std::string> environment = {std::string("TERM=") + kTerm, "LANG=C.UTF-8",
                                                "PATH=/usr/local/bin:/usr/bin:/bin"};
        // The window.
        int columns = kColumns;
        int rows = kRows;
        // Whether each render is kept (its bytes and picture); a long run in a large window
        // keeps only the count.
        bool keepRenders = true;
        // The seed: the calendar second the game's generator is seeded from, fixed by the
        // preload library (tools/fixed_time_preload.cpp); none, the real time.
        std::string seedTime;
        std::string preload;
        // The terminal as the program finds it: its file description left non-blocking, as
        // an earlier program may leave it; not its controlling terminal (a session leader
        // whose descriptors are on the terminal: setsid without TIOCSCTTY), so that the
        // terminal signals nobody; these local modes on, and these off.
        bool leftNonBlocking = false;
        bool controlling = true;
        tcflag_t localOn = 0;
        tcflag_t localOff = 0;
    };

    // The game at that path, in the terminal above.
    static Options game(const std::string& path);

    // Starts the program. Throws std::runtime_error when it cannot be started.
    explicit GameInPty(const Options& options);
    // Kills the program if it is still running.
    ~GameInPty();

    GameInPty(const GameInPty&) = delete;
    GameInPty& operator=(const GameInPty&) = delete;

    pid_t pid() const { return m_pid; }
    // When the child called exec.
    std::int64_t execTime() const { return m_execTime; }

    // --- reading ---

    // Reads what the program writes until the deadline, or until done() answers true; it
    // is asked after every render that is complete. Answers whether done() did.
    bool pumpUntil(std::int64_t deadline, const std::function<bool()>& done = {});
    void pumpFor(std::int64_t nanoseconds) { pumpUntil(now() + nanoseconds); }
    // Waits for a render after the ones there are now that makes test() true; test gets
    // the render's index in renders(). Answers the index, or -1 after the timeout.
    long waitForRender(const std::function<bool(std::size_t)>& test, std::int64_t timeout);
    // The same for a render whose picture makes test() true.
    long waitForPicture(const std::function<bool(const term::Screen&)>& test, std::int64_t timeout);
    // Waits until the terminal shows a picture that makes test() true, the one there is or
    // a later one, whether or not renders are kept; answers whether it did.
    bool waitUntilShown(const std::function<bool(const term::Screen&)>& test, std::int64_t timeout);
    // Waits until the program has written nothing for the given time.
    void settle(std::int64_t quiet, std::int64_t timeout);

    const std::vector<Render>& renders() const { return m_renders; }
    std::size_t renderCount() const { return m_renderCount; }
    const term::Screen& picture() const { return m_model.screen(); }
    // What the terminal in memory did not understand of the program's output.
    const std::vector<std::string>& notUnderstood() const { return m_model.faults(); }
    std::uint64_t bytesRead() const { return m_bytesRead; }
    std::int64_t lastReadTime() const { return m_lastRead; }
    // Bytes the program wrote that nobody has read yet.
    int waitingToBeRead() const;

    // --- writing ---

    // Writes bytes, waiting for room while the terminal's input is full and reading
    // nothing meanwhile (a stalled reader, or a bench that must not read out of turn).
    void send(const std::string& bytes);
    // The same as a terminal window types: what the program writes meanwhile is read.
    void type(const std::string& bytes);
    // Reads nothing from now on and asks the game for its whole picture (Ctrl-L) again and
    // again, a pass apart, until far more than the terminal holds has been asked for; then
    // waits well over the game's one wait for a terminal that takes nothing.
    void stallWithTheTerminalFull();

    // --- the window and the modes ---

    // The window changes size, as a terminal window's does.
    void resize(int columns, int rows);
    // The terminal's modes as the program found them, and now.
    const termios& foundModes() const { return m_found; }
    termios modesNow() const;
    bool modesAsFound() const;

    // --- the program ---

    // The user and system time the program has used so far, in nanoseconds.
    std::int64_t cpuTime() const;
    // The peak resident size of the program's own image since its exec (its VmHWM), in KiB,
    // the most seen by notePeak() so far, which looks while the program runs (what wait4
    // reports counts besides the pages of ours that fork copied before the exec).
    void notePeak();
    long peakKiB() const { return m_peakKiB; }
    // Whether the program has closed the terminal (it ended).
    bool closed() const { return m_closed; }
    // Waits for the program to end, reading what it writes meanwhile. Answers false after
    // the timeout, with the program still running.
    bool waitForExit(std::int64_t timeout);
    // The same, reading nothing.
    bool waitForExitWithoutReading(std::int64_t timeout);
    int status() const { return m_status; }
    bool exited() const { return m_exited; }
    // The signal that ended it; 0 when it exited.
    int endedBySignal() const;

    // --- the game's steps, each shown before the next ---

    // Waits for the first complete picture (layout::startShown).
    bool awaitStart(std::int64_t timeout);
    // The speed changed one key at a time to the one given.
    bool setSpeed(int speed, std::int64_t timeout);
    // Keys sent, then a new render whose picture makes shown() true.
    bool key(const std::string& bytes, const std::function<bool(const term::Screen&)>& shown,
             std::int64_t timeout);

private:
    // Writes bytes; while the terminal's input is full, waits for room, reading what the
    // program writes meanwhile or not.
    void writeAll(const std::string& bytes, bool readWhileFull);
    void readAvailable(std::int64_t at);
    void closeRender();
    bool reap(bool block);

    pid_t m_pid = -1;
    int m_master = -1;
    std::int64_t m_execTime = 0;
    termios m_found = {};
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
    long m_peakKiB = 0;
};

}  // namespace pty
