// The keyboard on a real terminal: keys typed into tmux against the codes _getch reports to
// key_echo (tests/programs/key_echo.cpp), which logs each code with the moment it was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tmux_session.h"

using e2e::SessionOptions;
using e2e::TmuxSession;

namespace {

struct Code {
    int code;
    std::int64_t atMs;  // CLOCK_MONOTONIC, when _getch returned it
};

// key_echo in tmux, logging into the session's directory.
class KeyEcho {
public:
    KeyEcho() : session({e2e::programPath("key_echo")}, options()) {}

    static SessionOptions options() {
        SessionOptions o;
        o.env = {"KEY_ECHO_LOG=codes.log"};
        return o;
    }

    // The codes logged so far; a line still being written is left out.
    std::vector<Code> codes() const {
        std::ifstream in(session.directory() + "/codes.log");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Code> out;
        std::istringstream lines(all.substr(0, all.rfind('\n') + 1));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            Code c{};
            if (fields >> c.code >> c.atMs) {
                out.push_back(c);
            }
        }
        return out;
    }

    std::vector<int> codeValues() const {
        std::vector<int> values;
        for (const Code& c : codes()) {
            values.push_back(c.code);
        }
        return values;
    }

    bool waitForCodes(std::size_t count) {
        return e2e::waitUntil([&] { return codes().size() >= count; });
    }

    // Ends key_echo with "q" and checks it left the terminal as it found it.
    void quit() {
        session.sendKey("q");
        ASSERT_TRUE(session.waitForExit());
        EXPECT_EQ(session.exitCode(), 0);
        ASSERT_TRUE(session.sttyBefore().has_value());
        EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
        EXPECT_EQ(session.sttyNow(), session.sttyBefore());
    }

    TmuxSession session;
};

std::int64_t monotonicMs() {
    // steady_clock is CLOCK_MONOTONIC, the clock key_echo logs with.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(Keyboard, SpecialKeysArriveAsThePrefixAndTheirSecondCodes) {
    KeyEcho echo;
    ASSERT_TRUE(echo.session.waitFor("count 0"));
    // One key at a time, each after the last one has come through, so that every
    // sequence reaches the program the way a single key press does.
    const struct {
        const char* key;
        std::vector<int> codes;
    } keys[] = {
        {"Left", {224, 75}}, {"Right", {224, 77}}, {"Up", {224, 72}},   {"Down", {224, 80}},
        {"Home", {224, 71}}, {"NPage", {224, 81}}, {"F1", {0, 59}},     {"F12", {0, 134}},
        {"Enter", {13}},     {"BSpace", {8}},      {"C-Space", {0, 3}}, {"4", {52}},
    };
    std::vector<int> expected;
    for (const auto& key : keys) {
        echo.session.sendKey(key.key);
        expected.insert(expected.end(), key.codes.begin(), key.codes.end());
        ASSERT_TRUE(echo.waitForCodes(expected.size())) << key.key;
        EXPECT_EQ(echo.codeValues(), expected) << "after " << key.key;
    }
    // The screen shows them too: the last code in its row.
    EXPECT_TRUE(echo.session.waitFor(std::to_string(expected.size()) + ": 52"));
    echo.quit();
}

// The time from typing a key (tmux's send-keys) to _getch returning its first code, five
// times over, sorted.
std::vector<std::int64_t> delaysOf(KeyEcho& echo, const std::string& key, int code) {
    std::vector<std::int64_t> delays;
    for (int i = 0; i < 5; ++i) {
        std::size_t before = echo.codes().size();
        std::int64_t sentAt = monotonicMs();
        echo.session.sendKey(key);
        // Nothing else is typed: an Escape has to be decided by time alone.
        EXPECT_TRUE(echo.waitForCodes(before + 1)) << key;
        std::vector<Code> codes = echo.codes();
        if (codes.size() != before + 1) {
            ADD_FAILURE() << key << " gave " << codes.size() - before << " codes";
            break;
        }
        EXPECT_EQ(codes.back().code, code) << key;
        delays.push_back(codes.back().atMs - sentAt);
    }
    std::sort(delays.begin(), delays.end());
    return delays;
}

std::string listed(const std::vector<std::int64_t>& values) {
    std::ostringstream out;
    for (std::int64_t v : values) {
        out << v << " ";
    }
    return out.str();
}

TEST(Keyboard, EscapeAloneArrivesAs27) {
    KeyEcho echo;
    ASSERT_TRUE(echo.session.waitFor("count 0"));
    std::vector<std::int64_t> escape = delaysOf(echo, "Escape", 27);
    // A plain key for comparison: the difference is what telling a lone Escape from the
    // start of a sequence costs.
    std::vector<std::int64_t> plain = delaysOf(echo, "x", 'x');
    ASSERT_FALSE(escape.empty());
    ASSERT_FALSE(plain.empty());
    std::printf("ms from typing to _getch, sorted: Escape %s| x %s\n", listed(escape).c_str(),
                listed(plain).c_str());
    RecordProperty("escape_delay_median_ms", static_cast<int>(escape[escape.size() / 2]));
    RecordProperty("plain_key_delay_median_ms", static_cast<int>(plain[plain.size() / 2]));
    echo.quit();
}

TEST(Keyboard, ABurstOf200KeysArrivesWholeAndInOrder) {
    KeyEcho echo;
    ASSERT_TRUE(echo.session.waitFor("count 0"));
    const std::string plain = "abcdefghijklmnoprstuvwxyz0123456789";  // no "q"
    const struct {
        const char* key;
        int second;
    } arrows[] = {{"Left", 75}, {"Up", 72}, {"Right", 77}, {"Down", 80}, {"PPage", 73}};
    std::vector<std::string> keys;
    std::vector<int> expected;
    for (int i = 0; i < 200; ++i) {
        if (i % 7 == 3) {
            const auto& arrow = arrows[(i / 7) % 5];
            keys.push_back(arrow.key);
            expected.push_back(224);
            expected.push_back(arrow.second);
        } else {
            char c = plain[static_cast<std::size_t>(i) % plain.size()];
            keys.push_back(std::string(1, c));
            expected.push_back(static_cast<unsigned char>(c));
        }
    }
    echo.session.sendKeys(keys);
    ASSERT_TRUE(echo.waitForCodes(expected.size()));
    EXPECT_EQ(echo.codeValues(), expected);
    // And the screen's count and sum agree.
    long sum = 0;
    for (int code : expected) {
        sum += code;
    }
    EXPECT_TRUE(echo.session.waitFor("count " + std::to_string(expected.size())));
    EXPECT_TRUE(echo.session.lastScreen().contains("sum " + std::to_string(sum)));
    echo.quit();
}

}  // namespace
