// What the keyboard terminal's modes, as found, decide for the whole run: the program's
// input mode, whether a line feed also returns the carriage on the picture's terminal, and
// what the terminal's interrupt, quit and suspend characters do; as a table of what the
// start may find.
#include "posix/terminal_modes.h"

#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using platform::TerminalModes;

namespace {

// A terminal in the modes a shell leaves it in (stty sane).
termios sane() {
    termios modes = {};
    modes.c_iflag = BRKINT | ICRNL | IXON | IMAXBEL;
    modes.c_oflag = OPOST | ONLCR;
    modes.c_cflag = CS8 | CREAD;
    modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
    modes.c_cc[VINTR] = 0x03;
    modes.c_cc[VQUIT] = 0x1c;
    modes.c_cc[VSUSP] = 0x1a;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

struct Found {
    const char* name;
    // stty's changes to the sane modes, on the keyboard's terminal and on the picture's
    // when it is another ("-": standard output is no terminal; "=": it is the keyboard's).
    tcflag_t keyboardLocalOff, keyboardLocalOn;
    std::string output;
    bool keyboardSignals;
    int interrupt;  // VINTR, or -1 to disable it
    // What is decided.
    bool onlcrWhilePlaying, isigWhilePlaying;
    bool newlineReturns, carriageReturnWorks;
    bool signals, flushes, fromBytes;
    int interruptChar;
};

void PrintTo(const Found& c, std::ostream* out) {
    *out << c.name;
}

TerminalModes decideFor(const Found& c) {
    TerminalModes::Found found;
    found.keyboard = sane();
    found.keyboard.c_lflag = (found.keyboard.c_lflag & ~c.keyboardLocalOff) | c.keyboardLocalOn;
#if defined(_POSIX_VDISABLE)
    found.keyboard.c_cc[VINTR] = c.interrupt < 0 ? cc_t(_POSIX_VDISABLE) : cc_t(c.interrupt);
#endif
    if (c.output == "=") {
        found.output = found.keyboard;
        found.outputIsKeyboard = true;
    } else if (c.output != "-") {
        termios output = sane();
        if (c.output.find("-opost") != std::string::npos) {
            output.c_oflag &= ~tcflag_t(OPOST);
        }
        if (c.output.find("-onlcr") != std::string::npos) {
            output.c_oflag &= ~tcflag_t(ONLCR);
        }
        if (c.output.find("ocrnl") != std::string::npos) {
            output.c_oflag |= OCRNL;
        }
        found.output = output;
    }
    found.keyboardSignals = c.keyboardSignals;
    return TerminalModes::decide(found);
}

class Decided : public ::testing::TestWithParam<Found> {};

TEST_P(Decided, FromTheModesFound) {
    const Found& c = GetParam();
    const TerminalModes modes = decideFor(c);
    // Keys one at a time, unechoed, Ctrl-S, Ctrl-Q, Ctrl-V and Enter as they are; whatever
    // else was found stays.
    EXPECT_EQ(modes.input.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    EXPECT_EQ(modes.input.c_iflag & (IXON | ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(modes.input.c_cc[VMIN], 1);
    EXPECT_EQ(modes.input.c_cc[VTIME], 0);
    EXPECT_EQ(modes.input.c_iflag & BRKINT, tcflag_t(BRKINT));
    EXPECT_EQ((modes.input.c_lflag & NOFLSH) != 0, !c.flushes);
    EXPECT_EQ((modes.input.c_oflag & ONLCR) != 0, c.onlcrWhilePlaying);
    EXPECT_EQ((modes.input.c_lflag & ISIG) != 0, c.isigWhilePlaying);

    EXPECT_EQ(modes.newlineReturns, c.newlineReturns);
    EXPECT_EQ(modes.carriageReturnWorks, c.carriageReturnWorks);

    EXPECT_EQ(modes.controls.signals, c.signals);
    EXPECT_EQ(modes.controls.flushes, c.flushes);
    EXPECT_EQ(modes.controls.fromBytes, c.fromBytes);
    EXPECT_EQ(modes.controls.interrupt, c.interruptChar);
    EXPECT_EQ(modes.controls.quit, 0x1c);
    EXPECT_EQ(modes.controls.suspend, 0x1a);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, Decided,
    ::testing::Values(
        // The picture on the keyboard's own terminal: NL-to-CRNL off while playing, so a
        // line feed is a one-byte move down.
        Found{"OnTheKeyboardsTerminal", 0, 0, "=", true, 0x03, false, true, false, true, true, true,
              false, 0x03},
        // On another terminal, its modes are not the program's to change: a line feed
        // there still returns, and the keyboard's terminal keeps NL-to-CRNL.
        Found{"OnAnotherTerminal", 0, 0, "sane", true, 0x03, true, true, true, true, true, true,
              false, 0x03},
        Found{"OnAnotherTerminalWithoutOutputProcessing", 0, 0, "-opost", true, 0x03, true, true,
              false, true, true, true, false, 0x03},
        Found{"OnAnotherTerminalWithoutNlToCrnl", 0, 0, "-onlcr", true, 0x03, true, true, false,
              true, true, true, false, 0x03},
        Found{"OnAnotherTerminalWithCrToNl", 0, 0, "ocrnl", true, 0x03, true, true, true, false,
              true, true, false, 0x03},
        Found{"ToAFile", 0, 0, "-", true, 0x03, true, true, false, true, true, true, false, 0x03},
        // The terminal's own characters as its modes have them.
        Found{"Noflsh", 0, NOFLSH, "=", true, 0x03, false, true, false, true, true, false, false,
              0x03},
        Found{"MinusIsig", ISIG, 0, "=", true, 0x03, false, false, false, true, false, true, false,
              0x03},
        Found{"InterruptMovedToCtrlX", 0, 0, "=", true, 0x18, false, true, false, true, true, true,
              false, 0x18},
        Found{"NoInterruptCharacter", 0, 0, "=", true, -1, false, true, false, true, true, true,
              false, -1},
        // Not the program's controlling terminal: its characters would signal nobody, so
        // they come as bytes and the reader acts on them, as the modes found say.
        Found{"NotTheControllingTerminal", 0, 0, "=", false, 0x03, false, false, false, true, true,
              true, true, 0x03},
        Found{"NotTheControllingTerminalWithMinusIsig", ISIG, 0, "=", false, 0x03, false, false,
              false, true, false, true, true, 0x03},
        Found{"NotTheControllingTerminalWithNoflsh", 0, NOFLSH, "=", false, 0x03, false, false,
              false, true, true, false, true, 0x03}),
    [](const ::testing::TestParamInfo<Found>& info) { return info.param.name; });

}  // namespace
