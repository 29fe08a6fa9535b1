// The game as a job of an interactive shell.
#include "shell_job.h"

#include <signal.h>

#include <fstream>

#include "game_layout.h"
#include "tmux_session.h"

namespace e2e {
namespace shelljob {

std::vector<std::string> command() {
    return {"/bin/bash", "--norc", "--noprofile", "--noediting", "-i"};
}

std::vector<std::string> environment() {
    // No shell reads this string on the way, so `$?` reaches bash unexpanded and bash fills it in
    // afresh at each prompt.
    return {"PS1=rc=$? $ ", "HISTFILE=/dev/null"};
}

std::string prompt(int status) {
    // The " $" closes the number: prompt(1) is "rc=1 $", which does not match inside "rc=12 $".
    return kPromptStart + std::to_string(status) + " $";
}

int promptsOn(const term::Screen& screen) {
    const std::string text = screen.text();
    int count = 0;
    for (std::size_t at = text.find(kPromptStart); at != std::string::npos;
         at = text.find(kPromptStart, at + 1)) {
        ++count;
    }
    return count;
}

int lastPromptRow(const term::Screen& screen) {
    int row = 0;
    for (int r = 1; r <= screen.height(); ++r) {
        // rfind with position 0 tests only the start of the row; a later match overwrites an
        // earlier one, so the lowest prompt wins.
        if (screen.rowText(r).rfind(kPromptStart, 0) == 0) {
            row = r;
        }
    }
    return row;
}

std::string gameLine() {
    return shellQuote(gamePath());
}

pid_t gameOf(pid_t shell) {
    // The game's command as the kernel keeps it: its file's name, to 15 characters.
    const std::string path = gamePath();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare "blockfall" is kept
    // whole.
    const std::string name = path.substr(path.rfind('/') + 1).substr(0, 15);
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                           "/children");
    pid_t child = -1;
    while (children >> child) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string command;
        // A child forked but not yet turned into the game still bears the shell's name and is
        // passed over, so callers ask repeatedly.
        if (std::getline(comm, command) && command == name) {
            return child;
        }
    }
    return -1;
}

}  // namespace shelljob

namespace {

pty::GameInPty::Options shellOptions() {
    pty::GameInPty::Options options;
    options.command = shelljob::command();
    options.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    for (const std::string& variable : shelljob::environment()) {
        options.environment.push_back(variable);
    }
    options.columns = 80;
    options.rows = 25;
    options.keepRenders = false;
    return options;
}

}  // namespace

ShellInPty::ShellInPty() : pty::GameInPty(shellOptions()) {}

ShellInPty::~ShellInPty() {
    // The check matters: kill(-1, ...) would signal every process the test is allowed to signal.
    if (m_game > 0) {
        kill(m_game, SIGKILL);
    }
}

bool ShellInPty::ready() {
    // A shell that has run nothing yet has status 0.
    return waitUntilShown([](const term::Screen& s) { return s.contains(shelljob::prompt(0)); },
                          kTimeout);
}

bool ShellInPty::runs(const std::string& line) {
    // Counted before typing, so that prompts already on the screen do not pass for the new one:
    // with one showing, the wait is for two.
    const int prompts = shelljob::promptsOn(picture());
    type(line + "\r");
    return waitUntilShown([&](const term::Screen& s) { return shelljob::promptsOn(s) > prompts; },
                          kTimeout);
}

bool ShellInPty::startsTheGame() {
    type(shelljob::gameLine() + "\r");
    if (!waitUntilShown(layout::startShown, kTimeout)) {
        return false;
    }
    return waitUntil([&] {
        m_game = shelljob::gameOf(pid());
        return m_game > 0;
    });
}

bool ShellInPty::gameEndsWithoutBeingRead() {
    // An ended game stays among the shell's children, under its name, until the shell reaps it;
    // only then does gameOf give -1.
    return waitUntil([&] { return shelljob::gameOf(pid()) < 0; });
}

void ShellInPty::readUntilQuiet() {
    const std::int64_t end = pty::now() + kTimeout;
    std::uint64_t before = bytesRead();
    // Each round compares the byte count across 500 ms; a round that adds nothing ends the loop,
    // as does kTimeout, checked between rounds.
    do {
        before = bytesRead();
        pumpFor(500 * pty::kMs);
    } while (bytesRead() != before && pty::now() < end);
}

}  // namespace e2e
