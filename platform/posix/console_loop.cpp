// The console's one loop: _kbhit, _getch and the sleep, each with its own end.
#include "posix/console_loop.h"

namespace platform {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;

}  // namespace

int ConsoleLoop::run(End end, std::uint32_t milliseconds) {
    using Event = KeyReader::Event;
    using Result = KeySource::Result;
    KeySource& source = m_keys.source();

    // The way in is a safe point. The sleep ends a pass of the program: the picture goes out
    // first, and a stop that is waiting is taken there, where the picture is complete.
    if (end == End::Deadline) {
        m_console.render();
    }
    m_console.actOnSignals();
    std::int64_t deadline = KeySource::kNoDeadline;
    if (end == End::Deadline) {
        m_console.takeStop();
        deadline = source.nowNs() + std::int64_t(milliseconds) * kNsPerMs;
    }

    // The sleep begins by waiting: the polls before it have looked at the keyboard already.
    bool look = end != End::Deadline;
    bool watch = true;  // whether the keyboard can be watched
    for (;;) {
        if (look) {
            look = false;
            switch (m_keys.look()) {
                case Event::Repaint:
                    m_console.repaintAll();
                    if (end == End::Deadline) {
                        m_console.render();
                    }
                    look = true;
                    continue;
                case Event::Interrupted:
                    m_console.actOnSignals();
                    look = true;
                    continue;
                case Event::Gone:
                    m_console.terminalGone();
                    break;
                case Event::Key:
                case Event::Nothing:
                    break;
            }
        }

        // The ends.
        if (end == End::KeyWaiting) {
            return m_keys.ready() ? 1 : 0;
        }
        if (end == End::Key && m_keys.ready()) {
            return m_keys.take();
        }
        const std::int64_t now = source.nowNs();
        if (end == End::Deadline && now >= deadline) {
            return 0;
        }

        // A wait, for the keyboard while the reader takes bytes: until a byte is waiting,
        // the key read so far decides itself by time, or the deadline, whichever comes first.
        if (end == End::Key) {
            m_console.render();
        }
        const bool forBytes = watch && m_keys.wantsBytes();
        const std::int64_t decidesIn = forBytes ? m_keys.decidesInMs() : -1;
        std::int64_t until = deadline;
        if (decidesIn >= 0) {
            const std::int64_t decides = now + decidesIn * kNsPerMs;
            if (until == KeySource::kNoDeadline || decides < until) {
                until = decides;
            }
        }
        switch (source.wait(until, forBytes)) {
            case Result::Byte:
                look = true;
                break;
            case Result::Nothing:
                // The time came: an unfinished key may decide itself now.
                look = decidesIn >= 0;
                break;
            case Result::Interrupted:
                m_console.actOnSignals();
                break;
            case Result::Gone:
                if (end == End::Deadline) {
                    // The keyboard can't be watched: the sleep sleeps the rest.
                    watch = false;
                } else {
                    // Nor can a key be waited for.
                    m_keys.lose();
                    look = true;
                }
                break;
        }
    }
}

}  // namespace platform
