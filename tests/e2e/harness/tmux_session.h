// The end-to-end harness: a program in a real terminal, with a test at the keyboard and
// looking at the screen.
//
// A TmuxSession starts a program in a private tmux server of its own (its own socket in a
// fresh temporary directory, no configuration file), in a detached session of a fixed size
// (80 x 25 unless told otherwise), with LANG=C.UTF-8, TERM=tmux-256color (so programs
// see the 16 colours tmux shows; tmux 3.3a's own default, screen, has 8), no status line,
// and escape-time 0 in force before the program starts. Nothing is shared between sessions, so
// tests can run in parallel. The destructor kills the server and everything still running in the
// pane and removes the temporary files, whatever state the test left it in.
//
//     #include "tmux_session.h"
//
//     TEST(Game, ShowsGameOver) {
//         e2e::TmuxSession s({e2e::gamePath()});
//         ASSERT_TRUE(s.waitFor("Score"));                 // polls; on timeout the failure
//                                                          // message shows the screen
//         s.sendKeys({"Left", "Left", "Space"});           // one burst
//         term::Screen screen = s.capture();
//         EXPECT_EQ(screen.at(10, 4).fg, term::Colour::palette(10));
//         s.sendKey("C-c");
//         ASSERT_TRUE(s.waitForExit());
//         EXPECT_EQ(s.exitSignal(), SIGINT);
//         EXPECT_TRUE(s.handedBack());                    // modes, cursor, colours
//     }
//
// How the program runs. The pane runs a small sh script of the harness's (the wrapper)
// that stands in for an interactive shell. With job control on, it starts a job (a
// subshell in a process group of its own, the terminal's foreground group) that records
// `stty -g` of the pane's terminal, runs the program, and when the program has ended
// records `stty -g` again and the exit status. The wrapper then leaves the screen exactly
// as the program left it, so the last picture can be captured, and holds the pane open.
// Only when the test asks (printShellMarker) does it print the text kShellMarker at the
// cursor, the way a shell prints its prompt after a program, so a test can see in what
// colours the shell's next output would come out.
//
// Signals, as from a shell: keys such as C-c, C-\ and C-z signal the program's job; the
// recording subshell in it catches them and keeps waiting (the program gets them in their
// default disposition). A program stopped by C-z stays stopped, and the terminal stays
// with it, until the test sends signal(SIGCONT). When the terminal goes away (killServer)
// the wrapper dies of the hangup and the kernel sends the program SIGHUP, as when a
// terminal window is closed under a shell. signal() sends to the program alone.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "terminal.h"

