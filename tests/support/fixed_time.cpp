// The test program's calendar clock: the real time unless a test has fixed it.
#include "fixed_time.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One flag and one value serve the whole program, so fixed times don't nest: a second
// FixedCalendarTime replaces the first one's seconds, and the first of them destroyed brings the
// real time back.
bool g_fixed = false;
time_t g_seconds = 0;

}  // namespace

// glibc declares time() as not throwing; the definition must say the same.
#if defined(__GLIBC__)
#define BLOCKFALL_TIME_NOEXCEPT noexcept
#else
#define BLOCKFALL_TIME_NOEXCEPT
#endif

extern "C" time_t time(time_t* result) BLOCKFALL_TIME_NOEXCEPT {
    time_t now = g_seconds;
    // The real time comes from clock_gettime, because a call to time() here would only come back
    // to this function.
    if (!g_fixed) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (result != nullptr) {
        *result = now;
    }
    return now;
}

namespace testclock {

FixedCalendarTime::FixedCalendarTime(time_t seconds) {
    g_fixed = true;
    g_seconds = seconds;
}

FixedCalendarTime::~FixedCalendarTime() {
    g_fixed = false;
}

time_t timeDealing(std::initializer_list<int> types) {
    // Tries seeds 1, 2, 3 and so on until the first draws match. Each type must be 0 to 5, or no
    // seed ever does. An empty list gives 1. The search leaves the shared rand() generator
    // reseeded.
    for (time_t seconds = 1;; ++seconds) {
        srand(static_cast<unsigned>(seconds));
        bool deals = true;
        for (int type : types) {
            if (rand() % 6 != type) {
                deals = false;
                break;
            }
        }
        if (deals) {
            return seconds;
        }
    }
}

time_t timeDealingBy(const std::string& dealing, std::initializer_list<int> types) {
    std::vector<std::string> words = {dealing};
    for (int type : types) {
        words.push_back(std::to_string(type));
    }
    // These pointers lead into the strings of words, which must not grow or change from here until
    // exec.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("no pipe for " + dealing);
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent's copy of the write end has to go, or the read loop would never see the end of
    // the output.
    close(out[1]);
    std::string said;
    char bytes[64];
    for (ssize_t n; child > 0 && (n = read(out[0], bytes, sizeof bytes)) > 0;) {
        said.append(bytes, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    // A failed fork skips both the reading and the wait, and ends in the same exception as a bad
    // exit status.
    const bool ended = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                       WEXITSTATUS(status) == 0;
    if (!ended || said.empty() || !std::isdigit(static_cast<unsigned char>(said[0]))) {
        throw std::runtime_error("no second from " + dealing);
    }
    return static_cast<time_t>(std::strtoll(said.c_str(), nullptr, 10));
}

}  // namespace testclock
