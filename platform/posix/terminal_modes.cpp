// The decisions the keyboard terminal's modes make, taken once.
#include "posix/terminal_modes.h"

#include <unistd.h>

namespace platform {

namespace {

// A disabled character comes back as -1, which lies outside the range of cc_t and so can't be
// mistaken for a real one.
int controlCharacter(const termios& modes, int which) {
#if defined(_POSIX_VDISABLE)
    if (modes.c_cc[which] == static_cast<cc_t>(_POSIX_VDISABLE)) {
        return -1;
    }
#endif
    return modes.c_cc[which];
}

}  // namespace

TerminalModes TerminalModes::decide(const Found& found) {
    TerminalModes decided;
    termios& modes = decided.input;
    modes = found.keyboard;
    modes.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    modes.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
    if (found.outputIsKeyboard) {
        modes.c_oflag &= ~tcflag_t(ONLCR);
    }
    // In non-canonical mode a read then waits, without a time limit, for at least one byte.
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;

    TerminalControls& controls = decided.controls;
    // Taken from the modes as found, not from the copy: ISIG may be cleared there below, so
    // signals and fromBytes can both be true.
    controls.signals = (found.keyboard.c_lflag & ISIG) != 0;
    controls.flushes = (found.keyboard.c_lflag & NOFLSH) == 0;
    controls.interrupt = controlCharacter(found.keyboard, VINTR);
    controls.quit = controlCharacter(found.keyboard, VQUIT);
    controls.suspend = controlCharacter(found.keyboard, VSUSP);
    if (!found.keyboardSignals) {
        modes.c_lflag &= ~tcflag_t(ISIG);
        controls.fromBytes = true;
    }

    // Without OPOST the terminal applies neither ONLCR nor OCRNL, so the defaults stand: false and
    // true.
    if (found.output && (found.output->c_oflag & OPOST)) {
        // The found modes may still have ONLCR on the keyboard's own terminal, where the input
        // mode has just cleared it.
        decided.newlineReturns = (found.output->c_oflag & ONLCR) != 0 && !found.outputIsKeyboard;
        decided.carriageReturnWorks = (found.output->c_oflag & OCRNL) == 0;
    }
    return decided;
}

}  // namespace platform
