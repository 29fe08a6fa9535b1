// The calendar clock of the test program. This file's definition of time() takes the C
// library's place for the whole test executable: it answers the real calendar time
// unless a test has fixed it. The game seeds its generator from time(), so a fixed time
// deals a known sequence of pieces without any change to the game.
#pragma once

#include <time.h>

#include <initializer_list>
#include <string>

namespace testclock {

// While one lives, time() answers the given number of seconds.
class FixedCalendarTime {
public:
    explicit FixedCalendarTime(time_t seconds);
    ~FixedCalendarTime();

    FixedCalendarTime(const FixedCalendarTime&) = delete;
    FixedCalendarTime& operator=(const FixedCalendarTime&) = delete;
};

// A calendar time whose seed deals pieces of these types first, in this order.
time_t timeDealing(std::initializer_list<int> types);

// The same for a game built with another C library, whose rand() may differ: as that
// library's dealing program (tools/dealing, built with it) works it out. Throws
// std::runtime_error when the program gives no second.
time_t timeDealingBy(const std::string& dealing, std::initializer_list<int> types);

}  // namespace testclock
