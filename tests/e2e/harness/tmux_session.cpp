// The end-to-end harness: a program in a private tmux server, keys in and the screen out.
#include "tmux_session.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fixed_time.h"

extern char** environ;

namespace e2e {

using term::Cell;
using term::Position;
using term::Screen;

// --- paths and small helpers -------------------------------------------------------------

std::string gamePath() {
    if (const char* game = std::getenv("BLOCKFALL_GAME")) {
        if (*game != '\0') {
            return game;
        }
    }
#ifdef BLOCKFALL_BUILD_DIR
    return std::string(BLOCKFALL_BUILD_DIR) + "/blockfall";
#else
    return "blockfall";
#endif
}

bool gameIsStatic() {
    // An ELF program that names no interpreter (PT_INTERP) is linked statically.
    std::ifstream in(gamePath(), std::ios::binary);
    Elf64_Ehdr header = {};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        return false;
    }
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program = {};
        in.seekg(std::streamoff(header.e_phoff + std::uint64_t(i) * header.e_phentsize));
        if (!in.read(reinterpret_cast<char*>(&program), sizeof program)) {
            return false;
        }
        if (program.p_type == PT_INTERP) {
            return false;
        }
    }
    return true;
}

DealtGame gameDealing(std::initializer_list<int> types) {
    std::string seconds;
    const char* dealer = std::getenv("BLOCKFALL_GAME_DEALING");
    if (dealer != nullptr && *dealer != '\0') {
        seconds = std::to_string(testclock::timeDealingBy(dealer, types));
    } else {
        seconds = std::to_string(testclock::timeDealing(types));
    }
    DealtGame game;
    if (gameIsStatic()) {
        game.command = {BLOCKFALL_FIXED_TIME_EXEC, seconds, gamePath()};
    } else {
        game.command = {gamePath()};
        game.env = {std::string("LD_PRELOAD=") + BLOCKFALL_FIXED_TIME_PRELOAD,
                    "BLOCKFALL_FIXED_TIME=" + seconds};
    }
    return game;
}

std::string programPath(const std::string& name) {
#ifdef BLOCKFALL_PROGRAMS_DIR
    return std::string(BLOCKFALL_PROGRAMS_DIR) + "/" + name;
#else
    return name;
#endif
}

int tmuxVersion() {
    static const int version = [] {
        std::FILE* pipe = ::popen("tmux -V 2>/dev/null", "r");
        if (pipe == nullptr) {
            return 0;
        }
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        ::pclose(pipe);
        int major = 0;
        int minor = 0;
        const char* digits = std::strpbrk(line, "0123456789");
        if (!read || digits == nullptr || std::sscanf(digits, "%d.%d", &major, &minor) != 2) {
            return 0;
        }
        return major * 100 + minor;
    }();
    return version;
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

bool waitUntil(const std::function<bool()>& done, Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

namespace {

struct ProcessResult {
    int status = -1;  // as the shell's $?: the exit code, or 128 + the signal that ended it
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs argv with the given environment (the process's own when empty) and standard input
// from `stdinPath`, collecting what it writes until it ends. A process still running at
// the timeout is killed, with its process group when it has a session of its own. Throws
// when it cannot be started.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& stdinPath = "/dev/null", int stdinFlags = O_RDONLY,
                         Duration timeout = Duration(15000), bool newSession = false) {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), stdinFlags, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (newSession) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }

    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    pid_t child = -1;
    const int rc = posix_spawnp(&child, args[0], &actions, &attributes, args.data(),
                                env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }

    ProcessResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Reads what is there; `wait` ms for something to come.
    const auto collect = [&](int wait) {
        if (fds[0].fd < 0 && fds[1].fd < 0) {
            // Both streams ended: the process is about to end too.
            if (wait > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        }
        const int n = poll(fds, 2, wait);
        if (n <= 0) {
            return false;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[65536];
                const ssize_t got = read(fds[k].fd, buf, sizeof buf);
                if (got > 0) {
                    sinks[k]->append(buf, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close(fds[k].fd);
                    fds[k].fd = -1;  // poll passes over a negative descriptor
                }
            }
        }
        return true;
    };

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        collect(static_cast<int>(kPollInterval.count()));
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            if (newSession) {
                kill(-child, SIGKILL);
            }
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
    }
    // What it wrote before it ended (but not what anything it left behind writes later).
    for (int rounds = 0; rounds < 1000 && collect(0); ++rounds) {
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) {
            close(p.fd);
        }
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.status = 128 + WTERMSIG(status);
    }
    return result;
}

std::string joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) {
        s += (s.empty() ? "" : " ") + w;
    }
    return s;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

