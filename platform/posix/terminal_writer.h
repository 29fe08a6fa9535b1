// The one way the console writes to a terminal: every render, the way out, the text for a
// file or a pipe, and a signal handler's hand-back go through writeOut, which never waits
// long for a terminal that takes nothing; and the console's one wait for such a terminal,
// however many of its writes it refuses (StallBudget).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class WriteResult {
    Done,         // every byte written
    Stalled,      // the descriptor took nothing for stallMs: the rest is not written
    Interrupted,  // a request to end came first (only while the console is in charge)
    Failed,       // the descriptor refuses (hung up, a broken pipe, closed)
};

// Bytes a terminal has not taken yet, kept where a signal handler that ends the program can
// find them whole, to write them before it hands the terminal back (so that no sequence is
// cut in two). Async-signal-safe.
class Unsent {
public:
    // nullptr or no bytes: nothing is waiting.
    void set(const char* data, std::size_t size);
    // What is waiting, read as a handler reads it: the bytes (nullptr: none), then their
    // number.
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    // The size is set before the pointer.
    const char* volatile m_data = nullptr;
    volatile std::size_t m_size = 0;
};

// Writes size bytes of data to fd, starting at written (which it advances), waiting at
// most stallMs at a time for a descriptor that takes nothing (0: no wait at all; the time
// starts again whenever it takes something). A write or a wait that a signal interrupts
// goes on, unless a request to end is waiting while the console is still in charge: then
// the request goes first. mayBlock says that fd may block: then each write is preceded by
// a wait for room and is no longer than the system promises to take at once (a pipe's
// PIPE_BUF), so a blocked reader costs no more than the wait. With publish, what is not
// written yet is kept there all along, for a handler that ends the program meanwhile.
// Async-signal-safe.
WriteResult writeOut(int fd, const char* data, std::size_t size, std::size_t& written, int stallMs,
                     bool mayBlock, Unsent* publish = nullptr);

// The console's one wait for a terminal that takes nothing: kStallMs from the first write
// it refused, however many writes it refuses meanwhile. Once that is spent, no write waits
// at all until the terminal takes a whole write again. On the console's clock (clock.h).
class StallBudget {
public:
    static constexpr int kStallMs = 500;

    // How long a write that begins at nowNs may wait for the terminal, in milliseconds.
    int msLeft(std::int64_t nowNs) const;
    // A write that began at startNs ended with result, written bytes taken.
    void after(WriteResult result, std::size_t written, std::int64_t startNs);

private:
    enum class State {
        Taking,   // the terminal takes what it is given: a write may wait it all
        Waiting,  // the terminal has taken nothing since m_sinceNs: the rest of the wait
        Spent,    // the wait is over: no write waits
    };
    State m_state = State::Taking;
    std::int64_t m_sinceNs = 0;
};

}  // namespace platform
