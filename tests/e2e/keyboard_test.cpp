// The keyboard on a real terminal: keys typed into tmux against the codes _getch reports to
// key_echo (tests/programs/key_echo.cpp), which logs each code with the moment it was read;
// and the game itself in a terminal of the test's own, with a key's bytes written apart as
// a slow link delivers them, with modified keys and with mouse reports; and the game in
// each keyboard mode an earlier program may leave on (application keypad, tmux's extended
// keys, the kitty protocol, modifyOtherKeys).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fixed_time.h"
#include "game_layout.h"
#include "game_pty.h"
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
        EXPECT_TRUE(session.handedBack());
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
        {"Left", {224, 75}}, {"Right", {224, 77}}, {"Up", {224, 72}}, {"Down", {224, 80}},
        {"Home", {224, 71}}, {"NPage", {224, 81}}, {"F1", {0, 59}},   {"F12", {0, 134}},
        {"Enter", {13}},     {"BSpace", {8}},      {"C-Space", {}},   {"4", {52}},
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

// --- the game, its keys written into its terminal byte by byte ---------------------------

const std::string ESC = "\x1b";

// The real game in a pseudo-terminal that the test holds the other side of
// (tests/support/game_pty.h): every write goes straight into the game's input queue at the
// moment it is made, so a key's bytes can be sent apart with exact gaps, as a slow link
// delivers them (tmux would send them on its own timing). Here with what the keyboard's
// tests ask of it: waits that say what they waited for, and writes aimed at the game's polls.
class KeyedGame : public pty::GameInPty {
public:
    // Deals a piece of the given type first (0 a bar, 1 a square).
    explicit KeyedGame(int firstPiece = 1) : pty::GameInPty(options(firstPiece)) {}

    static Options options(int firstPiece) {
        const e2e::DealtGame dealt = e2e::gameDealing({firstPiece});
        Options o;
        o.command = dealt.command;
        o.columns = 80;
        o.rows = 25;
        o.environment.insert(o.environment.end(), dealt.env.begin(), dealt.env.end());
        return o;
    }

    using Test = std::function<bool(const term::Screen&)>;

    static constexpr std::int64_t kTimeout = e2e::kDefaultTimeout.count() * pty::kMs;

    // Waits, generously, until the picture makes test() true: the one there is, or a later
    // one. The failure shows the picture seen last.
    ::testing::AssertionResult waitFor(const Test& test, const std::string& what) {
        if (test(picture())) {
            return ::testing::AssertionSuccess();
        }
        return waitForNew(test, what);
    }

    // The same for a render still to come; notes when it came (renderedAt()).
    ::testing::AssertionResult waitForNew(const Test& test, const std::string& what) {
        long index = waitForPicture(test, kTimeout);
        if (index >= 0) {
            m_renderedAt = renders()[static_cast<std::size_t>(index)].start;
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "no picture " << what << (closed() ? " (the game has ended)" : "")
               << "; the last one:\n"
               << shown();
    }

    // When the render found by the last waitForNew came (pty::now()'s clock). The game
    // renders as its pass's sleep begins, so its next polls come one sleep later.
    std::int64_t renderedAt() const { return m_renderedAt; }

    std::string shown() const { return picture().dump(); }

    // Each piece in a write of its own, gapMs apart, the first two on either side of the
    // moment pollAt (pty::now()'s clock), where the game is expected to poll: the
    // Escape is read alone, its next byte at a later poll. Answers the gaps as kept.
    std::string writeApart(const std::vector<std::string>& pieces, int gapMs, std::int64_t pollAt) {
        std::int64_t gap = gapMs * pty::kMs;
        std::int64_t first = pollAt - gap / 2;
        std::ostringstream kept;
        std::int64_t last = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            pty::sleepUntil(first + static_cast<std::int64_t>(i) * gap);
            std::int64_t at = pty::now();
            send(pieces[i]);
            if (i > 0) {
                kept << static_cast<double>(at - last) / pty::kMs << " ms ";
            }
            last = at;
        }
        return kept.str();
    }

