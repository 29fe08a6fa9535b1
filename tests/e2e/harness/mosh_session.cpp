// A program over mosh on the loopback address: mosh-server runs it, mosh-client in tmux
// shows it.
#include "mosh_session.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// What /proc tells of a process: its parent and when it started (in clock ticks since
// boot), which tells it from a later process given the same number.
struct ProcessStat {
    pid_t parent = -1;
    unsigned long long started = 0;
};

std::optional<ProcessStat> processStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses, so the fields
    // are counted from the last ')'. The start time is the 22nd field.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    ProcessStat stat;
    for (int number = 3; fields >> field; ++number) {
        if (number == 4) {
            stat.parent = static_cast<pid_t>(std::stol(field));
        } else if (number == 22) {
            stat.started = std::stoull(field);
            return stat;
        }
    }
    return std::nullopt;
}

// Whether the process is still the one that started at `started`, and has not ended.
bool stillTheOne(pid_t pid, unsigned long long started) {
    if (pid <= 0) {
        return false;
    }
    const std::optional<ProcessStat> stat = processStat(pid);
    return stat && stat->started == started && processAlive(pid);
}

// The first child of a process found in /proc, or -1.
pid_t childOf(pid_t parent) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return -1;
    }
    pid_t found = -1;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        if (const std::optional<ProcessStat> stat = processStat(static_cast<pid_t>(pid));
            stat && stat->parent == parent) {
            found = static_cast<pid_t>(pid);
            break;
        }
    }
    closedir(proc);
    return found;
}

bool onPath(const std::string& command) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && access((dir + "/" + command).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool haveMosh() {
    return onPath("mosh-server") && onPath("mosh-client");
}

int freeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

namespace {

// "MOSH CONNECT <port> <key>", the server's line for the client: the port and the key.
bool connectLine(const std::string& out, int& port, std::string& key) {
    const std::size_t at = out.find("MOSH CONNECT ");
    if (at == std::string::npos) {
        return false;
    }
    std::istringstream words(out.substr(at + 13));
    return static_cast<bool>(words >> port >> key) && port > 0 && !key.empty();
}

// "[mosh-server detached, pid = <pid>]": the server that stays.
bool detachedPid(const std::string& err, long& pid) {
    const std::size_t at = err.find("pid = ");
    if (at == std::string::npos) {
        return false;
    }
    std::istringstream number(err.substr(at + 6));
    return static_cast<bool>(number >> pid) && pid > 0;
}

}  // namespace

MoshSession::MoshSession(std::vector<std::string> argv, MoshOptions options) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        throw std::invalid_argument("MoshSession needs a program named by its absolute path");
    }
    // The server, on a port that was free: a port taken in between fails the bind, and the
    // next one is tried.
    std::string key;
    for (int attempt = 0; attempt < 10 && m_serverPid <= 0; ++attempt) {
        const int port = freeUdpPort();
        if (port == 0) {
            throw std::runtime_error("no UDP socket could be bound on 127.0.0.1");
        }
        std::vector<std::string> command = {"env",
                                            "MOSH_SERVER_NETWORK_TMOUT=60",
                                            "mosh-server",
                                            "new",
                                            "-i",
                                            "127.0.0.1",
                                            "-p",
                                            std::to_string(port),
                                            "--",
                                            "env",
                                            "-u",
                                            "MOSH_SERVER_NETWORK_TMOUT",
                                            "TERM=" + options.term};
        command.insert(command.end(), options.env.begin(), options.env.end());
        command.insert(command.end(), argv.begin(), argv.end());
        const DetachedRun run = runWithoutTerminal(command);
        m_serverOutput = run.out + run.err;
        int shownPort = 0;
        long pid = 0;
        if (run.status == 0 && connectLine(run.out, shownPort, key) && detachedPid(run.err, pid)) {
            m_port = shownPort;
            m_serverPid = static_cast<pid_t>(pid);
            if (const std::optional<ProcessStat> stat = processStat(m_serverPid)) {
                m_serverStart = stat->started;
            }
        }
    }
    if (m_serverPid <= 0) {
        throw std::runtime_error("mosh-server did not start: " + m_serverOutput);
    }
    try {
        SessionOptions client;
        client.width = options.width;
        client.height = options.height;
        client.env = {"MOSH_KEY=" + key, "MOSH_NO_TERM_INIT=1", "MOSH_PREDICTION_DISPLAY=never"};
        m_client = std::make_unique<TmuxSession>(
            std::vector<std::string>{"mosh-client", "127.0.0.1", std::to_string(m_port)}, client);
    } catch (...) {
        cleanUp();
        throw;
    }
}

MoshSession::~MoshSession() {
    cleanUp();
}

pid_t MoshSession::programPid(Duration timeout) {
    if (m_programPid <= 0) {
        waitUntil(
            [&] {
                if (!stillTheOne(m_serverPid, m_serverStart)) {
                    return true;  // no use waiting
                }
                const pid_t child = childOf(m_serverPid);
                const std::optional<ProcessStat> stat =
                    child > 0 ? processStat(child) : std::nullopt;
                if (stat) {
                    m_programPid = child;
                    m_programStart = stat->started;
                }
                return m_programPid > 0;
            },
            timeout);
    }
    return m_programPid;
}

::testing::AssertionResult MoshSession::waitForServerExit(Duration timeout) {
    if (waitUntil([&] { return !stillTheOne(m_serverPid, m_serverStart); }, timeout)) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure()
                   << "mosh-server (process " << m_serverPid << ") still runs after "
                   << timeout.count() << " ms";
    if (m_client && m_client->serverAlive()) {
        try {
            failure << "; the client shows:\n" << m_client->capture().dump();
        } catch (const std::runtime_error&) {
        }
    }
    return failure;
}

void MoshSession::cleanUp() {
    // The program, while the server still knows it.
    if (m_programPid <= 0 && stillTheOne(m_serverPid, m_serverStart)) {
        programPid(Duration(0));
    }
    m_client.reset();
    if (stillTheOne(m_serverPid, m_serverStart)) {
        kill(m_serverPid, SIGKILL);
        waitUntil([&] { return !stillTheOne(m_serverPid, m_serverStart); }, Duration(5000));
    }
    // The server's end hangs up the program's terminal, which ends the game.
    if (m_programPid > 0 &&
        !waitUntil([&] { return !stillTheOne(m_programPid, m_programStart); }, Duration(5000))) {
        kill(m_programPid, SIGKILL);
        waitUntil([&] { return !stillTheOne(m_programPid, m_programStart); }, Duration(5000));
    }
}

}  // namespace e2e
