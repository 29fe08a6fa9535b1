// The console's one loop: _kbhit, _getch and the sleep, each with its own end.
#include "posix/console_loop.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;

}  // namespace

int ConsoleLoop::run(End end, std::uint32_t milliseconds) {
    KeySource& source = m_keys.source();

    // The way in is a safe point. The sleep ends a pass of the program: the picture goes out
    // first, and a stop that is waiting is taken there, where the picture is complete. The
    // sleep's time counts from its call, as a system's sleep does: drawing the picture is the
    // console's part of it, as a console window paints while the program sleeps.
    std::int64_t deadline = KeySource::kNoDeadline;
    if (end == End::Deadline) {
        deadline = source.nowNs() + std::int64_t(milliseconds) * kNsPerMs;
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
        if (end == End::Deadline && source.nowNs() >= deadline) {
            return 0;
        }
        if (end == End::Key) {
            m_console.render();
        }
        looking = wait(end, deadline);
    }
}

void ConsoleLoop::look(End end) {
    using Event = KeyReader::Event;
    for (;;) {
        switch (m_keys.look()) {
            case Event::Repaint:
                m_console.repaintAll();
                if (end == End::Deadline) {
                    m_console.render();
                }
                continue;
            case Event::Signal:
                m_console.signalFromKey(m_keys.signalAsked());
                signalled(end);
                continue;
            case Event::Interrupted:
                signalled(end);
                continue;
            case Event::Gone:
                m_console.terminalGone();
                return;
            case Event::Key:
            case Event::Nothing:
                return;
        }
    }
}

void ConsoleLoop::WakeLead::learn(std::int64_t askedNs, std::int64_t wokeNs) {
    const std::int64_t late = std::clamp<std::int64_t>(wokeNs - askedNs, 0, kMostNs);
    // The least lateness is taken at once, more only bit by bit: the lead stays near the
    // low end of what the system does, so few waits wake before their time.
    m_ns = late < m_ns ? late : m_ns + (late - m_ns) / kRise;
}

bool ConsoleLoop::wait(End end, std::int64_t deadline) {
    using Result = KeySource::Result;
    KeySource& source = m_keys.source();
    const std::int64_t now = source.nowNs();
    const bool forBytes = m_watch && m_keys.wantsBytes();
    const std::int64_t decidesIn = forBytes ? m_keys.decidesInMs() : -1;
    std::int64_t until = deadline;
    if (decidesIn >= 0) {
        const std::int64_t decides = now + decidesIn * kNsPerMs;
        if (until == KeySource::kNoDeadline || decides < until) {
            until = decides;
        }
    }
    // Asked early by the lead; a wait that woke before its time has less left than the
    // lead, and waits the rest without asking early again.
    std::int64_t asked = until;
    if (until != KeySource::kNoDeadline && until - m_lead.ns() > now) {
        asked = until - m_lead.ns();
    }
    switch (source.wait(asked, forBytes)) {
        case Result::Byte:
            m_keys.watched(true);
            return true;
        case Result::Nothing:
            if (asked != KeySource::kNoDeadline) {
                m_lead.learn(asked, source.nowNs());
            }
            if (forBytes) {
                m_keys.watched(false);
            }
            // The time came: an unfinished key may decide itself now.
            return decidesIn >= 0;
        case Result::Interrupted:
            signalled(end);
            return false;
        case Result::Gone:
            if (end == End::Deadline) {
                // The keyboard can't be watched: the sleep sleeps the rest.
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
