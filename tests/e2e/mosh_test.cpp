// The real game over a real mosh session on this machine, against the same game in plain
// tmux: mosh's terminal implements less than the xterm entry the game is given there lists,
// and whatever the game sends that mosh lacks garbles the picture (a repeated character that
// mosh does not repeat shortens the frame to "+-+" and pulls the right wall and the panel to
// the left). Each picture of a game played through its states, the start screen, moves and
// turns while Running, pieces fixed, Paused, and the stop, must look in mosh, cell by cell,
// as it looks in tmux. And the mosh-server ends with the game, or with the test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console_colours.h"
#include "fixed_time.h"
#include "game_layout.h"
#include "mosh_session.h"
#include "tmux_session.h"

using e2e::Duration;
using e2e::MoshOptions;
using e2e::MoshSession;
using e2e::SessionOptions;
using e2e::TmuxSession;
using term::Cell;
using term::Position;
using term::Screen;

namespace {

// The deal of both games: the calendar time the game seeds its generator with is fixed.
e2e::DealtGame dealt() {
    return e2e::gameDealing({3, 5, 0, 2});
}

// Whether two cells look alike: the same character in the same colours and attributes. A
// blank shows only what fills the cell. A 256-colour index below 16 is the colour it names:
// mosh's client passes the bright colours on to its terminal by their indexes.
bool looksAlike(const Cell& a, const Cell& b) {
    if (a.ch != b.ch) {
        return false;
    }
    if (a.ch == " ") {
        return term::shownStyle(a).bg == term::shownStyle(b).bg && a.reverse == b.reverse &&
               a.underline == b.underline && a.strikethrough == b.strikethrough;
    }
    return term::shownStyle(a) == term::shownStyle(b) && a.dim == b.dim && a.italic == b.italic &&
           a.underline == b.underline && a.blink == b.blink && a.reverse == b.reverse &&
           a.hidden == b.hidden && a.strikethrough == b.strikethrough;
}

// What part of the game's picture a cell belongs to, for the failure message.
std::string partOf(int column, int row) {
    using namespace layout;
    if ((row == kFrameTop || row == kFrameBottom) && column >= kFrameLeft &&
        column <= kFrameRight) {
        return "the frame";
    }
    if ((column == kFrameLeft || column == kFrameRight) && row >= kWellRow && row <= kWellLastRow) {
        return "a wall";
    }
    if (inWell(column, row)) {
        return "the well";
    }
    if (column < kFrameLeft && row <= kFrameBottom) {
        return "the preview";
    }
    if (column >= kPanelColumn && row >= panelRow(kHeadingLine) && row <= panelRow(kScoreLine)) {
        return "the panel";
    }
    if (row == kGameOverRow) {
        return "the closing message";
    }
    return "elsewhere";
}

// Where the screen in mosh does not look like the one in tmux, in its first `rows` rows and
// the cursor: empty when nowhere.
std::string differences(const Screen& tmux, const Screen& mosh, int rows) {
    std::ostringstream out;
    if (mosh.width() != tmux.width() || mosh.height() != tmux.height()) {
        out << "the size " << mosh.width() << "x" << mosh.height() << ", not " << tmux.width()
            << "x" << tmux.height() << "\n";
        return out.str();
    }
    int shown = 0;
    int count = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= tmux.width(); ++column) {
            const Cell& want = tmux.at(column, row);
            const Cell& got = mosh.at(column, row);
            if (looksAlike(want, got)) {
                continue;
            }
            ++count;
            if (++shown <= 12) {
                out << partOf(column, row) << " at " << Position{column, row} << ": " << got
                    << ", in tmux " << want << "\n";
            }
        }
    }
    if (count > 12) {
        out << "... " << count << " cells in all\n";
    }
    if (mosh.cursorVisible != tmux.cursorVisible) {
        out << "the cursor is " << (mosh.cursorVisible ? "shown" : "hidden") << ", in tmux "
            << (tmux.cursorVisible ? "shown" : "hidden") << "\n";
    } else if (tmux.cursorVisible && rows == tmux.height() && mosh.cursor != tmux.cursor) {
        out << "the cursor at " << mosh.cursor << ", in tmux at " << tmux.cursor << "\n";
    }
    return out.str();
}

