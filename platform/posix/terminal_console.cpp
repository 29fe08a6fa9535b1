// The console on a real terminal at work: its loop's keyboard and sleep, and its output.
#include "posix/terminal_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "posix/terminal_signals.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// Keyboard and sleep: the console's loop, and what it does its work through.

int TerminalConsole::keyWaiting() {
    return m_loop.keyWaiting();
}

int TerminalConsole::readKey() {
    return m_loop.readKey();
}

void TerminalConsole::sleep(DWORD milliseconds) {
    m_loop.sleep(milliseconds);
}

void TerminalConsole::repaintAll() {
    // Ctrl-L: whatever else has written over the picture, the next render paints it whole.
    m_renderer.invalidate();
}

void TerminalConsole::takeStop() {
    if (signals::stopWaiting()) {
        suspend();
    }
}

void TerminalConsole::terminalGone() {
    endForLostTerminal();
}

void TerminalConsole::actOnSignals() {
    if (m_leaving) {
        return;
    }
    if (int sig = signals::endRequested()) {
        leaveTerminal(true, Cursor::BelowThePicture);
        signals::dieBy(sig);
    }
    if (signals::takeContinue()) {
        resume();
    }
    if (signals::takeWindowChange()) {
        updateWindow();
        render();
    }
}

// ---------------------------------------------------------------------------------------
// Output.

bool TerminalConsole::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone else made the terminal non-blocking: wait until it takes more.
            pollfd p = {STDOUT_FILENO, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0 && !(p.revents & (POLLHUP | POLLERR))) {
                continue;
            }
            if (!(p.revents & (POLLHUP | POLLERR))) {
                // Not taking anything: what it shows is no longer known.
                m_renderer.invalidate();
                return true;
            }
        }
        return false;
    }
    return true;
}

void TerminalConsole::flushText() {
    std::size_t done = 0;
    while (done < m_textPending.size()) {
        ssize_t n = write(STDOUT_FILENO, m_textPending.data() + done, m_textPending.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (!(n < 0 && errno == EINTR)) {
            // A broken pipe has raised its signal by now; any other failure loses the text,
            // as a full disk would for any program.
            break;
        }
    }
    m_textPending.clear();
}

void TerminalConsole::render() {
    if (m_text && !m_leaving) {
        flushText();
    }
    if (!m_outputIsTerminal || m_leaving) {
        return;
    }
    std::string bytes;
    {
        const signals::Busy busy;
        bytes = m_renderer.render(screen());
        if (!bytes.empty()) {
            prepareHandBack();
        }
    }
    if (!bytes.empty() && !writeAll(bytes)) {
        endForLostTerminal();
    }
}

void TerminalConsole::prepareHandBack() {
    signals::prepareHandBack(m_renderer.leaveSequence(Cursor::BelowThePicture));
}

}  // namespace platform
