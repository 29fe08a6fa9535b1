// The terminal as it is handed back, kept where a signal handler can use it.
#include "posix/hand_back.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::handback {

namespace {

termios g_foundModes;  // the keyboard terminal's modes as the program found them
termios g_inputModes;  // the modes the program runs in
int g_keyboardFd = -1;
// Our input mode may be in force on the keyboard terminal.
volatile sig_atomic_t g_inputModeSet = 0;

int g_outputFd = -1;  // the terminal the picture goes to; -1 when there is none
volatile sig_atomic_t g_outputMayBlock = 0;

// The bytes that hand the terminal back where nothing else can be done (a fault, a second
// request to end). They are prepared after every render, in turn in one of two buffers,
// and only a complete one is marked ready: a signal arriving while one is being written
// finds the other whole.
struct Prepared {
    char bytes[512];
    std::size_t size;
};
Prepared g_prepared[2] = {};
volatile sig_atomic_t g_preparedReady = 0;
// What the terminal has not taken of the last render.
Unsent g_unsent;

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The modes.

void keepFoundModes(int keyboardFd, const termios& found) {
    g_keyboardFd = keyboardFd;
    g_foundModes = found;
}

void setInputModes(const termios& modes) {
    g_inputModes = modes;
    g_inputModeSet = 1;
    tcsetattr(g_keyboardFd, TCSANOW, &g_inputModes);
}

// A program that is not in the terminal's foreground puts the modes back only while they
// are still its own, so a job running in the background doesn't upset the one in the
// foreground.
void restoreModes() {
    if (!g_inputModeSet) {
        return;
    }
    g_inputModeSet = 0;
    // Zeroed first: a C library may fill only the control characters the kernel has (musl
    // leaves the rest of c_cc as it was), and the comparison takes them all.
    termios now = {};
    if (tcgetattr(g_keyboardFd, &now) != 0) {
        return;
    }
    if (tcgetpgrp(g_keyboardFd) != getpgrp() && !sameModes(now, g_inputModes)) {
        return;
    }
    // Changing the modes from the background would stop the program.
    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignore, &before);
    tcsetattr(g_keyboardFd, TCSAFLUSH, &g_foundModes);
    sigaction(SIGTTOU, &before, nullptr);
}

// ---------------------------------------------------------------------------------------
// The output.

void setOutput(int fd, bool mayBlock) {
    g_outputMayBlock = mayBlock ? 1 : 0;
    g_outputFd = fd;
}

bool outputToHandBack() {
    return g_outputFd >= 0;
}

void prepare(const std::string& bytes) {
    const int next = 1 - g_preparedReady;
    Prepared& spare = g_prepared[next];
    spare.size = std::min(bytes.size(), sizeof spare.bytes);
    std::memcpy(spare.bytes, bytes.data(), spare.size);
    // Whole before it is marked ready, also as a signal handler sees it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_preparedReady = next;
}

Unsent& unsent() {
    return g_unsent;
}

void throwAwayOutput(int fd, bool mayBlock) {
    tcflush(fd, TCOFLUSH);
    const char cancel = kCancel;
    std::size_t written = 0;
    writeOut(fd, &cancel, 1, written, 0, mayBlock);
}

// Default colours, cursor visible and below the picture, modes as found, with the bytes
// prepared at the last render. Nothing waits here: whatever the terminal can't take at
// once is thrown away, and the hand-back follows on a terminal made whole again.
void atOnce() {
    const int fd = g_outputFd;
    if (fd >= 0) {
        g_outputFd = -1;
        const bool mayBlock = g_outputMayBlock != 0;
        const char* unsent = g_unsent.data();
        const Prepared& ready = g_prepared[g_preparedReady];
        std::size_t written = 0;
        bool whole = unsent == nullptr || writeOut(fd, unsent, g_unsent.size(), written, 0,
                                                   mayBlock) == WriteResult::Done;
        if (whole) {
            written = 0;
            whole =
                writeOut(fd, ready.bytes, ready.size, written, 0, mayBlock) == WriteResult::Done;
        }
        if (!whole) {
            throwAwayOutput(fd, mayBlock);
            written = 0;
            writeOut(fd, ready.bytes, ready.size, written, 0, mayBlock);
        }
    }
    restoreModes();
}

}  // namespace platform::handback
