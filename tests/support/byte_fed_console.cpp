// The test console whose keyboard is bytes arriving at virtual times, read by the real reader.
#include "byte_fed_console.h"

#include <algorithm>

namespace testconsole {

// ---------------------------------------------------------------------------------------
// The input queue on a virtual clock.

ArrivingBytes::ArrivingBytes()
    : m_clock{[this] { return m_ownNow; },
              [this](long atMs) { m_ownNow = std::max(m_ownNow, atMs); }} {}

ArrivingBytes::ArrivingBytes(Clock clock) : m_clock(std::move(clock)) {}

void ArrivingBytes::type(const std::vector<Chunk>& chunks) {
    for (const Chunk& chunk : chunks) {
        typeAt(chunk.atMs, chunk.bytes);
    }
}

void ArrivingBytes::typeAt(long atMs, const std::string& bytes) {
    typeAt(atMs, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

void ArrivingBytes::typeAt(long atMs, const std::vector<unsigned char>& bytes) {
    atMs = std::max(atMs, m_lastArrivalMs);
    m_lastArrivalMs = atMs;
    for (unsigned char byte : bytes) {
        m_bytes.push_back({atMs, byte});
    }
}

platform::KeySource::ReadResult ArrivingBytes::read(unsigned char* bytes, std::size_t capacity,
                                                    std::size_t& got) {
    got = 0;
    const long at = now();
    while (got < capacity && !m_bytes.empty() && m_bytes.front().atMs <= at) {
        bytes[got++] = m_bytes.front().value;
        m_bytes.pop_front();
    }
    return got > 0 ? ReadResult::Bytes : ReadResult::Empty;
}

platform::KeySource::WaitResult ArrivingBytes::wait(std::int64_t deadlineNs, bool forBytes) {
    ++m_waits;
    const bool byteToCome = forBytes && !m_bytes.empty();
    if (deadlineNs == kNoDeadline && !byteToCome) {
        throw ScriptExhausted("the game waits for a key that the script never sends");
    }
    const long until = deadlineNs == kNoDeadline
                           ? m_bytes.front().atMs
                           : static_cast<long>(deadlineNs / platform::kNsPerMs);
    if (byteToCome && m_bytes.front().atMs <= until) {
        runClockTo(m_bytes.front().atMs);
        return WaitResult::Byte;
    }
    runClockTo(until);
    return WaitResult::Time;
}

// ---------------------------------------------------------------------------------------
// Readers at a pace.

const Pace kReadyOrPausedPace = {"ReadyOrPaused", 150, 2};
const Pace kRunningPace = {"Running", 15, 2};
const Pace kEveryMillisecondPace = {"EveryMillisecond", 1, 1};

namespace {

bool isPrefix(int code) {
    return code == 0 || code == 224;
}

// One key: its first code, and the second code of a special key, which must be ready.
void readOneKey(ArrivingBytes& bytes, platform::ConsoleLoop& loop, KeysRead& read) {
    const int waitsBefore = bytes.waits();
    int code = loop.readKey();
    read.codes.push_back(code);
    if (isPrefix(code)) {
        read.prefixesAlone += loop.keyWaiting() ? 0 : 1;
        read.codes.push_back(loop.readKey());
    }
    read.waits += bytes.waits() - waitsBefore;
}

void finish(const ArrivingBytes& bytes, const platform::KeyReader& reader, KeysRead& read) {
    read.keyUnfinished = reader.midSequence();
    read.unread = bytes.unread();
}

}  // namespace

KeysRead readPolling(ArrivingBytes& bytes, const Pace& pace, long untilMs) {
    platform::KeyReader reader(bytes);
    NoTerminal noTerminal;
    platform::ConsoleLoop loop(noTerminal, reader);
    KeysRead read;
    for (long t = bytes.now(); t <= untilMs; t += pace.passMs) {
        bytes.runClockTo(t);
        for (int poll = 0; poll < pace.polls; ++poll) {
            if (loop.keyWaiting()) {
                readOneKey(bytes, loop, read);
            }
        }
        loop.sleep(static_cast<std::uint32_t>(
            std::max(0L, std::min(t + pace.passMs, untilMs) - bytes.now())));
    }
    finish(bytes, reader, read);
    return read;
}

KeysRead readWaiting(ArrivingBytes& bytes) {
    platform::KeyReader reader(bytes);
    NoTerminal noTerminal;
    platform::ConsoleLoop loop(noTerminal, reader);
    KeysRead read;
    try {
        for (;;) {
            readOneKey(bytes, loop, read);
        }
    } catch (const ScriptExhausted&) {
        // Nothing more to come.
    }
    finish(bytes, reader, read);
    return read;
}

// ---------------------------------------------------------------------------------------
// The console.

int ByteFedConsole::keyWaiting() {
    return m_loop.keyWaiting();
}

int ByteFedConsole::readKey() {
    int waitsBefore = m_bytes.waits();
    int code = m_loop.readKey();
    m_codesRead.push_back({now(), code});
    m_waitingReads += m_bytes.waits() != waitsBefore ? 1 : 0;
    return code;
}

void ByteFedConsole::sleep(DWORD milliseconds) {
    if (m_onSleep) {
        m_onSleep(milliseconds);
    }
    TestConsole::sleep(milliseconds);
}

void ByteFedConsole::whileAsleep(long untilMs) {
    m_loop.sleep(static_cast<std::uint32_t>(std::max(0L, untilMs - now())));
}

}  // namespace testconsole