    // The first moment after now, and at least a millisecond away, that is a whole number
    // of passes of periodMs after the last render found.
    std::int64_t nextPollAfter(int periodMs, int leadMs) const {
        std::int64_t poll = m_renderedAt;
        while (poll - leadMs * pty::kMs < pty::now() + pty::kMs) {
            poll += periodMs * pty::kMs;
        }
        return poll;
    }

    // Until the board is up, with the given speed and state.
    void setUp(int speed, const std::string& state) {
        ASSERT_TRUE(waitFor(layout::startShown, "of the whole board"));
        ASSERT_TRUE(setSpeed(speed, kTimeout)) << "not at speed " << speed << ":\n" << shown();
        if (state == "Ready") {
            return;
        }
        ASSERT_TRUE(key("g", layout::showsRunning, kTimeout)) << "not Running:\n" << shown();
        if (state == "Paused") {
            ASSERT_TRUE(key("p", layout::showsPaused, kTimeout)) << "not Paused:\n" << shown();
        }
    }

    static Test showingSpeed(int speed) {
        return [speed](const term::Screen& p) { return layout::shownSpeed(p) == speed; };
    }

    // The falling piece's columns, moved by dx.
    std::vector<int> columnsMovedBy(int dx) const {
        std::vector<int> columns = layout::letterColumns(picture());
        for (int& c : columns) {
            c += dx;
        }
        return columns;
    }

    static Test showingColumns(const std::vector<int>& columns) {
        return [columns](const term::Screen& p) {
            return layout::wellLetters(p).size() == layout::kBlocksPerPiece &&
                   layout::letterColumns(p) == columns;
        };
    }

    // Stops the game with q: it must still be reading its keys.
    void quit() {
        ASSERT_FALSE(closed()) << shown();
        send("q");
        ASSERT_TRUE(waitForExit(kTimeout));
        EXPECT_TRUE(WIFEXITED(status()) && WEXITSTATUS(status()) == 0);
        EXPECT_TRUE(picture().contains(layout::kGameOver));
    }

private:
    std::int64_t m_renderedAt = 0;
};

struct Split {
    const char* state;
    int gapMs;
};

void PrintTo(const Split& split, std::ostream* out) {
    *out << split.state << " " << split.gapMs << " ms";
}

class ArrowWrittenApart : public ::testing::TestWithParam<Split> {};

// The left arrow as ESC, "[" and "D", each written on its own with a gap between, and a
// poll of the game's expected to fall between the first two: still the left arrow, in
// every state. Taken as a lone Escape it would end the game; taken as Escape with "[" and
// then "D", the speed would go down.
TEST_P(ArrowWrittenApart, IsTheArrowAndTheGameGoesOn) {
    const Split split = GetParam();
    const std::string state = split.state;
    const bool running = state == "Running";
    KeyedGame game;
    game.setUp(running ? 1 : 3, state);
    if (HasFatalFailure()) {
        return;
    }
    // A key whose picture shows when a pass rendered, so the arrow can be aimed at the
    // polls that follow.
    std::vector<int> before;
    if (running) {
        before = game.columnsMovedBy(0);
        game.send("6");
        ASSERT_TRUE(game.waitForNew(KeyedGame::showingColumns(game.columnsMovedBy(1)),
                                    "with the piece one column to the right"));
    } else {
        game.send("i");
        ASSERT_TRUE(game.waitForNew(KeyedGame::showingSpeed(4), "at speed 4"));
    }
    const int passMs = running ? 15 : 150;
    std::string gaps = game.writeApart({ESC, "[", "D"}, split.gapMs,
                                       game.nextPollAfter(passMs, split.gapMs / 2 + 1));
    SCOPED_TRACE("gaps kept: " + gaps);

    if (running) {
        ASSERT_TRUE(game.waitFor(KeyedGame::showingColumns(before),
                                 "with the piece moved back to the left"));
        EXPECT_TRUE(layout::showsRunning(game.picture()));
    } else {
        // The board ignores a move while Ready or Paused; the speed back to 3 shows that
        // the arrow has been read, and that it was no "D".
        game.send("d");
        ASSERT_TRUE(game.waitFor(KeyedGame::showingSpeed(3), "at speed 3"));
        EXPECT_TRUE(
            game.picture().contains(state == "Ready" ? layout::kReadyText : layout::kPausedText));
        // And the game goes on.
        before = game.columnsMovedBy(0);
        game.send(state == "Ready" ? "g" : "p");
        ASSERT_TRUE(game.waitFor(layout::showsRunning, "Running"));
        game.send(ESC + "[D");
        ASSERT_TRUE(game.waitFor(KeyedGame::showingColumns(game.columnsMovedBy(-1)),
                                 "with the piece one column to the left"));
    }
    game.quit();
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, ArrowWrittenApart,
    ::testing::Values(Split{"Ready", 1}, Split{"Ready", 10}, Split{"Ready", 40},
                      Split{"Running", 1}, Split{"Running", 10}, Split{"Running", 40},
                      Split{"Paused", 1}, Split{"Paused", 10}, Split{"Paused", 40}),
    [](const ::testing::TestParamInfo<Split>& info) {
        return std::string(info.param.state) + "_" + std::to_string(info.param.gapMs) + "ms";
    });