bool processGone(pid_t pid) {
    return !processAlive(pid);
}

bool validName(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            return false;
        }
    }
    return true;
}

// A directory of our own for the socket and the records. A socket path must stay short,
// so a long TMPDIR is passed over for /tmp.
std::string makeTempDir() {
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR");
        tmp != nullptr && *tmp != '\0' && std::strlen(tmp) < 60) {
        base = tmp;
    }
    std::string pattern = base + "/blockfall-e2e-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    return buf.data();
}

// The environment tmux runs in, and so the pane's: ours without anything that would make
// the test depend on where it runs (an enclosing tmux, the locale, a fixed size).
std::vector<std::string> tmuxEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "TMUX" || name == "TMUX_PANE" || name == "LANG" || name == "LANGUAGE" ||
            name.rfind("LC_", 0) == 0 || name == "COLUMNS" || name == "LINES") {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("LANG=C.UTF-8");
    return env;
}

// The wrapper the pane runs; see the header for what it does and why. It stands in for
// an interactive shell: with job control on, the program runs as a foreground job in a
// process group of its own, so C-c and C-z reach only that job, a stopped job is not
// ignored as an orphan, and when the terminal hangs up the shell dies and the kernel
// passes the hangup on to the job. The job is a subshell that records the terminal's
// modes and the program's exit status around it, outliving the signals that end it.
std::string wrapperScript(const std::string& dir, const std::vector<std::string>& argv,
                          const SessionOptions& options) {
    std::ostringstream s;
    s << "# The end-to-end harness's wrapper around a program under test.\n"
      << "dir=" << shellQuote(dir)
      << "\n"
      // (A key typed before the job has the terminal must not end the shell.)
      << "trap : INT QUIT\n"
      << "set -m\n"
      << "(\n"
      // A trap with a command (unlike an ignored signal) is back to the default in the
      // program.
      << "    trap : HUP INT QUIT TERM TSTP\n"
      << "    stty -g >\"$dir/stty-before.new\" 2>/dev/null &&\n"
      << "        mv \"$dir/stty-before.new\" \"$dir/stty-before\"\n"
      << "    export LANG=" << shellQuote(options.lang) << "\n";
    for (const std::string& name : options.unsetEnv) {
        if (!validName(name)) {
            throw std::invalid_argument("not a variable name: " + name);
        }
        s << "    unset " << name << "\n";
    }
    for (const std::string& assignment : options.env) {
        const std::size_t eq = assignment.find('=');
        const std::string name = assignment.substr(0, eq);
        if (eq == std::string::npos || !validName(name)) {
            throw std::invalid_argument("not NAME=value: " + assignment);
        }
        s << "    export " << name << "=" << shellQuote(assignment.substr(eq + 1)) << "\n";
    }
    // A small sh records its process id and then becomes the program.
    s << "    /bin/sh -c 'echo $$ >\"$0.new\" && mv \"$0.new\" \"$0\" && exec \"$@\"' "
         "\"$dir/pid\"";
    for (const std::string& arg : argv) {
        s << " " << shellQuote(arg);
    }
    if (options.stdoutToFile) {
        s << " >\"$dir/stdout\"";
    }
    if (options.stderrToFile) {
        s << " 2>\"$dir/stderr\"";
    }
    s << "\n"
      << "    status=$?\n"
      // When the terminal has gone, the shell's own end sends the job a hangup, which may
      // come only now: the records are written with hangups ignored, so that stty and mv
      // (which would die of it) get their work done.
      << "    trap '' HUP\n"
      << "    stty -g >\"$dir/stty-after.new\" 2>/dev/null &&\n"
      << "        mv \"$dir/stty-after.new\" \"$dir/stty-after\"\n"
      << "    echo \"$status\" >\"$dir/status.new\" && mv \"$dir/status.new\" \"$dir/status\"\n"
      << ")\n"
      // The screen stays as the program left it until the test asks for the marker;
      // then the pane is held open (tmux would otherwise write over the last line). Keys
      // typed meanwhile must not end the shell; a hangup does.
      << "trap '' INT QUIT TSTP\n"
      << "read go <\"$dir/gate\"\n"
      << "printf '%s' " << shellQuote(TmuxSession::kShellMarker)
      << "\n"
      // Held open until the hangup. The gate may still be open for writing from the marker
      // (read then ends at once), so the wait goes on while the gate is there.
      << "while read go <\"$dir/gate\" || [ -p \"$dir/gate\" ]; do :; done\n";
    return s.str();
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) {
        w.push_back(word);
    }
    return w;
}

}  // namespace

