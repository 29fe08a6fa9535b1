// Runs a program with the first calendar time it reads fixed, for a program no library can
// be preloaded into (a statically linked game): the end-to-end tests and the benchmarks fix
// the game's seed with it, as they do with the preload library for the dynamically linked
// build. The game itself is unchanged.
//
//   fixed_time_exec SECONDS PROGRAM [ARGUMENT...]
//
// PROGRAM runs in this very process (as exec runs it: the same process id, terminal and
// signals). A tracer of its own, which is not its child, watches it from its start until
// its first reading of the calendar time (clock_gettime of CLOCK_REALTIME, time or
// gettimeofday), makes that reading SECONDS, and lets it go. For the reading to be a system
// call, the program is started without the kernel's vDSO (its entry in the auxiliary
// vector is blanked), so that its C library asks the kernel. x86-64 Linux only: elsewhere it
// says so and exits with 125.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if defined(__linux__) && defined(__x86_64__)
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "fixed_time_exec: %s: %s\n", what, strerror(errno));
    exit(126);
}

// The auxiliary vector's vDSO entry, blanked: the program's first instructions have not run.
void withoutVdso(pid_t target) {
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, target, nullptr, &regs) != 0) {
        return;
    }
    unsigned long at = regs.rsp;
    auto word = [&](unsigned long address) {
        errno = 0;
        return static_cast<unsigned long>(ptrace(PTRACE_PEEKDATA, target, address, nullptr));
    };
    const unsigned long argc = word(at);
    at += 8 * (argc + 2);    // argc, the arguments, their null
    while (word(at) != 0) {  // the environment
        at += 8;
    }
    at += 8;
    for (int i = 0; i < 64; ++i, at += 16) {
        const unsigned long type = word(at);
        if (type == AT_NULL || errno != 0) {
            return;
        }
        if (type == AT_SYSINFO_EHDR) {
            ptrace(PTRACE_POKEDATA, target, at, reinterpret_cast<void*>(AT_IGNORE));
            return;
        }
    }
}

// At the end of a system call: makes it answer seconds if it read the calendar time.
bool fixReading(pid_t target, long seconds) {
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, target, nullptr, &regs) != 0) {
        return false;
    }
    const long call = static_cast<long>(regs.orig_rax);
    if (static_cast<long>(regs.rax) == -ENOSYS) {
        return false;  // the start of a call, not its end
    }
    if (call == SYS_clock_gettime &&
        (regs.rdi == CLOCK_REALTIME || regs.rdi == CLOCK_REALTIME_COARSE) && regs.rax == 0) {
        ptrace(PTRACE_POKEDATA, target, regs.rsi, reinterpret_cast<void*>(seconds));
        return true;
    }
    if (call == SYS_gettimeofday && regs.rax == 0 && regs.rdi != 0) {
        ptrace(PTRACE_POKEDATA, target, regs.rdi, reinterpret_cast<void*>(seconds));
        return true;
    }
    if (call == SYS_time) {
        if (regs.rdi != 0) {
            ptrace(PTRACE_POKEDATA, target, regs.rdi, reinterpret_cast<void*>(seconds));
        }
        regs.rax = static_cast<unsigned long long>(seconds);
        ptrace(PTRACE_SETREGS, target, nullptr, &regs);
        return true;
    }
    return false;
}

// The tracer: from the program's exec to its first reading of the calendar time.
void trace(pid_t target, long seconds) {
    bool started = false;
    bool inCall = false;
    for (;;) {
        int status = 0;
        if (waitpid(target, &status, __WALL) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (!WIFSTOPPED(status)) {
            return;  // it ended before reading the time
        }
        const int sig = WSTOPSIG(status);
        const int event = status >> 16;
        int pass = 0;
        if (event == PTRACE_EVENT_EXEC) {
            withoutVdso(target);
            started = true;
            // Stopped inside execve: the next stop is its end.
            inCall = true;
        } else if (event == PTRACE_EVENT_STOP) {
            // Stopped as a job: it stays stopped until it is continued.
            ptrace(PTRACE_LISTEN, target, nullptr, nullptr);
            continue;
        } else if (sig == (SIGTRAP | 0x80)) {
            inCall = !inCall;
            if (!inCall && fixReading(target, seconds)) {
                ptrace(PTRACE_DETACH, target, nullptr, nullptr);
                return;
            }
        } else {
            pass = sig;  // a signal for the program: it gets it
        }
        ptrace(started ? PTRACE_SYSCALL : PTRACE_CONT, target, nullptr,
               reinterpret_cast<void*>(static_cast<long>(pass)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: fixed_time_exec SECONDS PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const long seconds = strtol(argv[1], nullptr, 10);
    const pid_t target = getpid();
    int toTracer[2], fromTracer[2];
    if (pipe2(toTracer, O_CLOEXEC) != 0 || pipe2(fromTracer, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    const pid_t first = fork();
    if (first < 0) {
        fail("fork");
    }
    if (first == 0) {
        // The tracer is a grandchild: the program never has a child of ours to reap.
        if (fork() != 0) {
            _exit(0);
        }
        setpgid(0, 0);  // out of the terminal's way: the keyboard's signals are not for it
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const pid_t self = getpid();
        char go;
        if (write(fromTracer[1], &self, sizeof self) != sizeof self ||
            read(toTracer[0], &go, 1) != 1) {
            _exit(1);
        }
        const bool attached =
            ptrace(PTRACE_SEIZE, target, nullptr,
                   reinterpret_cast<void*>(long(PTRACE_O_TRACEEXEC | PTRACE_O_TRACESYSGOOD))) == 0;
        const int error = attached ? 0 : errno;
        if (write(fromTracer[1], &error, sizeof error) != sizeof error || !attached) {
            _exit(1);
        }
        trace(target, seconds);
        _exit(0);
    }
    waitpid(first, nullptr, 0);
    pid_t tracer = 0;
    if (read(fromTracer[0], &tracer, sizeof tracer) != sizeof tracer) {
        fail("starting the tracer");
    }
    // Where the system lets only a process's ancestors trace it (Yama), this one may.
    prctl(PR_SET_PTRACER, static_cast<unsigned long>(tracer), 0, 0, 0);
    int error = 0;
    if (write(toTracer[1], "g", 1) != 1 ||
        read(fromTracer[0], &error, sizeof error) != sizeof error) {
        fail("starting the tracer");
    }
    if (error != 0) {
        errno = error;
        fail("tracing the program");
    }
    execvp(argv[2], argv + 2);
    fail(argv[2]);
}

#else

int main() {
    fprintf(stderr, "fixed_time_exec: works on x86-64 Linux only\n");
    return 125;
}

#endif
