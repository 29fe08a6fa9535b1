// Loaded with LD_PRELOAD into the real game by the end-to-end tests and the benchmarks:
// time() answers the number of seconds in BLOCKFALL_FIXED_TIME, so the game seeds its
// generator with a known value and deals a known sequence of pieces. Without the variable
// it answers the real calendar time. The game itself is unchanged.
#include <stdlib.h>
#include <time.h>

#if defined(__GLIBC__)
#define BLOCKFALL_TIME_NOEXCEPT noexcept
#else
#define BLOCKFALL_TIME_NOEXCEPT
#endif

extern "C" time_t time(time_t* result) BLOCKFALL_TIME_NOEXCEPT {
    time_t now;
    if (const char* fixed = getenv("BLOCKFALL_FIXED_TIME")) {
        now = static_cast<time_t>(strtoll(fixed, nullptr, 10));
    } else {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (result != nullptr) {
        *result = now;
    }
    return now;
}
