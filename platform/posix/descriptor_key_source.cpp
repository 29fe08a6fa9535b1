// The terminal's descriptor as a source of keys: read without waiting, and waited for by
// the best way the system offers.
#include "posix/descriptor_key_source.h"

#include <poll.h>
#include <sys/select.h>
#if defined(BLOCKFALL_HAVE_EPOLL)
#include <sys/epoll.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <initializer_list>
#include <utility>

#include "posix/clock.h"
#include "posix/terminal_signals.h"

namespace platform {

DescriptorKeySource::DescriptorKeySource(int fd, Clock clock, int wakeFd)
    : m_fd(fd), m_clock(std::move(clock)), m_wakeFd(wakeFd) {
#if defined(BLOCKFALL_HAVE_EPOLL)
    // Both sets or neither: a descriptor epoll refuses (a file, say) is waited for by select.
    auto set = [](std::initializer_list<int> fds) {
        const int epoll = epoll_create1(EPOLL_CLOEXEC);
        for (int each : fds) {
            epoll_event watch = {};
            watch.events = EPOLLIN;
            watch.data.fd = each;
            if (epoll >= 0 && each >= 0 && epoll_ctl(epoll, EPOLL_CTL_ADD, each, &watch) != 0) {
                close(epoll);
                return -1;
            }
        }
        return epoll;
    };
    m_epollKeys = set({m_fd, m_wakeFd});
    m_epollWake = set({m_wakeFd});
    if (m_epollKeys < 0 || m_epollWake < 0) {
        dropEpoll();
    }
#if defined(BLOCKFALL_HAVE_EPOLL_PWAIT2)
    m_way = m_epollKeys >= 0 ? Way::EpollNs : Way::Select;
#else
    m_way = m_epollKeys >= 0 ? Way::EpollMs : Way::Select;
#endif
#endif
}

DescriptorKeySource::~DescriptorKeySource() {
    dropEpoll();
}

void DescriptorKeySource::dropEpoll() {
    for (int* set : {&m_epollKeys, &m_epollWake}) {
        if (*set >= 0) {
            close(*set);
            *set = -1;
        }
    }
}

std::int64_t DescriptorKeySource::nowNs() {
    return m_clock ? m_clock() : monotonicNs();
}

KeySource::ReadResult DescriptorKeySource::read(unsigned char* bytes, std::size_t capacity,
                                                std::size_t& got) {
    got = 0;
    for (;;) {
        pollfd p = {m_fd, POLLIN, 0};
        int n = poll(&p, 1, 0);
        if (n < 0) {
            return errno == EINTR ? ReadResult::Interrupted : ReadResult::Gone;
        }
        if (n == 0) {
            return ReadResult::Empty;
        }
        // Readable, hung up or in error: the read tells which. The terminal gives what it
        // has, without waiting for more.
        ssize_t n_read = ::read(m_fd, bytes, capacity);
        if (n_read > 0) {
            got = static_cast<std::size_t>(n_read);
            return ReadResult::Bytes;
        }
        if (n_read < 0 && errno == EINTR) {
            continue;
        }
        if (n_read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone else made the descriptor non-blocking and the bytes went elsewhere.
            return ReadResult::Empty;
        }
        return ReadResult::Gone;
    }
}

KeySource::WaitResult DescriptorKeySource::wait(std::int64_t deadlineNs, bool forBytes) {
    for (;;) {
        timespec left = {};
        if (deadlineNs != kNoDeadline) {
            const std::int64_t ns = std::max<std::int64_t>(deadlineNs - nowNs(), 0);
            left = {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
        }
        WaitResult result = WaitResult::Time;
        if (tryWait(deadlineNs != kNoDeadline ? &left : nullptr, forBytes, result)) {
            return result;
        }
        // The call failed, and would again (a kernel without it, a sandbox that refuses
        // it): the next way, for good. Each way is tried at most once, so a wait never spins.
        switch (m_way) {
            case Way::EpollNs:
                m_way = Way::EpollMs;
                break;
            case Way::EpollMs:
                dropEpoll();
                m_way = Way::Select;
                break;
            case Way::Select:
                if (forBytes) {
                    // The keyboard can't be watched; a wait for the time alone may still
                    // be made by select.
                    return WaitResult::Unwatchable;
                }
                m_way = Way::Sleep;
                break;
            case Way::Sleep:
                // Not even a sleep: the time can't be waited for either.
                return WaitResult::Unwatchable;
        }
    }
}

bool DescriptorKeySource::tryWait(const timespec* left, bool forBytes, WaitResult& result) {
    switch (m_way) {
        case Way::EpollNs:
        case Way::EpollMs:
            return waitByEpoll(left, forBytes, result);
        case Way::Select:
            return waitBySelect(left, forBytes, result);
        case Way::Sleep:
            if (forBytes) {
                result = WaitResult::Unwatchable;
                return true;
            }
            return waitBySleeping(left, result);
    }
    return false;
}

bool DescriptorKeySource::waitBySelect(const timespec* left, bool forBytes, WaitResult& result) {
    fd_set watched;
    FD_ZERO(&watched);
    int highest = -1;
    if (forBytes) {
        FD_SET(m_fd, &watched);
        highest = m_fd;
    }
    if (m_wakeFd >= 0) {
        FD_SET(m_wakeFd, &watched);
        highest = std::max(highest, m_wakeFd);
    }
    int ready = pselect(highest + 1, &watched, nullptr, nullptr, left, nullptr);
    if (ready < 0) {
        result = WaitResult::Interrupted;
        return errno == EINTR;
    }
    if (m_wakeFd >= 0 && FD_ISSET(m_wakeFd, &watched)) {
        // A handler noted something: the console acts on it first.
        signals::drainWake(m_wakeFd);
        result = WaitResult::Interrupted;
        return true;
    }
    result = ready > 0 ? WaitResult::Byte : WaitResult::Time;
    return true;
}

bool DescriptorKeySource::waitByEpoll(const timespec* left, bool forBytes, WaitResult& result) {
#if defined(BLOCKFALL_HAVE_EPOLL)
    epoll_event events[2];
    const int set = forBytes ? m_epollKeys : m_epollWake;
    int ready = -1;
    if (m_way == Way::EpollNs) {
#if defined(BLOCKFALL_HAVE_EPOLL_PWAIT2)
        ready = epoll_pwait2(set, events, 2, left, nullptr);
#else
        errno = ENOSYS;
#endif
    } else {
        // Whole milliseconds, rounded up: a wait never ends before its time.
        int ms = -1;
        if (left != nullptr) {
            const std::int64_t ns = std::int64_t(left->tv_sec) * kNsPerSecond + left->tv_nsec;
            ms = static_cast<int>(std::min<std::int64_t>((ns + kNsPerMs - 1) / kNsPerMs, INT_MAX));
        }
        ready = epoll_pwait(set, events, 2, ms, nullptr);
    }
    if (ready < 0) {
        result = WaitResult::Interrupted;
        return errno == EINTR;
    }
    result = ready > 0 ? WaitResult::Byte : WaitResult::Time;
    for (int i = 0; i < ready; ++i) {
        if (m_wakeFd >= 0 && events[i].data.fd == m_wakeFd) {
            // A handler noted something: the console acts on it first.
            signals::drainWake(m_wakeFd);
            result = WaitResult::Interrupted;
        }
    }
    return true;
#else
    (void)left;
    (void)forBytes;
    (void)result;
    errno = ENOSYS;
    return false;
#endif
}

// The last way, for the time alone: the wake-up pipe can't be watched, so what a handler
// wrote before the sleep is looked for first; a signal during it ends it all the same.
bool DescriptorKeySource::waitBySleeping(const timespec* left, WaitResult& result) {
    if (m_wakeFd >= 0) {
        pollfd p = {m_wakeFd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            signals::drainWake(m_wakeFd);
            result = WaitResult::Interrupted;
            return true;
        }
    }
    if (left == nullptr) {
        // No time limit, no keyboard: until a signal comes.
        pause();
        result = WaitResult::Interrupted;
        return true;
    }
#if defined(BLOCKFALL_HAVE_CLOCK_NANOSLEEP)
    const int failed = clock_nanosleep(CLOCK_MONOTONIC, 0, left, nullptr);
#else
    const int failed = nanosleep(left, nullptr) == 0 ? 0 : errno;
#endif
    if (failed != 0) {
        result = WaitResult::Interrupted;
        return failed == EINTR;
    }
    result = WaitResult::Time;
    return true;
}

}  // namespace platform