// While Ready or Paused a pass sleeps 150 ms, and the keyboard is watched meanwhile: an
// Escape and another key 100 ms after it, both within one pass, are two keys, so the
// Escape ends the game. Were both read at the next poll, they would be Alt with "i", which
// the game drops, and the game would go on.
TEST(Keyboard, EscapeAndAKeyLaterInTheSamePassAreTwoKeysWhileReadyOrPaused) {
    for (const std::string state : {"Ready", "Paused"}) {
        SCOPED_TRACE(state);
        KeyedGame game;
        game.setUp(3, state);
        if (HasFatalFailure()) {
            return;
        }
        // A key whose picture shows when a pass rendered: the next poll comes a pass later.
        game.send("i");
        ASSERT_TRUE(game.waitForNew(KeyedGame::showingSpeed(4), "at speed 4"));
        // The Escape 10 ms after a poll, the "i" 100 ms later, 40 ms before the next.
        const std::int64_t poll = game.nextPollAfter(150, 1);
        std::string gaps = game.writeApart({ESC, "i"}, 100, poll + 60 * pty::kMs);
        SCOPED_TRACE("gaps kept: " + gaps);
        ASSERT_TRUE(
            game.waitFor([](const term::Screen& p) { return p.contains(layout::kGameOver); },
                         "with the game over"));
        EXPECT_EQ(layout::shownSpeed(game.picture()), 4);
    }
}

// Keys the game has no use for, each followed by "6": the piece ends one column to the
// right, so the key moved nothing and stopped nothing.
TEST(Keyboard, AltArrowsAndMouseReportsMoveNothingAndStopNothing) {
    KeyedGame game;
    game.setUp(1, "Running");
    if (HasFatalFailure()) {
        return;
    }
    const struct {
        const char* what;
        std::string bytes;
    } keys[] = {
        // Alt+Left as urxvt and PuTTY send it.
        {"Alt+Left, ESC ESC [ D", ESC + ESC + "[D"},
        // A button released at column 20, row 81: taken byte by byte, "4" would move the
        // piece left and "q" would stop the game.
        {"an old-style mouse report ending in q", ESC + "[M#4q"},
        {"an SGR mouse report", ESC + "[<0;20;81M" + ESC + "[<0;20;81m"},
        // The keypad's 5 with Num Lock off, as terminals send it in each mode.
        {"keypad 5, Num Lock off", ESC + "[E" + ESC + "OE" + ESC + "[57427u"},
        // Kitty's reports of keys the game drops: Alt+q, a release of q alone, Ctrl+Shift+Q.
        {"kitty's Alt+q", ESC + "[113;3u"},
        {"kitty's release of q", ESC + "[113;1:3u"},
        {"Ctrl+Shift+Q by modifyOtherKeys", ESC + "[27;6;81~"},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.what);
        const std::vector<int> right = game.columnsMovedBy(1);
        game.send(key.bytes);
        game.send("6");
        ASSERT_TRUE(game.waitFor(KeyedGame::showingColumns(right),
                                 "with the piece one column to the right"));
        EXPECT_TRUE(layout::showsRunning(game.picture()));
        // Back to the middle for the next key.
        const std::vector<int> middle = game.columnsMovedBy(-1);
        game.send("4");
        ASSERT_TRUE(game.waitFor(KeyedGame::showingColumns(middle), "with the piece back"));
    }
    game.quit();
}

