// A pseudo-terminal for the tests: the terminal end a program reads keys from and writes
// to (raw, so bytes pass as they are), and the far end the test types on, reads from, or
// leaves unread, or hangs up. Both ends close with it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class PtyPair {
public:
    PtyPair() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(m_master, 0);
        EXPECT_EQ(grantpt(m_master), 0);
        EXPECT_EQ(unlockpt(m_master), 0);
        m_slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
        EXPECT_GE(m_slave, 0);
        termios modes;
        EXPECT_EQ(tcgetattr(m_slave, &modes), 0);
        cfmakeraw(&modes);
        EXPECT_EQ(tcsetattr(m_slave, TCSANOW, &modes), 0);
    }
    ~PtyPair() {
        hangUp();
        close(m_slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // The terminal's end, as a program has it.
    int terminal() const { return m_slave; }
    // The far end, as a terminal window has it.
    int farEnd() const { return m_master; }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the program has written and the far end has not read yet, without waiting.
    std::string shown() {
        std::string bytes;
        const int flags = fcntl(m_master, F_GETFL);
        fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
        char chunk[4096];
        ssize_t n;
        while ((n = read(m_master, chunk, sizeof chunk)) > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        fcntl(m_master, F_SETFL, flags);
        return bytes;
    }
    void hangUp() {
        if (m_master >= 0) {
            close(m_master);
            m_master = -1;
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
};

}  // namespace testsupport
