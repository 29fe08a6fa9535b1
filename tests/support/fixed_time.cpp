// The test program's calendar clock: the real time unless a test has fixed it.
#include "fixed_time.h"

#include <stdlib.h>

#include <initializer_list>

namespace {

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

}  // namespace testclock