// --- keyboard modes that a program before the game left on --------------------------

const std::string CSI = ESC + "[";

// A piece whose picture changes when it turns: a bar, standing or lying.
const int kBar = 0;
bool standing(const term::Screen& p) {
    return layout::wellLetters(p).size() == layout::kBlocksPerPiece &&
           layout::letterColumns(p).size() == 1;
}
bool lying(const term::Screen& p) {
    return layout::wellLetters(p).size() == layout::kBlocksPerPiece &&
           layout::letterColumns(p).size() == layout::kBlocksPerPiece;
}
// A bar turns about a block near its middle, and turning it twice needs a row above it:
// the bar lying two rows or more below the well's top has room for that.
bool lyingLow(const term::Screen& p) {
    if (!lying(p)) {
        return false;
    }
    return layout::wellLetters(p).front().row >= layout::kWellRow + 2;
}
// The falling piece has been dropped: a block stands on the well's floor.
bool onTheFloor(const term::Screen& p) {
    for (const term::Position& cell : layout::wellLetters(p)) {
        if (cell.row == layout::kWellLastRow) {
            return true;
        }
    }
    return false;
}

// The game in tmux after a shell has put the terminal into application keypad mode
// (ESC =), as an ncurses program leaves it on xterm: tmux itself then sends the keypad's
// keys as ESC O t and the like. The game plays with them and leaves the mode as it was.
TEST(KeyboardModes, TheKeypadInApplicationKeypadModeMovesTurnsAndDrops) {
    const e2e::DealtGame game = e2e::gameDealing({kBar});
    SessionOptions options;
    options.env = game.env;
    std::string command;
    for (const std::string& word : game.command) {
        command += " " + e2e::shellQuote(word);
    }
    TmuxSession s({"sh", "-c", "printf '\\033='; exec" + command}, options);
    ASSERT_TRUE(s.waitFor(layout::startShown, "of the whole board"));
    const std::vector<std::string> keypadMode = {"display-message", "-p", "-t", "%PANE%",
                                                 "#{keypad_flag}"};
    ASSERT_EQ(s.tmux(keypadMode), "1\n");
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(layout::showsRunning, "Running"));
    const std::vector<int> middle = layout::letterColumns(s.lastScreen());
    std::vector<int> left = middle;
    for (int& c : left) {
        --c;
    }
    auto inColumns = [](const std::vector<int>& columns) {
        return [columns](const term::Screen& p) {
            return standing(p) && layout::letterColumns(p) == columns;
        };
    };
    s.sendKey("KP4");
    ASSERT_TRUE(s.waitFor(inColumns(left), "with the bar one column to the left"));
    s.sendKey("KP6");
    ASSERT_TRUE(s.waitFor(inColumns(middle), "with the bar back"));
    s.sendKey("KP5");
    ASSERT_TRUE(s.waitFor(lying, "with the bar turned"));
    ASSERT_TRUE(s.waitFor(lyingLow, "with the bar fallen far enough to turn again"));
    s.sendKey("KP8");
    ASSERT_TRUE(s.waitFor(standing, "with the bar turned back"));
    s.sendKey("KP2");
    ASSERT_TRUE(s.waitFor(onTheFloor, "with the bar dropped"));
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_TRUE(s.handedBack());
    // The game turns no mode off that it did not turn on.
    EXPECT_EQ(s.tmux(keypadMode), "1\n");
}