namespace e2e {

using Duration = std::chrono::milliseconds;

// Generous: a loaded machine running the tests in parallel must never make them fail.
constexpr Duration kDefaultTimeout{10000};
// How often the waits look again.
constexpr Duration kPollInterval{20};

// Paths of the programs under test. The game is the build's, or the one BLOCKFALL_GAME
// names (make cross runs the tests on the static build's game that way).
std::string gamePath();                            // build/blockfall
std::string programPath(const std::string& name);  // build/tests/programs/<name>
// Whether the game under test is linked statically: no library can be preloaded into it,
// and its C library is not the tests'.
bool gameIsStatic();

// The game under test with its generator dealing `types` first (0 a bar, 1 a square, ...):
// its calendar time fixed, by the preload library where it is linked dynamically, else by
// fixed_time_exec; the second found with the generator of the game's own C library (the
// dealing program BLOCKFALL_GAME_DEALING names, built with it; else the tests' own).
struct DealtGame {
    std::vector<std::string> command;  // what starts the game
    std::vector<std::string> env;      // NAME=value, for the game's environment
};
DealtGame gameDealing(std::initializer_list<int> types);

// `text` as one word for sh: in single quotes, with any single quote spelled '\''.
std::string shellQuote(const std::string& text);

// The tmux on the PATH, as 100 x major + minor ("tmux 3.1c" is 301, "tmux next-3.4" 304); 0
// when it can't be told. Some of what the tests use came with a version (extended keys and
// the capture of bright backgrounds with 3.2).
int tmuxVersion();

// Polls `done` every kPollInterval until it is true (true) or the time is up (false).
bool waitUntil(const std::function<bool()>& done, Duration timeout = kDefaultTimeout);

// The state letter ps shows for a process (R, S, T, Z, ...), or 0 when there is none.
char processState(pid_t pid);

// Whether a process exists and has not ended (a zombie counts as ended).
bool processAlive(pid_t pid);

// What a program did when it ran with no terminal at all.
struct DetachedRun {
    int status = -1;        // as the shell's $?: the exit code, or 128 + the signal
    bool timedOut = false;  // it was still running at the timeout and was killed
    std::string out;        // its standard output
    std::string err;        // its standard error
};

// Runs a program in a session of its own, so that it has no controlling terminal
// (/dev/tty cannot be opened), with standard input from /dev/null, standard output and
// error collected, and LANG=C.UTF-8 (the LC_* variables removed), as `setsid prog
// </dev/null` would. A program still running at the timeout is killed with its process
// group.
DetachedRun runWithoutTerminal(const std::vector<std::string>& argv,
                               Duration timeout = kDefaultTimeout);

struct SessionOptions {
    int width = 80;
    int height = 25;
    // LANG in the program's environment. The LC_* variables and LANGUAGE are removed, so
    // LANG alone decides the locale unless `env` sets one of them again.
    std::string lang = "C.UTF-8";
    // More of the program's environment, as "NAME=value", set after LANG.
    std::vector<std::string> env;
    // Variables to remove from the program's environment (e.g. "TERM"). TERM=... in `env`
    // names another terminal type for the program (tmux itself stays what it is).
    std::vector<std::string> unsetEnv;
    // The program's standard output (error) goes to a file in the session's directory,
    // read back with stdoutText() (stderrText()); standard input and the other stream
    // stay the terminal.
    bool stdoutToFile = false;
    bool stderrToFile = false;
};

class TmuxSession {
public:
    // Starts argv[0] (looked up in PATH when it has no slash) with the arguments argv[1..]
    // exactly as given. For a shell snippet use {"sh", "-c", "..."}; start the snippet's
    // program with `exec` so that pid() and the exit status are that program's.
    // Throws std::runtime_error when tmux cannot be started.
    explicit TmuxSession(std::vector<std::string> argv, SessionOptions options = {});
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // --- keyboard ---------------------------------------------------------------------
    // Keys by tmux's names: "Left", "Up", "Escape", "Enter", "Space", "BSpace", "Home",
    // "F1", "C-c", "C-z", "M-x", or single characters such as "a". All the keys of one
    // call go in a single send-keys, so the program sees them as one burst. Keys reach the
    // program in the order sent, also across calls. Wait for the program's first picture
    // before typing: until it has set up the terminal, the terminal's own line editing
    // and echo would see the keys first.
    void sendKeys(const std::vector<std::string>& keys);
    void sendKey(const std::string& key) { sendKeys({key}); }
    // Text typed literally, character by character, as if typed (send-keys -l): "[" is
    // the key [, not a key name.
    void sendText(const std::string& text);

    // --- screen -----------------------------------------------------------------------
    // The pane as it is now, with the cursor. Throws std::runtime_error when the server
    // is gone.
    term::Screen capture();
    // The screen the last capture (or wait) saw.
    const term::Screen& lastScreen() const { return m_lastScreen; }

    // Polls the screen until `text` stands in one of its rows. On timeout the result is a
    // failure whose message shows the screen it saw last. Use with ASSERT_TRUE/EXPECT_TRUE,
    // or as a bool.
    ::testing::AssertionResult waitFor(const std::string& text, Duration timeout = kDefaultTimeout);
    // The same for any condition on the screen; `what` names it in the failure message.
    ::testing::AssertionResult waitFor(const std::function<bool(const term::Screen&)>& condition,
                                       const std::string& what, Duration timeout = kDefaultTimeout);

    // --- the program --------------------------------------------------------------------
    // The program's process id (waits for it to be known); -1 when it never was.
    pid_t pid(Duration timeout = kDefaultTimeout);
    // Sends a signal to the program alone (not to the wrapper). False when that failed.
    bool signal(int sig);
    // Whether the program is stopped (e.g. by C-z or SIGSTOP) right now.
    bool isStopped();

