// The terminal's descriptor as a source of keys: polled and read, never waited on by a
// read; its flags are never changed (it is shared with the shell). A wait also ends when
// the wake-up pipe of the signal handlers becomes readable (terminal_signals.h), so a
// signal that comes just before it begins ends it.
//
// Where the system has epoll, the waits use two epoll sets made once (the keyboard and the
// pipe; the pipe alone), so a wait, which ends every pass of the program, asks the system to
// watch nothing new: a select sets up and takes down its watch of each descriptor every
// time. Elsewhere, and for a descriptor epoll can't watch, the waits are pselect's.
//
// The ways to wait, best first: epoll_pwait2 (to the nanosecond), epoll_pwait (to the
// millisecond, rounded up), pselect, and for a wait that watches only the time a plain
// sleep. Which ones the C library has is found when the program is built. A call that
// fails for any reason but a signal (a kernel without it, a sandbox that refuses it) is
// never asked again: the waits take the next way from then on, and the wait goes on by it.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "posix/key_source.h"

namespace platform {

class DescriptorKeySource : public KeySource {
public:
    // Nanoseconds of a steady clock; the console's own (clock.h) unless another is given.
    using Clock = std::function<std::int64_t()>;

    explicit DescriptorKeySource(int fd, Clock clock = {}, int wakeFd = -1);
    ~DescriptorKeySource() override;
    DescriptorKeySource(const DescriptorKeySource&) = delete;
    DescriptorKeySource& operator=(const DescriptorKeySource&) = delete;

    ReadResult read(unsigned char* bytes, std::size_t capacity, std::size_t& got) override;
    WaitResult wait(std::int64_t deadlineNs, bool forBytes) override;
    std::int64_t nowNs() override;

    // The ways to wait, best first.
    enum class Way {
        EpollNs,  // epoll_pwait2
        EpollMs,  // epoll_pwait
        Select,   // pselect
        Sleep,    // clock_nanosleep: the time alone, the keyboard can't be watched
    };
    // How the waits wait now (for the tests).
    Way way() const { return m_way; }
    // Whether the waits go through epoll sets (for the tests).
    bool waitsByEpoll() const { return m_epollKeys >= 0; }

private:
    // One try at a wait in the way of the moment; false when the call failed (for any
    // reason but a signal), with nothing waited.
    bool tryWait(const timespec* left, bool forBytes, WaitResult& result);
    bool waitBySelect(const timespec* left, bool forBytes, WaitResult& result);
    bool waitByEpoll(const timespec* left, bool forBytes, WaitResult& result);
    bool waitBySleeping(const timespec* left, WaitResult& result);
    // Closes the epoll sets: the waits are select's from then on.
    void dropEpoll();

    int m_fd;
    Clock m_clock;
    int m_wakeFd;
    // The epoll sets: the keyboard and the pipe, and the pipe alone; -1 where there are none.
    int m_epollKeys = -1;
    int m_epollWake = -1;
    Way m_way = Way::Select;
};

}  // namespace platform
