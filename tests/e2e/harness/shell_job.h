// The game as a job of an interactive shell with job control, as a player starts it: bash
// without its start-up files and without line editing (so that the terminal is in its
// ordinary mode at the prompt), whose prompt tells the status of the command before it.
// The tests start it in tmux (TmuxSession with command() and environment()) or in a
// pseudo-terminal of their own (ShellInPty), and find the game among the shell's children.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "game_pty.h"
#include "terminal.h"

namespace e2e {
namespace shelljob {

// The shell, and what it must find in its environment (the prompt, no history file).
std::vector<std::string> command();
std::vector<std::string> environment();

// The prompt as the shell shows it after a command that ended with that status: "rc=0 $".
std::string prompt(int status);
// How every prompt begins, and the rows that begin with it.
inline constexpr char kPromptStart[] = "rc=";
int promptsOn(const term::Screen& screen);
// The last row that begins with a prompt; 0 when none does.
int lastPromptRow(const term::Screen& screen);

// The command line that starts the game.
std::string gameLine();
// The game the shell started, its child; -1 while it has none.
pid_t gameOf(pid_t shell);

}  // namespace shelljob

// The shell in a pseudo-terminal that only the test reads (tests/support/game_pty.h), so
// that the test can stall its reader while the game runs as the shell's job.
class ShellInPty : public pty::GameInPty {
public:
    ShellInPty();
    // Kills the game too, should it still run (stopped, say).
    ~ShellInPty();

    static constexpr std::int64_t kTimeout = 10000 * pty::kMs;

    // Waits for the shell's first prompt.
    bool ready();
    // Has the shell run a command line and waits for its next prompt.
    bool runs(const std::string& line);
    // Starts the game from the shell, as its job in the foreground, and waits for its first
    // picture and its process.
    bool startsTheGame();
    pid_t game() const { return m_game; }
    // Waits, reading nothing, until the game has ended and the shell has taken its status.
    bool gameEndsWithoutBeingRead();
    // Reads until nothing more has come for a while: the shell has had its say.
    void readUntilQuiet();

private:
    pid_t m_game = -1;
};

}  // namespace e2e
