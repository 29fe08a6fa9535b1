// A pipe for the tests: a keyboard the test types on, a terminal whose reader the test
// plays (or leaves stalled), a wake-up pipe. Both ends close with it.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class Pipe {
public:
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        m_read = fds[0];
        m_write = fds[1];
    }
    ~Pipe() {
        closeWriteEnd();
        closeReadEnd();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return m_read; }
    int writeEnd() const { return m_write; }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(m_write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeWriteEnd() { closeEnd(m_write); }
    void closeReadEnd() { closeEnd(m_read); }
    // Bytes still in the pipe, not read by anyone.
    int unread() const {
        int n = -1;
        EXPECT_EQ(ioctl(m_read, FIONREAD, &n), 0);
        return n;
    }

private:
    static void closeEnd(int& fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }

    int m_read = -1;
    int m_write = -1;
};

}  // namespace testsupport
