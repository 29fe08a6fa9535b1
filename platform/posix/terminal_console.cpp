// The console on a real terminal at work: its loop's keyboard and sleep, and its output.
#include "posix/terminal_console.h"

#include <signal.h>
#include <unistd.h>

#include "posix/clock.h"
#include "posix/hand_back.h"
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
    // The sleep ends a pass of the program: where no SIGWINCH comes, the window's size is
    // asked for once a pass (one ioctl), before the pass's picture goes out.
    if (m_askWindowSize) {
        askWindowSize();
    }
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

void TerminalConsole::signalFromKey(int sig) {
    // The terminal's own character signals the job in its foreground, this program among
    // them.
    const pid_t foreground = tcgetpgrp(m_keyboardFd);
    kill(foreground > 0 ? -foreground : 0, sig);
}

void TerminalConsole::terminalGone() {
    endForLostTerminal();
}

void TerminalConsole::actOnSignals() {
    if (m_leaving) {
        return;
    }
    endIfRequested();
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

void TerminalConsole::Output::open(int fd, bool mayBlock, bool handedBack) {
    m_fd = fd;
    m_mayBlock = mayBlock;
    m_handedBack = handedBack;
}

WriteResult TerminalConsole::Output::send(const std::string& bytes) {
    Unsent* const publishing = m_handedBack ? &handback::unsent() : nullptr;
    if (publishing != nullptr) {
        publishing->set(nullptr, 0);
    }
    m_unsent += bytes;
    WriteResult result = WriteResult::Done;
    if (!m_unsent.empty()) {
        const std::int64_t start = monotonicNs();
        std::size_t written = 0;
        result = writeOut(m_fd, m_unsent.data(), m_unsent.size(), written, m_budget.msLeft(start),
                          m_mayBlock, publishing);
        m_unsent.erase(0, written);
        m_budget.after(result, written, start);
    }
    publish();
    return result;
}

void TerminalConsole::Output::discard() {
    m_unsent.clear();
    publish();
}

void TerminalConsole::Output::publish() {
    if (m_handedBack) {
        handback::unsent().set(m_unsent.empty() ? nullptr : m_unsent.data(), m_unsent.size());
    }
}

void TerminalConsole::flushText() {
    // A broken pipe has raised its signal by now; any other failure loses the text, as a
    // full disk would for any program. A reader that takes nothing keeps it waiting.
    m_out.send(m_textPending);
    m_textPending.clear();
}

void TerminalConsole::render() {
    if (m_text && !m_leaving) {
        m_textRoute->drain();
        flushText();
    }
    if (!m_outputIsTerminal || m_leaving) {
        return;
    }
    // While the terminal has not taken the last render, nothing new is made: the picture
    // goes out whole, once it takes bytes again.
    if (m_out.holding()) {
        const WriteResult rest = m_out.send(std::string());
        if (rest == WriteResult::Failed) {
            endForLostTerminal();
        }
        if (rest != WriteResult::Done) {
            return;
        }
    }
    std::string bytes;
    {
        const signals::Busy busy;
        bytes = m_renderer.render(screen());
        if (!bytes.empty()) {
            prepareHandBack();
        }
    }
    if (!bytes.empty() && m_out.send(bytes) == WriteResult::Failed) {
        endForLostTerminal();
    }
}

void TerminalConsole::prepareHandBack() {
    handback::prepare(m_renderer.leaveSequence(Cursor::BelowThePicture));
}

}  // namespace platform
