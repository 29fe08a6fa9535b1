// The terminal as a signal handler hands it back, on a pseudo-terminal the test holds:
// what the terminal had not taken and the hand-back, in order; a terminal that takes
// nothing thrown away and made whole first; the modes as found, and only where the
// program's own may still be in force.
#include "posix/hand_back.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "pty_pair.h"

namespace handback = platform::handback;
using testsupport::PtyPair;

namespace {

termios modesOf(int fd) {
    termios modes = {};
    EXPECT_EQ(tcgetattr(fd, &modes), 0);
    return modes;
}

bool same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The program's own modes: unechoed, one key at a time.
termios playing(termios modes) {
    modes.c_lflag &= ~tcflag_t(ECHO | ICANON);
    modes.c_cc[VMIN] = 1;
    return modes;
}

// The terminal as the program found it: echoing, a line at a time.
termios asFound(int fd) {
    termios modes = modesOf(fd);
    modes.c_lflag |= ECHO | ICANON;
    EXPECT_EQ(tcsetattr(fd, TCSANOW, &modes), 0);
    return modesOf(fd);
}

TEST(HandBackAtOnce, WritesWhatWasNotTakenThenTheHandBackThenPutsTheModesBack) {
    PtyPair pty;
    const termios found = asFound(pty.terminal());
    handback::keepFoundModes(pty.terminal(), found);
    handback::setInputModes(playing(found));
    ASSERT_FALSE(same(modesOf(pty.terminal()), found));
    handback::setOutput(pty.terminal(), true);
    handback::prepare("\x1b[0m\x1b[?25h\x1b[25;1H");
    const std::string rest = "32mrest of a render";
    handback::unsent().set(rest.data(), rest.size());

    handback::atOnce();
    EXPECT_EQ(pty.shown(), rest + "\x1b[0m\x1b[?25h\x1b[25;1H");
    EXPECT_TRUE(same(modesOf(pty.terminal()), found));
    EXPECT_FALSE(handback::outputToHandBack());
    // Handed back once: a second signal finds nothing more to do.
    handback::atOnce();
    EXPECT_EQ(pty.shown(), "");
    handback::unsent().set(nullptr, 0);
}

// A terminal whose reader has stopped: what it has not passed on is thrown away, and the
// sequence its reader was cut in ends (CAN) before the hand-back, so the shell's words that
// follow are read from their start.
TEST(HandBackAtOnce, ATerminalThatTakesNothingIsMadeWholeFirst) {
    PtyPair pty;
    const int fd = pty.terminal();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string picture(64, 'p');
    std::size_t filled = 0;
    for (ssize_t n; (n = write(fd, picture.data(), picture.size())) > 0;) {
        filled += static_cast<std::size_t>(n);
    }
    ASSERT_GT(filled, 0u);
    handback::setOutput(fd, false);
    handback::prepare("<hand-back>");
    const std::string rest = "\x1b[12;40Hrest";
    handback::unsent().set(rest.data(), rest.size());

    handback::atOnce();
    const std::string shown = pty.shown();
    const std::string whole = std::string(1, handback::kCancel) + "<hand-back>";
    ASSERT_GE(shown.size(), whole.size());
    EXPECT_EQ(shown.substr(shown.size() - whole.size()), whole);
    EXPECT_EQ(shown.find("rest"), std::string::npos) << "what the terminal could not take";
    EXPECT_LT(shown.size(), filled + whole.size()) << "nothing was thrown away";
    handback::unsent().set(nullptr, 0);
}

struct Restoring {
    const char* name;
    bool oursSet;           // the program put its own modes in force
    bool changedMeanwhile;  // another program changed them since (the program is not in the
                            // terminal's foreground)
    bool restored;
};

void PrintTo(const Restoring& c, std::ostream* out) {
    *out << c.name;
}

class RestoreModes : public ::testing::TestWithParam<Restoring> {};

// The modes go back as found where the program's own may be in force; a program not in
// the terminal's foreground leaves alone modes another job has set since.
TEST_P(RestoreModes, OnlyWhereTheProgramsOwnMayBeInForce) {
    const Restoring& c = GetParam();
    PtyPair pty;
    const termios found = asFound(pty.terminal());
    handback::keepFoundModes(pty.terminal(), found);
    if (c.oursSet) {
        handback::setInputModes(playing(found));
    }
    termios others = playing(found);
    if (c.changedMeanwhile) {
        others.c_lflag |= ECHO;
        others.c_cc[VMIN] = 5;
        ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &others), 0);
    } else if (!c.oursSet) {
        ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &others), 0);
    }
    const termios before = modesOf(pty.terminal());

    handback::restoreModes();
    EXPECT_TRUE(same(modesOf(pty.terminal()), c.restored ? found : before));
    // Once only: the program's own are no longer in force.
    ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &before), 0);
    handback::restoreModes();
    EXPECT_TRUE(same(modesOf(pty.terminal()), before));
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreModes,
                         ::testing::Values(Restoring{"TheProgramsOwnInForce", true, false, true},
                                           Restoring{"NeverSet", false, false, false},
                                           Restoring{"ChangedByAnotherJob", true, true, false}),
                         [](const ::testing::TestParamInfo<Restoring>& info) {
                             return info.param.name;
                         });

}  // namespace
