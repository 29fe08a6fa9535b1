// Key codes read from a terminal's input queue as it comes, into the console's own queue.
#include "posix/key_reader.h"

#include <signal.h>

#include <algorithm>
#include <cassert>
#include <utility>

namespace platform {

namespace {

const int kEscape = 27;
// Ctrl-L: paint the whole picture again.
const unsigned char kRepaint = 0x0c;
// The most a look reads: a terminal that never stops sending still lets the program on.
constexpr std::size_t kMostALook = 64 * 1024;

}  // namespace

KeyReader::KeyReader(int fd, Clock clock, int wakeFd)
    : m_ownSource(std::make_unique<DescriptorKeySource>(fd, std::move(clock), wakeFd)),
      m_source(*m_ownSource) {}

KeyReader::KeyReader(KeySource& source) : m_source(source) {}

// ---------------------------------------------------------------------------------------
// Looks.

KeyReader::Event KeyReader::look() {
    using ReadResult = KeySource::ReadResult;
    std::size_t read = 0;
    for (;;) {
        if (!m_pending.empty()) {
            return m_pending.take();
        }
        if (m_gone) {
            // Whatever is left, and then an Escape.
            return {Event::Kind::Key};
        }
        if (read >= kMostALook) {
            return codeOrNothing();
        }
        // Found empty a moment ago (by a read, or by a wait that watched it to its end): a
        // look now would find what a look a pass later finds, so it need not ask.
        std::int64_t now = 0;
        bool foundEmptyJustNow = false;
        if (m_emptyAtNs >= 0) {
            now = m_source.nowNs();
            foundEmptyJustNow = now - m_emptyAtNs < kStillEmptyNs;
        }
        unsigned char bytes[4096];
        std::size_t got = 0;
        const ReadResult result =
            foundEmptyJustNow ? ReadResult::Empty : m_source.read(bytes, sizeof bytes, got);
        switch (result) {
            case ReadResult::Bytes: {
                const std::int64_t atMs = nowMs();
                for (std::size_t i = 0; i < got; ++i) {
                    accept(bytes[i], atMs);
                }
                read += got;
                m_emptyAtNs = -1;
                break;
            }
            case ReadResult::Empty:
                if (!foundEmptyJustNow) {
                    now = m_source.nowNs();
                    m_emptyAtNs = now;
                }
                // Nothing is waiting: only now may an unfinished key be decided by its time.
                m_decoder.expire(now / kNsPerMs);
                takeCodes();
                if (!m_pending.empty()) {
                    continue;
                }
                return codeOrNothing();
            case ReadResult::Interrupted:
                return {Event::Kind::Interrupted};
            case ReadResult::Gone:
                m_gone = true;
                return {Event::Kind::Gone};
        }
    }
}

void KeyReader::accept(unsigned char byte, std::int64_t nowMs) {
    if (byte == kRepaint) {
        m_pending.add({Event::Kind::Repaint});
        return;
    }
    if (m_controls.fromBytes && m_controls.signals &&
        (byte == m_controls.interrupt || byte == m_controls.quit || byte == m_controls.suspend)) {
        // Not a key, as the terminal's own would not be one: it neither ends an unfinished
        // key nor gives it more time.
        control(byte);
        return;
    }
    m_decoder.feed(byte, nowMs);
    takeCodes();
}

void KeyReader::takeCodes() {
    while (m_decoder.ready()) {
        const int code = m_decoder.take();
        if (KeyDecoder::isControlKey(code)) {
            control(KeyDecoder::controlByte(code));
        } else {
            m_queue.push_back(static_cast<unsigned char>(code));
        }
    }
}

// A control key that came encoded: what the terminal's own character would have done, or
// nothing, as any other Ctrl with a key.
void KeyReader::control(unsigned char byte) {
    if (byte == kRepaint) {
        m_pending.add({Event::Kind::Repaint});
        return;
    }
    if (!m_controls.signals) {
        return;
    }
    int sig = 0;
    if (byte == m_controls.interrupt) {
        sig = SIGINT;
    } else if (byte == m_controls.quit) {
        sig = SIGQUIT;
    } else if (byte == m_controls.suspend) {
        sig = SIGTSTP;
    }
    if (sig == 0) {
        return;
    }
    if (m_controls.flushes) {
        // What was typed before it goes, as the terminal's queue would; what came after
        // stays.
        m_queue.clear();
    }
    m_pending.add({Event::Kind::Signal, sig});
}

void KeyReader::Pending::add(const Event& event) {
    for (std::size_t i = 0; i < m_size; ++i) {
        if (m_events[i] == event) {
            return;
        }
    }
    assert(m_size < m_events.size());
    m_events[m_size++] = event;
}

KeyReader::Event KeyReader::Pending::take() {
    const Event first = m_events[0];
    for (std::size_t i = 1; i < m_size; ++i) {
        m_events[i - 1] = m_events[i];
    }
    --m_size;
    return first;
}

// ---------------------------------------------------------------------------------------
// Waits.

void KeyReader::WakeLead::learn(std::int64_t askedNs, std::int64_t wokeNs) {
    const std::int64_t late = std::clamp<std::int64_t>(wokeNs - askedNs, 0, kMostNs);
    // The least lateness is taken at once, more only bit by bit: the lead stays near the
    // low end of what the system does, so few waits wake before their time.
    m_ns = late < m_ns ? late : m_ns + (late - m_ns) / kRise;
}

KeyReader::Woken KeyReader::wait(std::int64_t deadlineNs, bool watchKeyboard) {
    using WaitResult = KeySource::WaitResult;
    const std::int64_t now = m_source.nowNs();
    const bool forBytes = watchKeyboard && !m_gone;
    // An unfinished key decides itself when its time is up: the wait ends then, for a look.
    const std::int64_t decidesInMs = forBytes ? m_decoder.waitLimitMs(now / kNsPerMs) : -1;
    std::int64_t until = deadlineNs;
    bool untilTheKeyDecides = false;
    if (decidesInMs >= 0) {
        const std::int64_t decides = now + decidesInMs * kNsPerMs;
        if (until == KeySource::kNoDeadline || decides < until) {
            until = decides;
            untilTheKeyDecides = true;
        }
    }
    // Asked early by the lead; a wait that woke before its time has less left than the
    // lead, and waits the rest without asking early again.
    std::int64_t asked = until;
    if (until != KeySource::kNoDeadline && until - m_lead.ns() > now) {
        asked = until - m_lead.ns();
    }
    switch (m_source.wait(asked, forBytes)) {
        case WaitResult::Byte:
            m_emptyAtNs = -1;
            return Woken::Keys;
        case WaitResult::Time: {
            const std::int64_t woke = m_source.nowNs();
            if (asked != KeySource::kNoDeadline) {
                m_lead.learn(asked, woke);
            }
            if (forBytes) {
                // Watched to its end: the terminal's queue was empty a moment ago.
                m_emptyAtNs = woke;
            }
            return untilTheKeyDecides ? Woken::Keys : Woken::Time;
        }
        case WaitResult::Interrupted:
            return Woken::Interrupted;
        case WaitResult::Unwatchable:
            break;
    }
    return Woken::Unwatchable;
}

// ---------------------------------------------------------------------------------------
// The key queue.

void KeyReader::discard() {
    m_queue.clear();
    m_queue.shrink_to_fit();
    m_decoder = KeyDecoder();
}

int KeyReader::take() {
    if (m_queue.empty()) {
        // Nothing more will come from a terminal that has gone: Escape.
        return kEscape;
    }
    const int code = m_queue.front();
    m_queue.pop_front();
    return code;
}

void KeyReader::lose() {
    if (!m_gone) {
        m_gone = true;
        m_pending.add({Event::Kind::Gone});
    }
}

}  // namespace platform
