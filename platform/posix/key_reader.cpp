#include "posix/key_reader.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace platform {

namespace {

const int kEscape = 27;

std::int64_t monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

KeyReader::KeyReader(int fd, Hooks hooks, Clock clock)
    : m_fd(fd), m_hooks(std::move(hooks)), m_clock(std::move(clock)) {}

std::int64_t KeyReader::now() const {
    return m_clock ? m_clock() : monotonicMs();
}

void KeyReader::lose() {
    if (m_gone) {
        return;
    }
    m_gone = true;
    if (m_hooks.terminalLost) {
        m_hooks.terminalLost();
    }
}

KeyReader::Byte KeyReader::readByte(int timeoutMs) {
    for (;;) {
        pollfd p = {m_fd, POLLIN, 0};
        int n = poll(&p, 1, timeoutMs);
        if (n < 0) {
            if (errno == EINTR) {
                if (m_hooks.interrupted) {
                    m_hooks.interrupted();
                }
                continue;
            }
            lose();
            return Byte::Gone;
        }
        if (n == 0) {
            return Byte::None;
        }
        // Readable, hung up or in error: the read tells which.
        unsigned char byte;
        ssize_t got = read(m_fd, &byte, 1);
        if (got == 1) {
            m_decoder.feed(byte, now());
            return Byte::Read;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone else made the descriptor non-blocking and the byte went elsewhere.
            return Byte::None;
        }
        lose();
        return Byte::Gone;
    }
}

int KeyReader::keyWaiting() {
    if (m_gone) {
        // Whatever is left, and then an Escape.
        return 1;
    }
    while (!m_decoder.ready(now())) {
        if (readByte(0) != Byte::Read) {
            return m_gone ? 1 : 0;
        }
    }
    return 1;
}

int KeyReader::readKey() {
    for (;;) {
        if (m_decoder.ready(now())) {
            return m_decoder.take();
        }
        if (m_gone) {
            // Nothing more will come: report Escape.
            return kEscape;
        }
        std::int64_t limit = m_decoder.waitLimitMs(now());
        int timeoutMs = limit < 0                                 ? -1
                        : limit > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                  : static_cast<int>(limit);
        readByte(timeoutMs);
    }
}

}  // namespace platform
