// An in-memory console for the tests: the same screen buffer and stdout routing as the
// real console, a keyboard fed from a script of key codes, and a sleep that advances a
// virtual clock and records each call. Building one installs it; destroying it puts the
// process back without a console.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "posix/console_host.h"

namespace testconsole {

// Thrown out of the game when a test would otherwise run forever: the game waits for a
// key the script never sends, or sleeps more often than the test allows.
struct ScriptExhausted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TestConsole : public platform::ConsoleHost {
public:
    struct KeyRead {
        long atMs;  // virtual time of the read
        int code;
    };

    // A buffer of width x height cells with a window of the same size, unless a smaller
    // window is given.
    explicit TestConsole(int width = 80, int height = 25, int windowWidth = 0,
                         int windowHeight = 0);
    ~TestConsole() override;

    // --- output ---
    // Standard output as a redirected stream: the console services refuse the handle and
    // the text written collects in redirectedText().
    void redirectOutput();
    const std::string& redirectedText() const;
    // Make GetConsoleScreenBufferInfo fail, as on a console that cannot be queried.
    void failBufferQueries(bool fail) { m_failQueries = fail; }

    // Screen contents in the game's 1-based columns and rows.
    char charAt(int column, int row) const;
    std::uint16_t attrAt(int column, int row) const;
    // `length` characters of a row from a column (the whole row by default).
    std::string text(int column, int row, int length = -1) const;
    // The cursor as 1-based column and row.
    int cursorColumn() const { return screen().cursorX() + 1; }
    int cursorRow() const { return screen().cursorY() + 1; }

    // --- keyboard ---
    // Key codes that are waiting from now on, in order (a special key is its two codes).
    void press(std::initializer_list<int> codes);
    void press(const std::vector<int>& codes);
    // The same, waiting from virtual time atMs on.
    void pressAt(long atMs, std::initializer_list<int> codes);
    void pressAt(long atMs, const std::vector<int>& codes);
    // Codes not read yet.
    std::size_t pendingKeys() const { return m_keys.size(); }
    const std::vector<KeyRead>& keysRead() const { return m_reads; }
    int kbhitCalls() const { return m_kbhitCalls; }
    int getchCalls() const { return m_getchCalls; }

    // --- clock ---
    long now() const { return m_now; }
    const std::vector<DWORD>& sleeps() const { return m_sleeps; }
    // Sleeps allowed before ScriptExhausted is thrown (guards against endless loops).
    void limitSleeps(std::size_t limit) { m_sleepLimit = limit; }

    int handleFetches() const { return m_handleFetches; }

    // --- ConsoleHost ---
    bool outputIsConsole() const override { return !m_outputRedirected; }
    int keyWaiting() override;
    int readKey() override;
    void sleep(DWORD milliseconds) override;
    void handleFetched(DWORD which) override;
    bool answersBufferQueries() const override { return !m_failQueries; }

protected:
    // For a keyboard that waits: lets the virtual clock run on to atMs (never back).
    void advanceClockTo(long atMs);
    // Called within every sleep, once it is recorded, with the virtual time it ends at: a
    // keyboard that is watched while the program sleeps may move the clock on within it.
    virtual void whileAsleep(long /*untilMs*/) {}

private:
    struct Key {
        long atMs;
        int code;
    };

    std::deque<Key> m_keys;
    std::vector<KeyRead> m_reads;
    std::vector<DWORD> m_sleeps;
    std::string m_redirected;
    std::unique_ptr<platform::StreamRoute> m_redirectRoute;
    long m_now = 0;
    std::size_t m_sleepLimit = 1000000;
    int m_kbhitCalls = 0;
    int m_getchCalls = 0;
    int m_handleFetches = 0;
    bool m_outputRedirected = false;
    bool m_failQueries = false;
};

}  // namespace testconsole