// tmux's own extended keys, as a shell or an editor before the game asked for them
// (modifyOtherKeys, CSI > 4;1 m): tmux then sends Shift with a letter as CSI 103;2u and
// the like, which is the letter as typed. (Without the request tmux 3.3a sends them as
// the plain letters.)
TEST(KeyboardModes, ShiftGAndShiftQAsTmuxsExtendedKeysStartAndStopTheGame) {
    if (e2e::tmuxVersion() < 302) {
        GTEST_SKIP() << "tmux has extended keys from 3.2 on";
    }
    TmuxSession s({"sh", "-c", "printf '\\033[>4;1m'; exec " + e2e::shellQuote(e2e::gamePath())});
    s.tmux({"set-option", "-s", "extended-keys", "on"});
    // The picture comes after the request in the terminal's output: tmux has seen it.
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    s.sendKey("S-g");
    ASSERT_TRUE(s.waitFor(layout::showsRunning, "Running"));
    s.sendKey("S-q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_EQ(s.capture().rowText(layout::kGameOverRow), layout::kGameOver);
    EXPECT_TRUE(s.handedBack());
}

bool gameOver(const term::Screen& p) {
    return p.contains(layout::kGameOver);
}

// Escape as the kitty keyboard protocol sends it once any of its flags is on, in every
// state; and Shift-Q as xterm's modifyOtherKeys sends it.
TEST(KeyboardModes, KittysEscapeAndModifyOtherKeysShiftQStopTheGameInEveryState) {
    const struct {
        const char* what;
        std::string bytes;
    } stops[] = {{"kitty's Escape", CSI + "27u"}, {"modifyOtherKeys' Shift-Q", CSI + "27;2;81~"}};
    for (const auto& stop : stops) {
        for (const std::string state : {"Ready", "Running", "Paused"}) {
            SCOPED_TRACE(std::string(stop.what) + " while " + state);
            KeyedGame game;
            game.setUp(3, state);
            if (HasFatalFailure()) {
                return;
            }
            game.send(stop.bytes);
            ASSERT_TRUE(game.waitFor(gameOver, "with the game over"));
        }
    }
}

TEST(KeyboardModes, ModifyOtherKeysShiftGStartsTheGame) {
    KeyedGame game;
    game.setUp(3, "Ready");
    if (HasFatalFailure()) {
        return;
    }
    game.send(CSI + "27;2;71~");
    ASSERT_TRUE(game.waitFor(layout::showsRunning, "Running"));
    game.quit();
}

// The keypad as the kitty protocol reports it: with Num Lock on its digits (the lock in
// the modifiers or not), with Num Lock off its arrows.
TEST(KeyboardModes, TheKittyProtocolsKeypadMovesTurnsAndDrops) {
    KeyedGame game(kBar);
    game.setUp(5, "Running");
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<int> middle = game.columnsMovedBy(0);
    const std::vector<int> left = game.columnsMovedBy(-1);
    const struct {
        const char* what;
        std::string bytes;
        KeyedGame::Test shows;
    } steps[] = {
        {"keypad 4", CSI + "57403u", KeyedGame::showingColumns(left)},
        {"keypad 6 with Num Lock", CSI + "57405;129u", KeyedGame::showingColumns(middle)},
        {"keypad Left, Num Lock off", CSI + "57417u", KeyedGame::showingColumns(left)},
        {"keypad Right, Num Lock off", CSI + "57418;1:1u", KeyedGame::showingColumns(middle)},
        {"keypad 5", CSI + "57404;129u", lying},
        {"nothing", "", lyingLow},
        {"keypad 8, repeated", CSI + "57407;129:2u", standing},
        {"keypad 2", CSI + "57401u", onTheFloor},
    };
    for (const auto& step : steps) {
        game.send(step.bytes);
        ASSERT_TRUE(game.waitFor(step.shows, std::string("after ") + step.what));
    }
    game.quit();
}

// A key pressed and released acts once, whether the release comes as kitty's CSI u or in
// the legacy form with an event type; a repeat acts again. "v" after them shows (the
// preview's line) that every key before it has been read.
TEST(KeyboardModes, AKeyReleasedActsOnceAndARepeatActsAgain) {
    const struct {
        const char* what;
        std::string bytes;
        int moved;
    } cases[] = {
        {"kitty's 4, pressed and released", CSI + "52u" + CSI + "52;1:3u", -1},
        {"kitty's keypad 4, pressed, repeated and released",
         CSI + "57403;129u" + CSI + "57403;129:2u" + CSI + "57403;129:3u", -2},
        {"Left, pressed and released", CSI + "D" + CSI + "1;1:3D", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyedGame game;
        game.setUp(1, "Running");
        if (HasFatalFailure()) {
            return;
        }
        const std::vector<int> moved = game.columnsMovedBy(c.moved);
        game.send(c.bytes + "v");
        ASSERT_TRUE(
            game.waitFor([](const term::Screen& p) { return p.contains(layout::kPreviewOnText); },
                         "with the preview on"));
        EXPECT_EQ(layout::letterColumns(game.picture()), moved) << game.shown();
        game.quit();
    }
}

// The bytes of a key, as the terminal window would send them (send-keys -H).
void sendBytes(TmuxSession& s, const std::string& bytes) {
    std::vector<std::string> command = {"send-keys", "-t", "%PANE%", "-H"};
    for (unsigned char byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        command.push_back(hex);
    }
    s.tmux(command);
}

// With the kitty protocol or modifyOtherKeys on, the terminal sends Ctrl-Z and Ctrl-C as
// escape sequences and signals nothing itself: the game does what the terminal's own
// suspend and interrupt characters would have done, to the same processes.
TEST(KeyboardModes, CtrlZAndCtrlCSentAsEscapeSequencesStopAndInterruptTheGame) {
    TmuxSession s({e2e::gamePath()});
    ASSERT_TRUE(s.waitFor(layout::startShown, "of the whole board"));
    sendBytes(s, CSI + "122;5u");
    ASSERT_TRUE(e2e::waitUntil([&] { return s.isStopped(); }));
    EXPECT_EQ(s.sttyNow(), s.sttyBefore());
    ASSERT_TRUE(s.signal(SIGCONT));
    ASSERT_TRUE(s.waitFor(layout::startShown, "again after the stop"));
    sendBytes(s, CSI + "27;5;99~");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), SIGINT);
    EXPECT_TRUE(s.handedBack());
}

