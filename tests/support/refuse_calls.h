// A sandbox's refusal, made in this process: a seccomp filter under which the named system
// calls fail with an error instead of running, as container and snap policies refuse calls
// they don't know. The filter holds for the rest of the process and for whatever it
// executes; it can't be taken back, so the tests install it in a child of their own.
#pragma once

#include <string>
#include <vector>

namespace refuse {

// The system call's number, by its name as the kernel calls it ("epoll_pwait2"), or -1
// where this system has no such call (or its headers do not know it).
long callNumber(const std::string& name);

// Refuses the calls from now on: each fails with errno `error`. Returns "" when the filter
// is in place, or what went wrong.
std::string refuseCalls(const std::vector<long>& calls, int error);

}  // namespace refuse
