// Preloaded into the game for the bench's scripted game: time() answers the seconds in
// BLOCKFALL_BENCH_TIME, so the game seeds its generator with the same value at every run
// and deals the same pieces. Without the variable it answers the real calendar time.
#include <stdlib.h>
#include <time.h>

#if defined(__GLIBC__)
#define BENCH_TIME_NOEXCEPT noexcept
#else
#define BENCH_TIME_NOEXCEPT
#endif

extern "C" time_t time(time_t* result) BENCH_TIME_NOEXCEPT {
    time_t seconds;
    if (const char* fixed = getenv("BLOCKFALL_BENCH_TIME")) {
        seconds = static_cast<time_t>(strtoll(fixed, nullptr, 10));
    } else {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        seconds = ts.tv_sec;
    }
    if (result != nullptr) {
        *result = seconds;
    }
    return seconds;
}
