// A seccomp filter that makes chosen system calls fail with an error.
#include "refuse_calls.h"

#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace refuse {

long callNumber(const std::string& name) {
    struct Call {
        const char* name;
        long number;
    };
    static const Call calls[] = {
#if defined(SYS_epoll_pwait2)
        {"epoll_pwait2", SYS_epoll_pwait2},
#endif
#if defined(SYS_epoll_pwait)
        {"epoll_pwait", SYS_epoll_pwait},
#endif
#if defined(SYS_epoll_wait)
        {"epoll_wait", SYS_epoll_wait},
#endif
#if defined(SYS_pselect6)
        {"pselect6", SYS_pselect6},
#endif
#if defined(SYS_select)
        {"select", SYS_select},
#endif
#if defined(SYS_ppoll)
        {"ppoll", SYS_ppoll},
#endif
#if defined(SYS_poll)
        {"poll", SYS_poll},
#endif
#if defined(SYS_clock_nanosleep)
        {"clock_nanosleep", SYS_clock_nanosleep},
#endif
    };
    for (const Call& call : calls) {
        if (name == call.name) {
            return call.number;
        }
    }
    return -1;
}

std::string refuseCalls(const std::vector<long>& calls, int error) {
    // Load the call's number; for each refused one, a match returns the error; anything
    // else is allowed.
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (long call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call), 0, 1));
        program.push_back(BPF_STMT(
            BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
    // Without privileges a filter needs no_new_privs: nothing the process executes may gain
    // privileges the filter would then restrict.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return std::string("PR_SET_NO_NEW_PRIVS: ") + strerror(errno);
    }
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        return std::string("PR_SET_SECCOMP: ") + strerror(errno);
    }
    return "";
}

}  // namespace refuse