char processState(pid_t pid) {
    ProcessResult ps = runProcess({"ps", "-o", "stat=", "-p", std::to_string(pid)}, {});
    const std::size_t at = ps.out.find_first_not_of(" \t\n");
    return at == std::string::npos ? '\0' : ps.out[at];
}

bool processAlive(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    if (kill(pid, 0) != 0) {
        return errno != ESRCH;
    }
    // It exists; a zombie has ended and only waits for its parent to reap it.
    const char state = processState(pid);
    return state != '\0' && state != 'Z';
}

DetachedRun runWithoutTerminal(const std::vector<std::string>& argv, Duration timeout) {
    if (argv.empty()) {
        throw std::invalid_argument("runWithoutTerminal needs a program to run");
    }
    ProcessResult r =
        runProcess(argv, tmuxEnvironment(), "/dev/null", O_RDONLY, timeout, /*newSession=*/true);
    return DetachedRun{r.status, r.timedOut, std::move(r.out), std::move(r.err)};
}

// --- the session -------------------------------------------------------------------------

TmuxSession::TmuxSession(std::vector<std::string> argv, SessionOptions options)
    : m_options(std::move(options)) {
    if (argv.empty()) {
        throw std::invalid_argument("TmuxSession needs a program to run");
    }
    m_dir = makeTempDir();
    try {
        m_socket = path("tmux.sock");
        m_tmuxEnv = tmuxEnvironment();
        if (mkfifo(path("gate").c_str(), 0600) != 0) {
            throw std::runtime_error(std::string("mkfifo: ") + std::strerror(errno));
        }
        if (!writeFile(path("run.sh"), wrapperScript(m_dir, argv, m_options))) {
            throw std::runtime_error("cannot write " + path("run.sh"));
        }
        // One tmux command line: the options are in force before the pane's command runs.
        const std::string info = tmux({"start-server",
                                       ";",
                                       "set-option",
                                       "-g",
                                       "escape-time",
                                       "0",
                                       ";",
                                       "set-option",
                                       "-g",
                                       "status",
                                       "off",
                                       ";",
                                       "set-option",
                                       "-g",
                                       "default-terminal",
                                       "tmux-256color",
                                       ";",
                                       "set-option",
                                       "-g",
                                       "remain-on-exit",
                                       "on",
                                       ";",
                                       "new-session",
                                       "-d",
                                       "-c",
                                       m_dir,
                                       "-s",
                                       "e2e",
                                       "-x",
                                       std::to_string(m_options.width),
                                       "-y",
                                       std::to_string(m_options.height),
                                       "-P",
                                       "-F",
                                       "#{pid} #{pane_pid} #{pane_id} #{pane_tty}",
                                       "--",
                                       "/bin/sh",
                                       path("run.sh")});
        m_serverAlive = true;
        const std::vector<std::string> w = words(info);
        if (w.size() != 4) {
            throw std::runtime_error("unexpected answer from tmux new-session: " + info);
        }
        m_serverPid = std::stoi(w[0]);
        m_wrapperPid = std::stoi(w[1]);
        m_paneId = w[2];
        m_paneTty = w[3];
    } catch (...) {
        cleanUp();
        throw;
    }
}