// ...only where the terminal's settings would have made a signal: after `stty -isig` an
// encoded Ctrl-C is a Ctrl key like any other, and the game goes on.
TEST(KeyboardModes, AnEncodedCtrlCSignalsNothingAfterSttyMinusIsig) {
    TmuxSession s({"sh", "-c", "stty -isig; exec " + e2e::shellQuote(e2e::gamePath())});
    ASSERT_TRUE(s.waitFor(layout::startShown, "of the whole board"));
    sendBytes(s, CSI + "99;5u");
    s.sendKey("v");
    ASSERT_TRUE(s.waitFor(layout::kPreviewOnText));
    EXPECT_FALSE(s.hasExited());
    s.sendKey("q");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
}

// --- a terminal's answers ------------------------------------------------------------------

// Answers a terminal sends as strings, when a program before the game asked and ended before
// they came: its background and text colours (OSC), its name and version and a capability
// (DCS), kitty's graphics (APC), the window's title (OSC). Read as keys, the g of "rgb"
// would start the game and resume a paused one, kitty's i raise the speed, the title's p
// pause or resume it and its q end it, the digits move, turn and drop the piece.
const std::string kAnswers =
    ESC + "]11;rgb:2424/4646/2222" + ESC + "\\" + ESC + "P>|kitty(0.26.5)" + ESC + "\\" + ESC +
    "]lpress q to quit, p g 2 4 5 6 8 i d" + ESC + "\\" + ESC + "P1+r544e=787465726d2d6b69747479" +
    ESC + "\\" + ESC + "_Gi=31;OK" + ESC + "\\" + ESC + "]10;rgb:d8d8/d8d8/d8d8\x07";

