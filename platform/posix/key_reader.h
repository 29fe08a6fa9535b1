// Reads the console's key codes from a terminal: bytes from the descriptor, decoded into
// the codes _getch reports (key_decoder.h). The terminal's own input queue stays the
// keyboard buffer: only the bytes needed for the next key are read, one at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "posix/key_decoder.h"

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

    // Milliseconds of a steady clock; CLOCK_MONOTONIC unless another is given.
    using Clock = std::function<std::int64_t()>;

    explicit KeyReader(int fd, Hooks hooks = {}, Clock clock = {});

    // Non-zero when a key code can be read at once. Never waits.
    int keyWaiting();
    // The next key code, waiting when none is there. Once the terminal has gone, the
    // codes of the key decoded last and then Escape, which stops the game.
    int readKey();

    bool terminalGone() const { return m_gone; }

private:
    enum class Byte { Read, None, Gone };

    // One byte into the decoder if the terminal has one within timeoutMs (0: don't wait,
    // -1: wait as long as it takes).
    Byte readByte(int timeoutMs);
    void lose();
    std::int64_t now() const;

    int m_fd;
    Hooks m_hooks;
    Clock m_clock;
    KeyDecoder m_decoder;
    bool m_gone = false;
};

}  // namespace platform