    // Waits until the program has ended and its exit status is recorded. On timeout the
    // failure message shows the last screen.
    ::testing::AssertionResult waitForExit(Duration timeout = kDefaultTimeout);
    bool hasExited() const;
    // The exit status as the shell reports it in $?: the program's exit code 0-255, or
    // 128 + n when signal n ended it. Empty while the program runs.
    std::optional<int> exitStatus() const;
    // n when a signal n ended the program (a status above 128), else empty. A program that
    // exits with code 129-159 itself reads the same; no program of ours does.
    std::optional<int> exitSignal() const;
    // The exit code when the program exited by itself (status up to 128), else empty.
    std::optional<int> exitCode() const;

    // `stty -g` of the pane's terminal just before the program started and just after it
    // ended, as the wrapper recorded them; empty when not recorded (yet), or when stty
    // failed (the terminal had gone).
    std::optional<std::string> sttyBefore() const;
    std::optional<std::string> sttyAfter() const;
    // `stty -g` of the pane's terminal now, read from outside (works while the program runs
    // or is stopped); empty when the terminal is gone.
    std::optional<std::string> sttyNow() const;

    // What the program wrote to the files of SessionOptions::stdoutToFile / stderrToFile.
    std::string stdoutText() const;
    std::string stderrText() const;

    // --- the shell after the program ------------------------------------------------------
    // The text the wrapper prints at the cursor once the program has ended and the test
    // asks for it: what a shell's prompt would be.
    static constexpr const char* kShellMarker = "<shell>";
    // Waits for the program to end, has the wrapper print kShellMarker, and waits until it
    // is on the screen.
    ::testing::AssertionResult printShellMarker(Duration timeout = kDefaultTimeout);
    // printShellMarker, then checks that every cell of the marker is plain: default
    // colours, no attributes. The failure message shows the colours of that row.
    ::testing::AssertionResult shellOutputInDefaultColours(Duration timeout = kDefaultTimeout);
    // The terminal is as the program found it once it has ended: `stty -g` after it is the
    // one before it, the cursor is shown, and the shell's next words come out in the
    // default colours (shellOutputInDefaultColours). The failure message says which is not.
    ::testing::AssertionResult handedBack(Duration timeout = kDefaultTimeout);

    // --- the terminal ----------------------------------------------------------------------
    // Resizes the window (and the pane, which fills it) to width x height; the program gets
    // SIGWINCH. Returns once tmux reports the new size.
    void resize(int width, int height);
    // Kills the tmux server: the terminal goes away under the program, which gets SIGHUP.
    // The exit status and stty files can still be read afterwards.
    void killServer();
    bool serverAlive() const { return m_serverAlive; }

    // The pane's terminal device, e.g. /dev/pts/7.
    const std::string& paneTty() const { return m_paneTty; }
    // Writes `bytes` straight to the pane's terminal, as another program sharing it would;
    // false when they could not all be written.
    bool writeToTerminal(const std::string& bytes) const;
    // The session's private directory (removed with the session), for files of the test's;
    // the program starts in it.
    const std::string& directory() const { return m_dir; }
    // Runs any tmux command against this session's server and returns what it printed,
    // e.g. tmux({"display-message", "-p", "#{pane_width}"}). "%PANE%" in an argument is
    // replaced by the pane's id. Throws std::runtime_error when tmux fails.
    std::string tmux(const std::vector<std::string>& args);

private:
    std::string path(const char* name) const { return m_dir + "/" + name; }
    std::optional<std::string> readRecord(const char* name) const;
    // Whether the process runs this session's wrapper script (the wrapper, or a subshell
    // of it such as the program's job before it starts the program).
    bool runsThisSessionsScript(pid_t pid) const;
    void cleanUp();

    SessionOptions m_options;
    std::string m_dir;
    std::string m_socket;
    std::vector<std::string> m_tmuxEnv;
    std::string m_paneId;
    std::string m_paneTty;
    pid_t m_serverPid = -1;
    pid_t m_wrapperPid = -1;
    pid_t m_programPid = -1;
    pid_t m_programGroup = -1;  // the job the program runs in
    bool m_serverAlive = false;
    bool m_markerPrinted = false;
    term::Screen m_lastScreen;
};

}  // namespace e2e
