// The console's one loop: _kbhit, _getch and the sleep, each with its own end.
#include "posix/console_loop.h"

namespace platform {

int ConsoleLoop::run(End end, std::uint32_t milliseconds) {
    // The way in is a safe point. The sleep ends a pass of the program: the picture goes out
    // first, and a stop that is waiting is taken there, where the picture is complete. The
    // sleep's time counts from its call, as a system's sleep does: drawing the picture is the
    // console's part of it, as a console window paints while the program sleeps.
    std::int64_t deadline = KeySource::kNoDeadline;
    if (end == End::Deadline) {
        deadline = m_keys.nowNs() + std::int64_t(milliseconds) * kNsPerMs;
        m_console.render();
    }
    m_console.actOnSignals();
    if (end == End::Deadline) {
        m_console.takeStop();
    }

    // The sleep begins by waiting: the polls before it have looked at the keyboard already.
    // A read of a key that is ready takes it at once (the second code of a prefix always is).
    bool looking = end == End::KeyWaiting || (end == End::Key && !m_keys.ready());
    m_watch = true;
    for (;;) {
        if (looking) {
            look(end);
        }
        // The ends.
        if (end == End::KeyWaiting) {
            return m_keys.ready() ? 1 : 0;
        }
        if (end == End::Key && m_keys.ready()) {
            return m_keys.take();
        }
        if (end == End::Deadline && m_keys.nowNs() >= deadline) {
            return 0;
        }
        if (end == End::Key) {
            m_console.render();
        }
        looking = wait(end, deadline);
    }
}

void ConsoleLoop::look(End end) {
    using Kind = KeyReader::Event::Kind;
    for (;;) {
        const KeyReader::Event event = m_keys.look();
        switch (event.kind) {
            case Kind::Repaint:
                m_console.repaintAll();
                if (end == End::Deadline) {
                    m_console.render();
                }
                continue;
            case Kind::Signal:
                m_console.signalFromKey(event.signal);
                signalled(end);
                continue;
            case Kind::Interrupted:
                signalled(end);
                continue;
            case Kind::Gone:
                m_console.terminalGone();
                return;
            case Kind::Key:
            case Kind::Nothing:
                return;
        }
    }
}

bool ConsoleLoop::wait(End end, std::int64_t deadline) {
    using Woken = KeyReader::Woken;
    switch (m_keys.wait(deadline, m_watch)) {
        case Woken::Keys:
            return true;
        case Woken::Time:
            return false;
        case Woken::Interrupted:
            signalled(end);
            return false;
        case Woken::Unwatchable:
            if (end == End::Deadline) {
                // The sleep sleeps the rest.
                m_watch = false;
                return false;
            }
            // Nor can a key be waited for.
            m_keys.lose();
            return true;
    }
    return false;
}

void ConsoleLoop::signalled(End end) {
    m_console.actOnSignals();
    // The sleep's picture went out at its start, and a wait for a key renders first.
    if (end != End::KeyWaiting) {
        m_console.takeStop();
    }
}

}  // namespace platform