// Whether a letter stands in the start column near the top: a new piece has entered.
bool pieceAtStart(const Screen& s) {
    for (int row = layout::kWellRow; row <= layout::kWellRow + 3; ++row) {
        if (layout::isPieceLetter(s.at(layout::kStartColumn, row).ch)) {
            return true;
        }
    }
    return false;
}

// The pieces' letters in the well and at the preview.
int lettersShown(const Screen& s) {
    int letters = static_cast<int>(layout::wellLetters(s).size());
    for (int row = 1; row <= layout::kFrameBottom; ++row) {
        for (int column = 1; column < layout::kFrameLeft; ++column) {
            letters += layout::isPieceLetter(s.at(column, row).ch) ? 1 : 0;
        }
    }
    return letters;
}

bool previewShown(const Screen& s) {
    return s.contains(layout::kPreviewOnText);
}

// One step of the game: keys sent in one burst, and what shows that the game has done with
// them (on the game in tmux; the game in mosh must then show the same picture).
//
// Gravity. The speed is 1 (a step every 151 passes, 2.3 s), and a speed change restarts the
// wait for the next step, also when it leaves the speed as it is. So every burst while
// Running starts with "d": until the next burst nothing falls, and the moves, turns and
// drops land in the same cells in both games, however late the keys arrive. Where a step
// sends nothing, gravity fixes the dropped piece and brings in the next one; the next burst
// comes long before that piece falls a row. The "v" that ends a burst toggles the preview,
// and its line on the panel shows that the keys before it have been worked off.
struct Step {
    const char* what;
    std::vector<std::string> keys;
    std::function<bool(const Screen&)> done;
    int letters = -1;  // the pieces' letters the picture shows, where it says
};

std::vector<Step> theGame() {
    using namespace layout;
    return {
        {"the start screen",
         {},
         [](const Screen& s) { return startShown(s) && s.contains(kReadyText); },
         4},
        {"speed 1, Ready", {"d", "d"}, [](const Screen& s) { return shownSpeed(s) == 1; }},
        {"Running", {"g"}, showsRunning},
        {"moved left twice and turned, the next piece shown",
         {"d", "4", "4", "5", "v"},
         previewShown,
         8},
        {"moved left by the arrow, turned by the arrow, dropped, the preview hidden",
         {"d", "Left", "Up", "2", "v"},
         [](const Screen& s) { return !previewShown(s); },
         4},
        {"the piece fixed and the next one in", {}, pieceAtStart, 8},
        {"moved right three times, turned, the next piece shown",
         {"d", "6", "6", "6", "Up", "v"},
         previewShown,
         12},
        {"Paused", {"d", "p"}, showsPaused, 12},
        {"Running again", {"p"}, showsRunning, 12},
        {"moved right by the arrow, dropped by the arrow, the preview hidden",
         {"d", "Right", "Down", "v"},
         [](const Screen& s) { return !previewShown(s); },
         8},
        {"the second piece fixed and the third in", {}, pieceAtStart, 12},
        {"stopped", {"q"}, [](const Screen& s) { return s.contains(kGameOver); }},
    };
}

// The same picture twice in a row (a render may reach tmux in more than one read).
::testing::AssertionResult settle(TmuxSession& s, const std::function<bool(const Screen&)>& done,
                                  const std::string& what, Screen& settled) {
    Screen before;
    auto result = s.waitFor(
        [&](const Screen& now) {
            const bool same = done(now) && now == before;
            before = now;
            return same;
        },
        what);
    settled = s.lastScreen();
    return result;
}

