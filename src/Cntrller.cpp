// The controller: key presses read from the console turned into the board's commands.
#include "Cntrller.h"

#include <ctype.h>

#include "keyboard.h"

namespace {

const int kEscape = 27;
// _getch delivers a special key as two codes, one of these prefixes and then the key's own code,
// so a prefix calls for a second read.
const int kSpecialPrefix = 224;
const int kFunctionPrefix = 0;

// Second codes of the arrow keys.
const int kArrowUp = 72;
const int kArrowLeft = 75;
const int kArrowRight = 77;
const int kArrowDown = 80;

// Letters work in either case. Any character without a command gives CmdNone, so its key is
// consumed without effect.
UserCommand commandForCharacter(int c) {
    switch (c) {
        case '2':
            return CmdMoveBottom;
        case '4':
            return CmdMoveLeft;
        case '5':
        case '8':
            return CmdRotate;
        case '6':
            return CmdMoveRight;
        case 'D':
        case 'd':
            return CmdSpeedDown;
        case 'G':
        case 'g':
            return CmdGo;
        case 'I':
        case 'i':
            return CmdSpeedUp;
        case 'P':
        case 'p':
            return CmdPause;
        case 'Q':
        case 'q':
            return CmdQuit;
        case 'R':
        case 'r':
            return CmdReset;
        case 'V':
        case 'v':
            return CmdPreview;
        default:
            return CmdNone;
    }
}

}  // namespace

// The handler is only stored, never called here: GameBoard passes itself while still under
// construction. The controller does not own it.
Controller::Controller(CommandHandler* handler) : m_handler(handler), m_command(CmdNone) {}

void Controller::pollingUserKeys() {
    // A pending command is never overwritten; later keys wait in the console's buffer.
    // GameBoard::run polls twice a pass, and the second poll reads only if the first stored
    // nothing.
    if (m_command != CmdNone) {
        return;
    }
    // _getch would wait for a key and stall the main loop, so it is called only when one is ready.
    if (!_kbhit()) {
        return;
    }
    int c = _getch();
    if (c == kEscape) {
        m_command = CmdQuit;
        return;
    }
    if (c == kSpecialPrefix || c == kFunctionPrefix) {
        // The second code must be read at once. Left in the buffer, the down arrow's 80 would next
        // be taken for the letter 'P' and toggle the pause.
        switch (_getch()) {
            case kArrowUp:
                m_command = CmdRotate;
                return;
            case kArrowLeft:
                m_command = CmdMoveLeft;
                return;
            case kArrowRight:
                m_command = CmdMoveRight;
                return;
            case kArrowDown:
                m_command = CmdMoveBottom;
                return;
            default:
                // Any other special key goes on as its prefix, which is no letter or
                // digit: both its codes are consumed and nothing is stored.
                break;
        }
    }
    // Escape had to be handled earlier, since this test drops control codes along with punctuation
    // and spaces.
    if (!isalnum(c)) {
        m_command = CmdNone;
        return;
    }
    m_command = commandForCharacter(c);
}

// The main loop dispatches before it polls, so a key read in one pass takes effect at the start of
// the next.
void Controller::dispatchUserMovement() {
    switch (m_command) {
        case CmdMoveLeft:
            m_handler->moveCurrentBlockToward(Shape::Left);
            break;
        case CmdMoveRight:
            m_handler->moveCurrentBlockToward(Shape::Right);
            break;
        case CmdMoveBottom:
            m_handler->moveCurrentBlockToward(Shape::Bottom);
            break;
        case CmdRotate:
            m_handler->rotateCurrentBlock();
            break;
        case CmdSpeedUp:
            m_handler->changeSpeed(1);
            break;
        case CmdSpeedDown:
            m_handler->changeSpeed(-1);
            break;
        case CmdPause:
            m_handler->togglePause();
            break;
        case CmdReset:
            m_handler->reset();
            break;
        case CmdPreview:
            m_handler->toggleNextObjectPreview();
            break;
        case CmdQuit:
            m_handler->quit();
            break;
        case CmdGo:
            m_handler->go();
            break;
        case CmdNone:
        default:
            break;
    }
    // Clearing the command lets polling read again; otherwise the same operation would repeat on
    // every pass.
    m_command = CmdNone;
}
