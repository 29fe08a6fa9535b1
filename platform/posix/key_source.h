// Where a key reader's bytes come from: a terminal's input queue, the clock they are timed
// by, and a way to wait for a byte or for a time. The terminal's descriptor is one
// (descriptor_key_source.h); a test's bytes on a virtual clock are another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class KeySource {
public:
    // What a read found.
    enum class ReadResult {
        Bytes,        // bytes were read
        Empty,        // no byte is waiting
        Interrupted,  // a signal came first
        Gone,         // the terminal has gone
    };
    // What ended a wait.
    enum class WaitResult {
        Byte,         // a byte is waiting, or the terminal hung up: a read tells which
        Time,         // the time came
        Interrupted,  // a signal came first
        Unwatchable,  // the keyboard can't be watched (nor, waiting for the time alone, the
                      // time): nothing was waited for
    };
    // A wait with no time limit.
    static constexpr std::int64_t kNoDeadline = -1;

    virtual ~KeySource() = default;
    // The bytes waiting in the queue, as many as fit in capacity (got says how many), if
    // any is waiting. Never waits.
    virtual ReadResult read(unsigned char* bytes, std::size_t capacity, std::size_t& got) = 0;
    // Waits until deadlineNs on the source's clock (kNoDeadline: as long as it takes) or,
    // with forBytes, until a byte is waiting, whichever comes first.
    virtual WaitResult wait(std::int64_t deadlineNs, bool forBytes) = 0;
    // Nanoseconds of a steady clock.
    virtual std::int64_t nowNs() = 0;
};

}  // namespace platform
