// The in-memory console of the tests: screen buffer, scripted keys and a virtual clock.
#include "test_console.h"

#include <algorithm>

namespace testconsole {

// Replaces the real console with one held in memory: output lands in the host's screen buffer, or
// in a string once redirected, and keys come from a queue that gives each a virtual time. The
// clock moves only through readKey, sleep and advanceClockTo, so tests never wait in real time;
// keyWaiting just compares the front key's time with it. Construction routes the streams and
// installs the object, and destruction uninstalls it.
TestConsole::TestConsole(int width, int height, int windowWidth, int windowHeight)
    : ConsoleHost(width, height) {
    if (windowWidth > 0 && windowHeight > 0) {
        screen().setWindow(windowWidth, windowHeight);
    }
    routeStreams(false);
    platform::installConsole(this);
}

TestConsole::~TestConsole() {
    // The route's callback appends to m_redirected through this, so the route ends while the
    // object is still whole.
    m_redirectRoute.reset();
    platform::installConsole(nullptr);
}

void TestConsole::redirectOutput() {
    unrouteStreams();
    m_outputRedirected = true;
    m_redirectRoute = std::make_unique<platform::StreamRoute>(
        platform::StreamRoute::Streams::Output,
        [this](const char* data, std::size_t size) { m_redirected.append(data, size); });
}

const std::string& TestConsole::redirectedText() const {
    if (m_redirectRoute) {
        m_redirectRoute->drain();
    }
    return m_redirected;
}

char TestConsole::charAt(int column, int row) const {
    return static_cast<char>(screen().at(column - 1, row - 1).ch);
}

std::uint16_t TestConsole::attrAt(int column, int row) const {
    return screen().at(column - 1, row - 1).attr;
}

std::string TestConsole::text(int column, int row, int length) const {
    if (length < 0) {
        // From column 10 of an 80-column screen this gives 80 - 10 + 1 = 71 characters, the last
        // one from column 80.
        length = screen().width() - column + 1;
    }
    std::string out;
    for (int i = 0; i < length; ++i) {
        out.push_back(charAt(column + i, row));
    }
    return out;
}

void TestConsole::press(std::initializer_list<int> codes) {
    press(std::vector<int>(codes));
}

void TestConsole::press(const std::vector<int>& codes) {
    pressAt(m_now, codes);
}

void TestConsole::pressAt(long atMs, std::initializer_list<int> codes) {
    pressAt(atMs, std::vector<int>(codes));
}

void TestConsole::pressAt(long atMs, const std::vector<int>& codes) {
    // Keys stay in the order pressed: a key can't become readable before one pressed
    // earlier.
    if (!m_keys.empty()) {
        // With a key due at 500 still queued, one pressed for 200 becomes due at 500 too. Keys
        // already read no longer count.
        atMs = std::max(atMs, m_keys.back().atMs);
    }
    for (int code : codes) {
        m_keys.push_back({atMs, code});
    }
}

int TestConsole::keyWaiting() {
    ++m_kbhitCalls;
    return !m_keys.empty() && m_keys.front().atMs <= m_now ? 1 : 0;
}

int TestConsole::readKey() {
    ++m_getchCalls;
    if (m_keys.empty()) {
        throw ScriptExhausted("the game waits for a key that the script never sends");
    }
    // Waiting for a key lets the virtual clock run until it comes.
    m_now = std::max(m_now, m_keys.front().atMs);
    int code = m_keys.front().code;
    m_keys.pop_front();
    m_reads.push_back({m_now, code});
    return code;
}

void TestConsole::sleep(DWORD milliseconds) {
    // Checked before recording: with a limit of 3, three sleeps pass and the fourth throws without
    // being listed.
    if (m_sleeps.size() >= m_sleepLimit) {
        throw ScriptExhausted("the game slept more often than the test allows");
    }
    m_sleeps.push_back(milliseconds);
    const long until = m_now + static_cast<long>(milliseconds);
    whileAsleep(until);
    // The clock ends at exactly the time asked for, wherever whileAsleep moved it on the way.
    m_now = until;
}

void TestConsole::advanceClockTo(long atMs) {
    m_now = std::max(m_now, atMs);
}

void TestConsole::handleFetched(DWORD /*which*/) {
    ++m_handleFetches;
}

}  // namespace testconsole
