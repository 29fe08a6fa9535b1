// Key codes read from a terminal's input queue, only the bytes of the next key at a time.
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
// Ctrl-L: paint the whole picture again.
const unsigned char kRepaint = 0x0c;

std::int64_t monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The terminal's descriptor.

DescriptorKeySource::DescriptorKeySource(int fd, std::function<void()> interrupted, Clock clock)
    : m_fd(fd), m_interrupted(std::move(interrupted)), m_clock(std::move(clock)) {}

std::int64_t DescriptorKeySource::nowMs() {
    return m_clock ? m_clock() : monotonicMs();
}

KeySource::Result DescriptorKeySource::next(unsigned char& byte, int timeoutMs) {
    for (;;) {
        pollfd p = {m_fd, POLLIN, 0};
        int n = poll(&p, 1, timeoutMs);
        if (n < 0) {
            if (errno == EINTR) {
                if (m_interrupted) {
                    m_interrupted();
                }
                continue;
            }
            return Result::Gone;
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

// ---------------------------------------------------------------------------------------
// The reader.

KeyReader::KeyReader(int fd, Hooks hooks, Clock clock)
    : m_ownSource(std::make_unique<DescriptorKeySource>(fd, std::move(hooks.interrupted),
                                                        std::move(clock))),
      m_source(*m_ownSource),
      m_terminalLost(std::move(hooks.terminalLost)) {}

KeyReader::KeyReader(KeySource& source, std::function<void()> terminalLost)
    : m_source(source), m_terminalLost(std::move(terminalLost)) {}

void KeyReader::lose() {
    if (m_gone) {
        return;
    }
    m_gone = true;
    if (m_terminalLost) {
        m_terminalLost();
    }
}

bool KeyReader::takeRepaintRequest() {
    bool requested = m_repaintRequested;
    m_repaintRequested = false;
    return requested;
}

KeySource::Result KeyReader::pull(int timeoutMs) {
    unsigned char byte = 0;
    KeySource::Result got = m_source.next(byte, timeoutMs);
    if (got == KeySource::Result::Byte) {
        if (byte == kRepaint) {
            // Not a key: it neither ends an unfinished one nor gives it more time.
            m_repaintRequested = true;
        } else {
            m_decoder.feed(byte, m_source.nowMs());
        }
    } else if (got == KeySource::Result::Gone) {
        lose();
    }
    return got;
}

int KeyReader::keyWaiting() {
    while (!m_gone && !m_decoder.ready()) {
        if (pull(0) == KeySource::Result::Nothing) {
            // Nothing is waiting: only now may an unfinished key be decided by its time.
            m_decoder.expire(m_source.nowMs());
            return m_decoder.ready() ? 1 : 0;
        }
    }
    // A code, or a terminal gone: whatever is left, and then an Escape.
    return 1;
}

int KeyReader::readKey() {
    for (;;) {
        if (m_decoder.ready()) {
            return m_decoder.take();
        }
        if (m_gone) {
            // Nothing more will come: report Escape.
            return kEscape;
        }
        if (pull(0) != KeySource::Result::Nothing) {
            continue;
        }
        m_decoder.expire(m_source.nowMs());
        if (m_decoder.ready()) {
            continue;
        }
        // Wait for the next byte, but not past the moment an unfinished key decides itself.
        std::int64_t limit = m_decoder.waitLimitMs(m_source.nowMs());
        int timeoutMs = limit < 0                                 ? -1
                        : limit > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                  : static_cast<int>(limit);
        pull(timeoutMs);
    }
}

}  // namespace platform
