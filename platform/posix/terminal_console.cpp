// The console on a real terminal at work: its loop's keyboard and sleep, and its output.
#include "posix/terminal_console.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "posix/terminal_signals.h"

namespace platform {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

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

void TerminalConsole::Output::open(int fd, bool mayBlock, bool handedBack) {
    m_fd = fd;
    m_mayBlock = mayBlock;
    m_handedBack = handedBack;
}

signals::WriteResult TerminalConsole::Output::send(const std::string& bytes) {
    using signals::WriteResult;
    if (m_handedBack) {
        signals::setUnsent(nullptr, 0);
    }
    m_unsent += bytes;
    WriteResult result = WriteResult::Done;
    if (!m_unsent.empty()) {
        // One wait for a descriptor that takes nothing, however many writes it refuses.
        const std::int64_t start = steadyNs();
        std::int64_t stallNs = std::int64_t(kStallMs) * kNsPerMs;
        if (m_stalledSinceNs != 0) {
            stallNs = std::max<std::int64_t>(0, m_stalledSinceNs + stallNs - start);
        }
        std::size_t written = 0;
        result = signals::writeOut(m_fd, m_unsent.data(), m_unsent.size(), written,
                                   static_cast<int>(stallNs / kNsPerMs), m_mayBlock, m_handedBack);
        m_unsent.erase(0, written);
        if (result == WriteResult::Done) {
            m_stalledSinceNs = 0;
        } else if (result == WriteResult::Stalled) {
            // The wait is over: no later write waits until the descriptor takes bytes again.
            m_stalledSinceNs = steadyNs() - std::int64_t(kStallMs) * kNsPerMs;
        } else if (m_stalledSinceNs == 0 || written > 0) {
            m_stalledSinceNs = start;
        }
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
        signals::setUnsent(m_unsent.empty() ? nullptr : m_unsent.data(), m_unsent.size());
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
        const signals::WriteResult rest = m_out.send(std::string());
        if (rest == signals::WriteResult::Failed) {
            endForLostTerminal();
        }
        if (rest != signals::WriteResult::Done) {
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
    if (!bytes.empty() && m_out.send(bytes) == signals::WriteResult::Failed) {
        endForLostTerminal();
    }
}

void TerminalConsole::prepareHandBack() {
    signals::prepareHandBack(m_renderer.leaveSequence(Cursor::BelowThePicture));
}

}  // namespace platform
