// The console's one clock: nanoseconds of the system's steady clock, which neither jumps
// nor goes back when the date is set. Every time the console measures (a sleep, a key
// decided by its time, a wait for a terminal that takes nothing) is on it, or on a clock a
// test gives in its place.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kNsPerSecond = 1000 * kNsPerMs;

// Async-signal-safe.
inline std::int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

}  // namespace platform