TmuxSession::~TmuxSession() {
    cleanUp();
}

void TmuxSession::cleanUp() {
    if (m_serverAlive || m_serverPid > 0) {
        try {
            runProcess({"tmux", "-S", m_socket, "kill-server"}, m_tmuxEnv, "/dev/null", O_RDONLY,
                       Duration(5000));
        } catch (const std::exception&) {
        }
        m_serverAlive = false;
        if (m_serverPid > 0 &&
            !waitUntil([&] { return processGone(m_serverPid); }, Duration(2000))) {
            kill(m_serverPid, SIGKILL);
        }
    }
    // Whatever still runs in the pane: the program's job, then the wrapper's group. A
    // number whose process has ended may belong to another's by now (the numbers wrap
    // quickly while many tests run), perhaps to another session's job: a process is only
    // killed while it is still the one this session started. Never this process's own
    // group, whatever went wrong.
    const pid_t ours = getpgrp();
    if (m_programPid <= 0) {
        pid(Duration(0));
    }
    // The program still in its job's group: a group's number is not given out again while
    // the group has a member, so both numbers are still this session's.
    if (m_programPid > 0 && !hasExited() && m_programGroup > 0 && m_programGroup != ours &&
        getpgid(m_programPid) == m_programGroup) {
        kill(m_programPid, SIGKILL);
        kill(-m_programGroup, SIGKILL);
    }
    // The wrapper, while it still runs the session's script.
    if (m_wrapperPid > 0 && m_wrapperPid != ours && runsThisSessionsScript(m_wrapperPid)) {
        kill(-m_wrapperPid, SIGKILL);
    }
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

bool TmuxSession::runsThisSessionsScript(pid_t pid) const {
    std::string commandLine =
        readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or(std::string());
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    return !m_dir.empty() && commandLine.find(m_dir + "/") != std::string::npos;
}

std::string TmuxSession::tmux(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"tmux", "-S", m_socket, "-f", "/dev/null"};
    for (std::string arg : args) {
        for (std::size_t at; (at = arg.find("%PANE%")) != std::string::npos;) {
            arg.replace(at, 6, m_paneId);
        }
        argv.push_back(arg);
    }
    ProcessResult r = runProcess(argv, m_tmuxEnv);
    if (r.timedOut) {
        throw std::runtime_error("tmux " + joined(args) + " did not finish in time");
    }
    if (r.status != 0) {
        throw std::runtime_error("tmux " + joined(args) + " failed (" + std::to_string(r.status) +
                                 "): " + r.err);
    }
    return r.out;
}

// --- keyboard ----------------------------------------------------------------------------

namespace {

// tmux takes an argument ending in ';' for the end of a command; "\;" keeps it literal.
std::string keepSemicolon(const std::string& arg) {
    if (!arg.empty() && arg.back() == ';') {
        return arg.substr(0, arg.size() - 1) + "\\;";
    }
    return arg;
}

}  // namespace

void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", m_paneId, "--"};
    for (const std::string& key : keys) {
        args.push_back(keepSemicolon(key));
    }
    tmux(args);
}

void TmuxSession::sendText(const std::string& text) {
    if (text.empty()) {
        return;
    }
    tmux({"send-keys", "-t", m_paneId, "-l", "--", keepSemicolon(text)});
}

// --- screen ------------------------------------------------------------------------------

Screen TmuxSession::capture() {
    const std::string out =
        tmux({"capture-pane", "-p", "-e", "-N", "-t", m_paneId, ";", "display-message", "-p", "-t",
              m_paneId, "#{cursor_x} #{cursor_y} #{cursor_flag} #{pane_width} #{pane_height}"});
    // The picture, one line per row, then the line of the display-message.
    std::size_t end = out.size();
    if (end > 0 && out[end - 1] == '\n') {
        --end;
    }
    const std::size_t split = out.rfind('\n', end == 0 ? 0 : end - 1);
    const std::string picture = split == std::string::npos ? "" : out.substr(0, split + 1);
    const std::vector<std::string> info =
        words(out.substr(split == std::string::npos ? 0 : split + 1));
    if (info.size() != 5) {
        throw std::runtime_error("unexpected capture from tmux: " + out);
    }
    Screen screen = Screen::fromCapture(picture, std::stoi(info[3]), std::stoi(info[4]));
    // tmux tells a wrap still to come by a cursor one column past the last; a terminal
    // shows it in the last column.
    screen.cursor =
        Position{std::min(std::stoi(info[0]) + 1, screen.width()), std::stoi(info[1]) + 1};
    screen.cursorVisible = info[2] == "1";
    m_lastScreen = screen;
    return screen;
}

