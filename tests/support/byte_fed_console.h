// The test console with a keyboard fed as a terminal feeds one: bytes that arrive at
// virtual times in a queue of their own (ArrivingBytes), read by the real key reader
// (platform::KeyReader) in the real console loop (platform::ConsoleLoop) into the key codes
// _kbhit and _getch report, with the keyboard watched while the program sleeps. The reader
// takes whatever has arrived into its own key queue, and the program gets the keys from
// there one at a time, in order. There is no terminal behind it: no signals, nothing to
// render, no stop, so a repaint request (Ctrl-L) does nothing here.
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

#include "posix/clock.h"
#include "posix/console_loop.h"
#include "posix/key_reader.h"
#include "posix/key_source.h"
#include "test_console.h"

namespace testconsole {

// Bytes that reach the terminal's input queue at one moment.
struct Chunk {
    long atMs;
    std::string bytes;
};

// A terminal's input queue on a virtual clock: bytes typed to arrive at given times, read
// as a key reader reads a terminal. A wait lets the clock run on to the next arrival (when
// it waits for bytes) or to the end of the wait; one that would wait for ever, with nothing
// more to come, throws ScriptExhausted.
class ArrivingBytes : public platform::KeySource {
public:
    // The virtual clock: what time it is, and letting it run on to a later time.
    struct Clock {
        std::function<long()> now;
        std::function<void(long)> runTo;
    };

    // On a clock of its own that starts at 0 and moves by runClockTo and by waiting reads.
    ArrivingBytes();
    explicit ArrivingBytes(Clock clock);
    ArrivingBytes(const ArrivingBytes&) = delete;
    ArrivingBytes& operator=(const ArrivingBytes&) = delete;

    // Bytes that arrive at virtual time atMs (not before those typed earlier).
    void typeAt(long atMs, const std::string& bytes);
    void typeAt(long atMs, const std::vector<unsigned char>& bytes);
    // Each chunk, at its time.
    void type(const std::vector<Chunk>& chunks);
    // Bytes not read yet.
    std::size_t unread() const { return m_bytes.size(); }
    // When the byte typed last arrives (0 before any).
    long lastArrivalMs() const { return m_lastArrivalMs; }
    // Waits on the clock, for a byte or for a time.
    int waits() const { return m_waits; }

    long now() const { return m_clock.now(); }
    // Lets the clock run on to atMs (never back), as the game's sleeps do.
    void runClockTo(long atMs) { m_clock.runTo(atMs); }

    ReadResult read(unsigned char* bytes, std::size_t capacity, std::size_t& got) override;
    WaitResult wait(std::int64_t deadlineNs, bool forBytes) override;
    std::int64_t nowNs() override { return std::int64_t(now()) * platform::kNsPerMs; }

private:
    struct Byte {
        long atMs;
        unsigned char value;
    };

    Clock m_clock;
    long m_ownNow = 0;
    std::deque<Byte> m_bytes;
    long m_lastArrivalMs = 0;
    int m_waits = 0;
};

// How often a reader is asked for keys: each pass asks `polls` times at one moment and
// then sleeps passMs with the keyboard watched, as the game's main loop does on the
// terminal console.
struct Pace {
    const char* name;
    long passMs;
    int polls;
};
// The game's own passes: two polls, then 150 ms while Ready or Paused, 15 ms while Running.
extern const Pace kReadyOrPausedPace;
extern const Pace kRunningPace;
// A poll every millisecond.
extern const Pace kEveryMillisecondPace;

// The console loop's work where no terminal is behind it: no signals to act on, nothing
// to render or repaint, no stop to take, and bytes that never go.
class NoTerminal : public platform::ConsoleLoop::Console {
public:
    void actOnSignals() override {}
    void render() override {}
    void repaintAll() override {}
    void takeStop() override {}
    void signalFromKey(int) override {}
    void terminalGone() override {}
};

// What a reader made of the bytes typed.
struct KeysRead {
    std::vector<int> codes;
    int waits = 0;          // waits in reads of a key (_getch)
    int prefixesAlone = 0;  // prefixes whose second code was not ready with them
    bool keyUnfinished = false;
    std::size_t unread = 0;  // bytes that have not arrived by the end
};

// The keys of the bytes typed, read by the real reader and loop polled at the pace from the
// clock's time until untilMs: a poll asks whether a key is waiting and, when one is, reads
// it (both codes of a special key).
KeysRead readPolling(ArrivingBytes& bytes, const Pace& pace, long untilMs);
// The keys read one after another by a reader that waits for each, until it would wait
// for one that never comes.
KeysRead readWaiting(ArrivingBytes& bytes);

class ByteFedConsole : public TestConsole {
public:
    using TestConsole::TestConsole;

    // Bytes that arrive at virtual time atMs (not before those typed earlier).
    void typeAt(long atMs, const std::string& bytes) { m_bytes.typeAt(atMs, bytes); }
    void typeAt(long atMs, const std::vector<unsigned char>& bytes) { m_bytes.typeAt(atMs, bytes); }
    // Bytes that have not reached the reader yet.
    std::size_t bytesUnread() const { return m_bytes.unread(); }
    // Key codes the reader has read and the program has not taken yet.
    std::size_t codesQueued() const { return m_reader.queued(); }
    // Whether anything typed is still to come to the program: bytes not read yet, codes
    // queued, or a key not finished.
    bool inputLeft() const { return bytesUnread() != 0 || codesQueued() != 0 || keyUnfinished(); }
    // When the byte typed last arrives (0 before any).
    long lastArrivalMs() const { return m_bytes.lastArrivalMs(); }
    // Whether the bytes read so far end inside a key: an Escape or a sequence that waits
    // for more bytes or for its time.
    bool keyUnfinished() const { return m_reader.midSequence(); }

    // Called at every sleep with the sleep's length, before the clock advances.
    void onSleep(std::function<void(DWORD)> hook) { m_onSleep = std::move(hook); }

    // Codes handed out by _getch, with the virtual time of each read.
    const std::vector<KeyRead>& codesRead() const { return m_codesRead; }
    // _getch calls that found no code ready and had to wait for one.
    int waitingReads() const { return m_waitingReads; }

    int keyWaiting() override;
    int readKey() override;
    void sleep(DWORD milliseconds) override;

protected:
    // The sleep is the console loop's, on the virtual clock.
    void whileAsleep(long untilMs) override;

private:
    ArrivingBytes m_bytes{{[this] { return now(); }, [this](long atMs) { advanceClockTo(atMs); }}};
    platform::KeyReader m_reader{m_bytes};
    NoTerminal m_noTerminal;
    platform::ConsoleLoop m_loop{m_noTerminal, m_reader};
    std::vector<KeyRead> m_codesRead;
    std::function<void(DWORD)> m_onSleep;
    int m_waitingReads = 0;
};

}  // namespace testconsole
