// The test console with a keyboard fed as a terminal feeds one: bytes that arrive at
// virtual times and go through the keyboard decoder (platform::KeyDecoder) into the key
// codes _kbhit and _getch report, the way KeyReader does it on the real terminal. Only
// the bytes the decoder needs are taken, so the rest wait in order, as in the terminal's
// own input queue.
//
// A pass hook runs at every sleep, before the virtual clock moves on: the game sleeps
// once at the end of each pass of its main loop, so that is where a test looks at the
// game between passes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "posix/key_decoder.h"
#include "test_console.h"

namespace testconsole {

class ByteFedConsole : public TestConsole {
public:
    using TestConsole::TestConsole;

    // Bytes that arrive at virtual time atMs (not before those typed earlier).
    void typeAt(long atMs, const std::string& bytes);
    void typeAt(long atMs, const std::vector<unsigned char>& bytes);
    // Bytes that have not reached the decoder yet.
    std::size_t bytesUnread() const { return m_bytes.size(); }
    // When the byte typed last arrives (0 before any).
    long lastArrivalMs() const { return m_lastArrivalMs; }

    // Called at every sleep with the sleep's length, before the clock advances.
    void onSleep(std::function<void(DWORD)> hook) { m_onSleep = std::move(hook); }

    // Codes handed out by _getch, with the virtual time of each read.
    const std::vector<KeyRead>& codesRead() const { return m_codesRead; }
    // _getch calls that found no code ready and had to wait for one.
    int waitingReads() const { return m_waitingReads; }

    int keyWaiting() override;
    int readKey() override;
    void sleep(DWORD milliseconds) override;

private:
    struct Byte {
        long atMs;
        unsigned char value;
    };

    // Feeds the next byte if it has arrived by now; false when none has.
    bool feedArrived();

    platform::KeyDecoder m_decoder;
    std::deque<Byte> m_bytes;
    std::vector<KeyRead> m_codesRead;
    std::function<void(DWORD)> m_onSleep;
    long m_lastArrivalMs = 0;
    int m_waitingReads = 0;
};

}  // namespace testconsole