// The game in plain tmux: the picture after each step.
std::vector<Screen> referencePictures(const std::string& term) {
    const e2e::DealtGame game = dealt();
    SessionOptions options;
    options.env = game.env;
    options.env.push_back("TERM=" + term);
    TmuxSession s(game.command, options);
    std::vector<Screen> pictures;
    for (const Step& step : theGame()) {
        s.sendKeys(step.keys);
        Screen picture;
        if (!settle(s, step.done, step.what, picture)) {
            ADD_FAILURE() << "in plain tmux, " << step.what << ": never shown\n" << picture.dump();
            return {};
        }
        // The picture is whole, and shows as many pieces as the step leaves.
        EXPECT_EQ(layout::missingFromPicture(picture), "") << step.what << "\n" << picture.dump();
        if (step.letters >= 0) {
            EXPECT_EQ(lettersShown(picture), step.letters) << step.what << "\n" << picture.dump();
        }
        pictures.push_back(picture);
    }
    EXPECT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    return pictures;
}

class OverMosh : public ::testing::TestWithParam<const char*> {};

TEST_P(OverMosh, EveryPictureOfAGameLooksAsInPlainTmux) {
    if (!e2e::haveMosh()) {
        GTEST_SKIP() << "mosh-server and mosh-client not found (Debian's mosh; make test "
                        "installs it)";
    }
    const std::string term = GetParam();
    const std::vector<Screen> reference = referencePictures(term);
    ASSERT_FALSE(reference.empty());

    const e2e::DealtGame game = dealt();
    MoshOptions options;
    options.term = term;
    options.env = game.env;
    MoshSession mosh(game.command, options);
    TmuxSession& client = mosh.client();
    const std::vector<Step> steps = theGame();
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        const Screen& want = reference[k];
        // The last picture stays when the client has gone, the client's farewell on the row
        // below it.
        const int rows = k + 1 == steps.size() ? layout::kGameOverRow : want.height();
        client.sendKeys(step.keys);
        const bool same = static_cast<bool>(
            client.waitFor([&](const Screen& now) { return differences(want, now, rows).empty(); },
                           "the picture as in tmux"));
        ASSERT_TRUE(same) << "over mosh (TERM=" << term << "), " << step.what
                          << ", the picture differs from plain tmux's:\n"
                          << differences(want, client.lastScreen(), rows) << "in mosh:\n"
                          << client.lastScreen().dump() << "in tmux:\n"
                          << want.dump();
    }
    // The game's end ends the server, and the client with it; the game's last picture stays,
    // the client's farewell below it.
    EXPECT_TRUE(mosh.waitForServerExit());
    ASSERT_TRUE(client.waitForExit());
    EXPECT_EQ(client.exitCode(), 0);
    const Screen last = client.capture();
    EXPECT_EQ(differences(reference.back(), last, layout::kGameOverRow), "") << last.dump();
    EXPECT_EQ(last.rowText(layout::kGameOverRow + 1), "[mosh is exiting.]") << last.dump();
}

// xterm-256color, as the client asks for on a terminal of 256 colours (tmux's here), and
// xterm, mosh's default.
INSTANTIATE_TEST_SUITE_P(Terminals, OverMosh, ::testing::Values("xterm-256color", "xterm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

// However the test ends, the session takes the server and the game with it.
TEST(MoshSession, EndsTheServerAndTheGameWithTheSession) {
    if (!e2e::haveMosh()) {
        GTEST_SKIP() << "mosh-server and mosh-client not found (Debian's mosh; make test "
                        "installs it)";
    }
    pid_t server = -1;
    pid_t game = -1;
    {
        MoshSession mosh({e2e::gamePath()});
        ASSERT_TRUE(mosh.client().waitFor(layout::kReadyText));
        server = mosh.serverPid();
        game = mosh.programPid();
        ASSERT_GT(game, 0);
        EXPECT_TRUE(e2e::processAlive(server));
        EXPECT_TRUE(e2e::processAlive(game));
        EXPECT_GT(mosh.port(), 0);
        mosh.client().sendKey("g");
        ASSERT_TRUE(mosh.client().waitFor(layout::kRunningText));
    }
    EXPECT_FALSE(e2e::processAlive(server));
    EXPECT_FALSE(e2e::processAlive(game));
}

}  // namespace
