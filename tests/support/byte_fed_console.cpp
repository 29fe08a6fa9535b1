#include "byte_fed_console.h"

#include <algorithm>

namespace testconsole {

void ByteFedConsole::typeAt(long atMs, const std::string& bytes) {
    typeAt(atMs, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

void ByteFedConsole::typeAt(long atMs, const std::vector<unsigned char>& bytes) {
    atMs = std::max(atMs, m_lastArrivalMs);
    m_lastArrivalMs = atMs;
    for (unsigned char byte : bytes) {
        m_bytes.push_back({atMs, byte});
    }
}

bool ByteFedConsole::feedArrived() {
    if (m_bytes.empty() || m_bytes.front().atMs > now()) {
        return false;
    }
    m_decoder.feed(m_bytes.front().value, now());
    m_bytes.pop_front();
    return true;
}

int ByteFedConsole::keyWaiting() {
    // As on the terminal: never waits, and reads no byte once a code is ready.
    while (!m_decoder.ready(now())) {
        if (!feedArrived()) {
            return 0;
        }
    }
    return 1;
}

int ByteFedConsole::readKey() {
    bool waited = false;
    for (;;) {
        if (m_decoder.ready(now())) {
            int code = m_decoder.take();
            m_codesRead.push_back({now(), code});
            m_waitingReads += waited ? 1 : 0;
            return code;
        }
        if (feedArrived()) {
            continue;
        }
        // Nothing ready: wait for the next byte, or for the unfinished sequence to decide
        // itself, whichever comes first.
        waited = true;
        std::int64_t limit = m_decoder.waitLimitMs(now());
        long next = m_bytes.empty() ? -1 : m_bytes.front().atMs;
        if (limit >= 0 && (next < 0 || next > now() + limit)) {
            advanceClockTo(now() + static_cast<long>(limit));
        } else if (next >= 0) {
            advanceClockTo(next);
        } else {
            throw ScriptExhausted("the game waits for a key that the script never sends");
        }
    }
}

void ByteFedConsole::sleep(DWORD milliseconds) {
    if (m_onSleep) {
        m_onSleep(milliseconds);
    }
    TestConsole::sleep(milliseconds);
}

}  // namespace testconsole
