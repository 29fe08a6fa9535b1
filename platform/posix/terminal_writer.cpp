// The one way to write to a terminal, and the one wait for a terminal that takes nothing.
#include "posix/terminal_writer.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "posix/clock.h"
#include "posix/terminal_signals.h"

namespace platform {

namespace {

// Waits for fd to take bytes until deadlineNs, for the wake-up pipe too: true when it
// can, false when the time came first or a request to end goes first.
bool waitForRoom(int fd, std::int64_t deadlineNs, bool& interrupted) {
    const int wake = signals::wakeFd();
    for (;;) {
        const std::int64_t left = deadlineNs - monotonicNs();
        const int timeoutMs = left <= 0 ? 0 : static_cast<int>((left + kNsPerMs - 1) / kNsPerMs);
        pollfd p[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        const int n = poll(p, wake >= 0 ? 2 : 1, timeoutMs);
        if (n > 0 && (p[0].revents & POLLOUT)) {
            return true;
        }
        if (n > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // The write that comes next says what went wrong.
            return true;
        }
        if (n > 0 && (p[1].revents & POLLIN)) {
            signals::drainWake(wake);
        }
        if ((n > 0 || (n < 0 && errno == EINTR)) && signals::endGoesFirst()) {
            interrupted = true;
            return false;
        }
        if (n == 0 && left <= 0) {
            return false;
        }
        if (n < 0 && errno != EINTR) {
            return true;
        }
    }
}

}  // namespace

void Unsent::set(const char* data, std::size_t size) {
    m_data = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (data != nullptr && size > 0) {
        m_size = size;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        m_data = data;
    }
}

WriteResult writeOut(int fd, const char* data, std::size_t size, std::size_t& written, int stallMs,
                     bool mayBlock, Unsent* publish) {
    // The stall's time starts with the first wait after the last byte taken.
    std::int64_t deadline = -1;
    auto room = [&](WriteResult& result) {
        if (deadline < 0) {
            deadline = monotonicNs() + std::int64_t(stallMs) * kNsPerMs;
        }
        bool interrupted = false;
        if (waitForRoom(fd, deadline, interrupted)) {
            return true;
        }
        result = interrupted ? WriteResult::Interrupted : WriteResult::Stalled;
        return false;
    };
    WriteResult result = WriteResult::Done;
    while (written < size) {
        if (publish != nullptr) {
            publish->set(data + written, size - written);
        }
        std::size_t chunk = size - written;
        if (mayBlock) {
            // No write may block: each waits for room first and asks no more than a pipe
            // takes at once.
            if (!room(result)) {
                return result;
            }
            chunk = std::min<std::size_t>(chunk, PIPE_BUF);
        }
        const ssize_t n = write(fd, data + written, chunk);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            deadline = -1;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (signals::endGoesFirst()) {
                return WriteResult::Interrupted;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!room(result)) {
                return result;
            }
            continue;
        }
        return WriteResult::Failed;
    }
    if (publish != nullptr) {
        publish->set(nullptr, 0);
    }
    return WriteResult::Done;
}

// ---------------------------------------------------------------------------------------
// The one wait.

int StallBudget::msLeft(std::int64_t nowNs) const {
    const std::int64_t whole = std::int64_t(kStallMs) * kNsPerMs;
    switch (m_state) {
        case State::Taking:
            return kStallMs;
        case State::Waiting:
            return static_cast<int>(std::max<std::int64_t>(0, m_sinceNs + whole - nowNs) /
                                    kNsPerMs);
        case State::Spent:
            break;
    }
    return 0;
}

void StallBudget::after(WriteResult result, std::size_t written, std::int64_t startNs) {
    switch (result) {
        case WriteResult::Done:
            m_state = State::Taking;
            break;
        case WriteResult::Stalled:
            // The wait is over: no later write waits until the terminal takes bytes again.
            m_state = State::Spent;
            break;
        case WriteResult::Interrupted:
        case WriteResult::Failed:
            // Cut short: what is left of the wait counts from the first write refused, or
            // from this one where the terminal took something.
            if (m_state == State::Taking || written > 0) {
                m_state = State::Waiting;
                m_sinceNs = startNs;
            }
            break;
    }
}

}  // namespace platform
