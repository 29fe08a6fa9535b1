// Runs a program in a sandbox of our own that refuses some system calls with an error:
//   refusing CALL[,CALL...] ERRNO PROGRAM [ARGUMENT...]
// e.g. `refusing epoll_pwait2 EPERM build/blockfall`. ERRNO is EPERM, EINVAL, EACCES or
// ENOSYS. A call this system does not know is left out, and said so on standard error.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "refuse_calls.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: refusing CALL[,CALL...] ERRNO PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    std::vector<long> calls;
    std::istringstream names(argv[1]);
    std::string name;
    while (std::getline(names, name, ',')) {
        const long number = refuse::callNumber(name);
        if (number < 0) {
            fprintf(stderr, "refusing: this system has no %s\n", name.c_str());
            continue;
        }
        calls.push_back(number);
    }
    const std::string errorName = argv[2];
    const int error = errorName == "EPERM"    ? EPERM
                      : errorName == "EINVAL" ? EINVAL
                      : errorName == "EACCES" ? EACCES
                      : errorName == "ENOSYS" ? ENOSYS
                                              : 0;
    if (error == 0) {
        fprintf(stderr, "refusing: %s is not one of EPERM, EINVAL, EACCES, ENOSYS\n", argv[2]);
        return 2;
    }
    const std::string failed = refuse::refuseCalls(calls, error);
    if (!failed.empty()) {
        fprintf(stderr, "refusing: %s\n", failed.c_str());
        return 1;
    }
    execvp(argv[3], argv + 3);
    fprintf(stderr, "refusing: %s: %s\n", argv[3], strerror(errno));
    return 127;
}