struct Answers {
    const char* state;
    bool split;  // in pieces 30 ms apart, cut anywhere (between an ESC and its \ too)
};

void PrintTo(const Answers& answers, std::ostream* out) {
    *out << answers.state << (answers.split ? " split" : "");
}

class TerminalAnswers : public ::testing::TestWithParam<Answers> {};

// The answers are read past whole in every state, and the key after them is the game's:
// "v" shows the next piece, and nothing else has changed.
TEST_P(TerminalAnswers, AreReadPastWholeAndTheKeyAfterThemActs) {
    const Answers answers = GetParam();
    const std::string state = answers.state;
    KeyedGame game;
    game.setUp(3, state);
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<int> columns = game.columnsMovedBy(0);
    if (answers.split) {
        std::vector<std::string> pieces;
        std::size_t from = 0;
        for (std::size_t cut : {std::size_t(3), std::size_t(27), std::size_t(46),
                                kAnswers.find("\\", 60), std::size_t(120), std::size_t(150)}) {
            pieces.push_back(kAnswers.substr(from, cut - from));
            from = cut;
        }
        pieces.push_back(kAnswers.substr(from));
        game.writeApart(pieces, 30, pty::now() + 20 * pty::kMs);
    } else {
        game.send(kAnswers);
    }
    game.send("v");
    ASSERT_TRUE(
        game.waitFor([](const term::Screen& p) { return p.contains(layout::kPreviewOnText); },
                     "with the next piece shown"));
    const term::Screen& p = game.picture();
    EXPECT_EQ(layout::shownSpeed(p), 3);
    if (state == "Ready") {
        EXPECT_TRUE(p.contains(layout::kReadyText)) << game.shown();
    } else if (state == "Paused") {
        EXPECT_TRUE(layout::showsPaused(p)) << game.shown();
    } else {
        EXPECT_TRUE(layout::showsRunning(p)) << game.shown();
        // Neither moved nor turned, nor dropped: the piece falls on its own meanwhile.
        EXPECT_EQ(layout::letterColumns(p), columns) << game.shown();
        EXPECT_FALSE(onTheFloor(p)) << game.shown();
    }
    game.quit();
}

INSTANTIATE_TEST_SUITE_P(Keyboard, TerminalAnswers,
                         ::testing::Values(Answers{"Ready", false}, Answers{"Ready", true},
                                           Answers{"Running", false}, Answers{"Running", true},
                                           Answers{"Paused", false}, Answers{"Paused", true}),
                         [](const ::testing::TestParamInfo<Answers>& info) {
                             return std::string(info.param.state) +
                                    (info.param.split ? "Split" : "");
                         });

// Escape with a report right behind it (a change of focus, the cursor's position asked for,
// a mouse report) is Escape, and the game ends: no terminal sends a report with Alt.
TEST(TerminalAnswers, EscapeFollowedAtOnceByAReportEndsTheGame) {
    for (const std::string& report : {ESC + "[I", ESC + "[12;40R", ESC + "[<0;20;8M"}) {
        SCOPED_TRACE(testing::PrintToString(report));
        KeyedGame game;
        game.setUp(3, "Running");
        if (HasFatalFailure()) {
            return;
        }
        game.send(ESC + report);
        ASSERT_TRUE(
            game.waitFor([](const term::Screen& p) { return p.contains(layout::kGameOver); },
                         "with the game over"));
    }
}

}  // namespace