::testing::AssertionResult TmuxSession::waitFor(const std::string& text, Duration timeout) {
    return waitFor([&](const Screen& s) { return s.contains(text); }, "\"" + text + "\"", timeout);
}

::testing::AssertionResult TmuxSession::waitFor(const std::function<bool(const Screen&)>& condition,
                                                const std::string& what, Duration timeout) {
    std::string error;
    const bool met = waitUntil(
        [&] {
            try {
                return condition(capture());
            } catch (const std::runtime_error& e) {
                error = e.what();
                return true;  // the server is gone: no use waiting
            }
        },
        timeout);
    if (met && error.empty()) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure();
    if (!error.empty()) {
        failure << "could not read the screen while waiting for " << what << ": " << error;
    } else {
        failure << "waited " << timeout.count() << " ms for " << what << " in vain";
    }
    return failure << "\nthe screen last seen:\n" << m_lastScreen.dump();
}

// --- the program -------------------------------------------------------------------------

std::optional<std::string> TmuxSession::readRecord(const char* name) const {
    std::optional<std::string> content = readFile(path(name));
    if (content) {
        while (!content->empty() && (content->back() == '\n' || content->back() == '\r')) {
            content->pop_back();
        }
    }
    return content;
}

pid_t TmuxSession::pid(Duration timeout) {
    if (m_programPid <= 0) {
        waitUntil(
            [&] {
                if (std::optional<std::string> text = readRecord("pid"); text && !text->empty()) {
                    m_programPid = static_cast<pid_t>(std::stol(*text));
                    m_programGroup = getpgid(m_programPid);
                    return true;
                }
                return false;
            },
            timeout);
    }
    return m_programPid;
}

bool TmuxSession::signal(int sig) {
    const pid_t p = pid();
    return p > 0 && kill(p, sig) == 0;
}

