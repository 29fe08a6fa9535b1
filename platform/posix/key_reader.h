// Reads the console's key codes from a terminal: bytes from the descriptor, decoded into
// the codes _getch reports. The terminal's own input queue stays the keyboard buffer:
// only the bytes needed for the next key are read.
#pragma once

#include <functional>

namespace platform {

class KeyReader {
public:
    struct Hooks {
        // Called when a wait for a key was interrupted by a signal, so the console can act
        // on it; the wait then goes on.
        std::function<void()> interrupted;
        // Called once the terminal has gone (end of input or a read error).
        std::function<void()> terminalLost;
    };

    explicit KeyReader(int fd, Hooks hooks = {});

    // Non-zero when a key code can be read at once. Never waits.
    int keyWaiting();
    // The next key code, waiting when none is there.
    int readKey();

    bool terminalGone() const { return m_gone; }

private:
    // One byte if the terminal has one ready within timeoutMs (0: don't wait, -1: wait as
    // long as it takes); -1 otherwise.
    int readByte(int timeoutMs);

    int m_fd;
    Hooks m_hooks;
    int m_pending = -1;
    bool m_gone = false;
};

}  // namespace platform
