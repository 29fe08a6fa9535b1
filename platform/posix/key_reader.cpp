// Key codes read from a terminal's input queue, only the bytes of the next key at a time.
#include "posix/key_reader.h"

#include <poll.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {

namespace {

const int kEscape = 27;
// Ctrl-L: paint the whole picture again.
const unsigned char kRepaint = 0x0c;

constexpr std::int64_t kNsPerSecond = 1000000000;

std::int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The terminal's descriptor.

DescriptorKeySource::DescriptorKeySource(int fd, Clock clock)
    : m_fd(fd), m_clock(std::move(clock)) {}

std::int64_t DescriptorKeySource::nowNs() {
    return m_clock ? m_clock() : monotonicNs();
}

KeySource::Result DescriptorKeySource::next(unsigned char& byte) {
    for (;;) {
        pollfd p = {m_fd, POLLIN, 0};
        int n = poll(&p, 1, 0);
        if (n < 0) {
            return errno == EINTR ? Result::Interrupted : Result::Gone;
        }
        if (n == 0) {
            return Result::Nothing;
        }
        // Readable, hung up or in error: the read tells which.
        ssize_t got = read(m_fd, &byte, 1);
        if (got == 1) {
            return Result::Byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone else made the descriptor non-blocking and the byte went elsewhere.
            return Result::Nothing;
        }
        return Result::Gone;
    }
}

KeySource::Result DescriptorKeySource::wait(std::int64_t deadlineNs, bool forBytes) {
    timespec left = {};
    if (deadlineNs != kNoDeadline) {
        const std::int64_t ns = std::max<std::int64_t>(deadlineNs - nowNs(), 0);
        left = {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
    }
    if (!forBytes) {
        if (nanosleep(&left, nullptr) == 0) {
            return Result::Nothing;
        }
        return errno == EINTR ? Result::Interrupted : Result::Nothing;
    }
    fd_set keyboard;
    FD_ZERO(&keyboard);
    FD_SET(m_fd, &keyboard);
    int ready = pselect(m_fd + 1, &keyboard, nullptr, nullptr,
                        deadlineNs != kNoDeadline ? &left : nullptr, nullptr);
    if (ready < 0) {
        return errno == EINTR ? Result::Interrupted : Result::Gone;
    }
    return ready > 0 ? Result::Byte : Result::Nothing;
}

// ---------------------------------------------------------------------------------------
// The reader.

KeyReader::KeyReader(int fd, Clock clock)
    : m_ownSource(std::make_unique<DescriptorKeySource>(fd, std::move(clock))),
      m_source(*m_ownSource) {}

KeyReader::KeyReader(KeySource& source) : m_source(source) {}

KeyReader::Event KeyReader::look() {
    if (m_lossUntold) {
        m_lossUntold = false;
        return Event::Gone;
    }
    while (wantsBytes()) {
        unsigned char byte = 0;
        switch (m_source.next(byte)) {
            case KeySource::Result::Byte:
                if (byte == kRepaint) {
                    // Not a key: it neither ends an unfinished one nor gives it more time.
                    return Event::Repaint;
                }
                m_decoder.feed(byte, nowMs());
                break;
            case KeySource::Result::Nothing:
                // Nothing is waiting: only now may an unfinished key be decided by its time.
                m_decoder.expire(nowMs());
                return m_decoder.ready() ? Event::Key : Event::Nothing;
            case KeySource::Result::Interrupted:
                return Event::Interrupted;
            case KeySource::Result::Gone:
                m_gone = true;
                return Event::Gone;
        }
    }
    // A code, or a terminal gone: whatever is left, and then an Escape.
    return Event::Key;
}

int KeyReader::take() {
    // Nothing more will come from a terminal that has gone: Escape.
    return m_decoder.ready() ? m_decoder.take() : kEscape;
}

void KeyReader::lose() {
    if (!m_gone) {
        m_gone = true;
        m_lossUntold = true;
    }
}

}  // namespace platform