bool TmuxSession::writeToTerminal(const std::string& bytes) const {
    const int fd = open(m_paneTty.c_str(), O_WRONLY | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    return written;
}

bool TmuxSession::isStopped() {
    const pid_t p = pid();
    if (p <= 0) {
        return false;
    }
    const char state = processState(p);
    return state == 'T' || state == 't';
}

bool TmuxSession::hasExited() const {
    return exitStatus().has_value();
}

std::optional<int> TmuxSession::exitStatus() const {
    std::optional<std::string> text = readRecord("status");
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return std::stoi(*text);
}

std::optional<int> TmuxSession::exitSignal() const {
    std::optional<int> status = exitStatus();
    if (status && *status > 128) {
        return *status - 128;
    }
    return std::nullopt;
}

std::optional<int> TmuxSession::exitCode() const {
    std::optional<int> status = exitStatus();
    if (status && *status <= 128) {
        return status;
    }
    return std::nullopt;
}

::testing::AssertionResult TmuxSession::waitForExit(Duration timeout) {
    if (waitUntil([&] { return hasExited(); }, timeout)) {
        return ::testing::AssertionSuccess();
    }
    if (m_serverAlive) {
        try {
            capture();
        } catch (const std::runtime_error&) {
        }
    }
    return ::testing::AssertionFailure()
           << "the program did not end within " << timeout.count() << " ms (still "
           << (isStopped() ? "stopped" : "running") << "); the screen last seen:\n"
           << m_lastScreen.dump();
}

std::optional<std::string> TmuxSession::sttyBefore() const {
    return readRecord("stty-before");
}

std::optional<std::string> TmuxSession::sttyAfter() const {
    return readRecord("stty-after");
}

std::optional<std::string> TmuxSession::sttyNow() const {
    try {
        ProcessResult r =
            runProcess({"stty", "-g"}, {}, m_paneTty, O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (r.status != 0) {
            return std::nullopt;
        }
        while (!r.out.empty() && r.out.back() == '\n') {
            r.out.pop_back();
        }
        return r.out;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::string TmuxSession::stdoutText() const {
    return readFile(path("stdout")).value_or("");
}

std::string TmuxSession::stderrText() const {
    return readFile(path("stderr")).value_or("");
}

// --- the shell after the program ---------------------------------------------------------

::testing::AssertionResult TmuxSession::printShellMarker(Duration timeout) {
    if (!m_markerPrinted) {
        if (auto ended = waitForExit(timeout); !ended) {
            return ended;
        }
        // The wrapper waits on the gate (a FIFO); opening it for writing fails until the
        // wrapper has it open for reading.
        int fd = -1;
        waitUntil(
            [&] {
                fd = open(path("gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return fd >= 0;
            },
            timeout);
        if (fd < 0) {
            return ::testing::AssertionFailure() << "the wrapper never waited for the marker";
        }
        // A wrapper gone in between must not take this process with it by SIGPIPE.
        sigset_t pipeSet, previous;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
        const ssize_t wrote = write(fd, "\n", 1);
        close(fd);
        const timespec noWait = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &noWait) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (wrote != 1) {
            return ::testing::AssertionFailure() << "could not open the gate for the marker";
        }
        m_markerPrinted = true;
    }
    return waitFor(kShellMarker, timeout);
}

::testing::AssertionResult TmuxSession::shellOutputInDefaultColours(Duration timeout) {
    if (auto printed = printShellMarker(timeout); !printed) {
        return printed;
    }
    const Screen screen = capture();
    const std::optional<Position> at = screen.find(kShellMarker);
    if (!at) {
        return ::testing::AssertionFailure() << "the marker is gone\n" << screen.dump();
    }
    const int length = static_cast<int>(std::strlen(kShellMarker));
    for (int k = 0; k < length && at->column + k <= screen.width(); ++k) {
        const Cell& cell = screen.at(at->column + k, at->row);
        if (!cell.plain()) {
            return ::testing::AssertionFailure()
                   << "the shell's text at " << *at << " is not in the default colours: cell "
                   << Position{at->column + k, at->row} << " is " << cell << "\nrow " << at->row
                   << ":\n"
                   << screen.describeStyles(at->row) << screen.dump();
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TmuxSession::handedBack(Duration timeout) {
    const std::optional<std::string> before = sttyBefore();
    if (!before) {
        return ::testing::AssertionFailure() << "no `stty -g` was recorded before the program";
    }
    const std::optional<std::string> after = sttyAfter();
    if (after != before) {
        return ::testing::AssertionFailure()
               << "the terminal's modes after the program, " << after.value_or("(none)")
               << ", are not the ones before it, " << *before;
    }
    const Screen now = capture();
    if (!now.cursorVisible) {
        return ::testing::AssertionFailure() << "the cursor is hidden\n" << now.dump();
    }
    return shellOutputInDefaultColours(timeout);
}

// --- the terminal ------------------------------------------------------------------------

void TmuxSession::resize(int width, int height) {
    tmux({"resize-window", "-t", m_paneId, "-x", std::to_string(width), "-y",
          std::to_string(height)});
    const std::string wanted = std::to_string(width) + " " + std::to_string(height);
    const bool done = waitUntil([&] {
        std::string size =
            tmux({"display-message", "-p", "-t", m_paneId, "#{pane_width} #{pane_height}"});
        return joined(words(size)) == wanted;
    });
    if (!done) {
        throw std::runtime_error("the pane never became " + wanted);
    }
}

void TmuxSession::killServer() {
    if (!m_serverAlive) {
        return;
    }
    try {
        tmux({"kill-server"});
    } catch (const std::runtime_error&) {
        // It may have gone by itself already; what matters is that it is gone below.
    }
    m_serverAlive = false;
    if (!waitUntil([&] { return processGone(m_serverPid); })) {
        kill(m_serverPid, SIGKILL);
    }
}

}  // namespace e2e
