#include "posix/key_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

KeyReader::KeyReader(int fd, Hooks hooks) : m_fd(fd), m_hooks(std::move(hooks)) {}

int KeyReader::readByte(int timeoutMs) {
    if (m_gone) {
        return -1;
    }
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
            return -1;
        }
        if (n == 0) {
            return -1;
        }
        unsigned char byte;
        ssize_t got = read(m_fd, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        m_gone = true;
        if (m_hooks.terminalLost) {
            m_hooks.terminalLost();
        }
        return -1;
    }
}

int KeyReader::keyWaiting() {
    if (m_pending < 0) {
        m_pending = readByte(0);
    }
    return m_pending >= 0 ? 1 : 0;
}

int KeyReader::readKey() {
    while (m_pending < 0) {
        m_pending = readByte(-1);
        if (m_gone) {
            // Nothing more will come: report Escape, which stops the game.
            return 27;
        }
    }
    int code = m_pending;
    m_pending = -1;
    return code;
}

}  // namespace platform
