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

platform::KeySource::Result ArrivingBytes::next(unsigned char& byte, int timeoutMs) {
    if (m_bytes.empty() || m_bytes.front().atMs > now()) {
        if (timeoutMs == 0) {
            return Result::Nothing;
        }
        ++m_waits;
        if (m_bytes.empty() && timeoutMs < 0) {
            throw ScriptExhausted("the game waits for a key that the script never sends");
        }
        long until = timeoutMs < 0 ? m_bytes.front().atMs : now() + timeoutMs;
        if (m_bytes.empty() || m_bytes.front().atMs > until) {
            runClockTo(until);
            return Result::Nothing;
        }
        runClockTo(m_bytes.front().atMs);
    }
    byte = m_bytes.front().value;
    m_bytes.pop_front();
    return Result::Byte;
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
void readOneKey(platform::KeyReader& reader, KeysRead& read) {
    int code = reader.readKey();
    read.codes.push_back(code);
    if (isPrefix(code)) {
        read.prefixesAlone += reader.keyWaiting() ? 0 : 1;
        read.codes.push_back(reader.readKey());
    }
}

void finish(const ArrivingBytes& bytes, const platform::KeyReader& reader, int waitsBefore,
            KeysRead& read) {
    read.waits = bytes.waits() - waitsBefore;
    read.keyUnfinished = reader.midSequence();
    read.unread = bytes.unread();
}

}  // namespace

void watchWhileAsleep(ArrivingBytes& bytes, platform::KeyReader& reader, long untilMs) {
    while (reader.wantsBytes()) {
        // The next moment the reader has something to do: a byte arrives, or the key read
        // so far is decided by its time.
        long next = bytes.nextArrivalMs();
        long at = next < 0 ? untilMs + 1 : std::max(next, bytes.now());
        std::int64_t decidesIn = reader.decidesInMs();
        if (decidesIn >= 0) {
            at = std::min(at, bytes.now() + static_cast<long>(decidesIn));
        }
        if (at > untilMs) {
            break;
        }
        bytes.runClockTo(at);
        reader.keyWaiting();
    }
}

KeysRead readPolling(ArrivingBytes& bytes, const Pace& pace, long untilMs) {
    platform::KeyReader reader(bytes);
    KeysRead read;
    int waitsBefore = bytes.waits();
    for (long t = bytes.now(); t <= untilMs; t += pace.passMs) {
        bytes.runClockTo(t);
        for (int poll = 0; poll < pace.polls; ++poll) {
            if (reader.keyWaiting()) {
                readOneKey(reader, read);
            }
        }
        watchWhileAsleep(bytes, reader, std::min(t + pace.passMs, untilMs));
    }
    finish(bytes, reader, waitsBefore, read);
    return read;
}

KeysRead readWaiting(ArrivingBytes& bytes) {
    platform::KeyReader reader(bytes);
    KeysRead read;
    int waitsBefore = bytes.waits();
    try {
        for (;;) {
            readOneKey(reader, read);
        }
    } catch (const ScriptExhausted&) {
        // Nothing more to come.
    }
    finish(bytes, reader, waitsBefore, read);
    return read;
}

// ---------------------------------------------------------------------------------------
// The console.

int ByteFedConsole::keyWaiting() {
    return m_reader.keyWaiting();
}

int ByteFedConsole::readKey() {
    int waitsBefore = m_bytes.waits();
    int code = m_reader.readKey();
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

}  // namespace testconsole
