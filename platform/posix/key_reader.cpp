// Key codes read from a terminal's input queue as it comes, into the console's own queue.
#include "posix/key_reader.h"

#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#if defined(BLOCKFALL_HAVE_EPOLL)
#include <sys/epoll.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <initializer_list>
#include <utility>

#include "posix/terminal_signals.h"

namespace platform {

namespace {

const int kEscape = 27;
// Ctrl-L: paint the whole picture again.
const unsigned char kRepaint = 0x0c;
// The most a look reads: a terminal that never stops sending still lets the program on.
constexpr std::size_t kMostALook = 64 * 1024;

constexpr std::int64_t kNsPerSecond = 1000000000;

std::int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

int controlCharacter(const termios& modes, int which) {
#if defined(_POSIX_VDISABLE)
    if (modes.c_cc[which] == static_cast<cc_t>(_POSIX_VDISABLE)) {
        return -1;
    }
#endif
    return modes.c_cc[which];
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The terminal's descriptor.

DescriptorKeySource::DescriptorKeySource(int fd, Clock clock, int wakeFd)
    : m_fd(fd), m_clock(std::move(clock)), m_wakeFd(wakeFd) {
#if defined(BLOCKFALL_HAVE_EPOLL)
    // Both sets or neither: a descriptor epoll refuses (a file, say) is waited for by select.
    auto set = [](std::initializer_list<int> fds) {
        const int epoll = epoll_create1(EPOLL_CLOEXEC);
        for (int each : fds) {
            epoll_event watch = {};
            watch.events = EPOLLIN;
            watch.data.fd = each;
            if (epoll >= 0 && each >= 0 && epoll_ctl(epoll, EPOLL_CTL_ADD, each, &watch) != 0) {
                close(epoll);
                return -1;
            }
        }
        return epoll;
    };
    m_epollKeys = set({m_fd, m_wakeFd});
    m_epollWake = set({m_wakeFd});
    if (m_epollKeys < 0 || m_epollWake < 0) {
        dropEpoll();
    }
#if defined(BLOCKFALL_HAVE_EPOLL_PWAIT2)
    m_way = m_epollKeys >= 0 ? Way::EpollNs : Way::Select;
#else
    m_way = m_epollKeys >= 0 ? Way::EpollMs : Way::Select;
#endif
#endif
}

DescriptorKeySource::~DescriptorKeySource() {
    dropEpoll();
}

void DescriptorKeySource::dropEpoll() {
    for (int* set : {&m_epollKeys, &m_epollWake}) {
        if (*set >= 0) {
            close(*set);
            *set = -1;
        }
    }
}

std::int64_t DescriptorKeySource::nowNs() {
    return m_clock ? m_clock() : monotonicNs();
}

KeySource::Result DescriptorKeySource::read(unsigned char* bytes, std::size_t capacity,
                                            std::size_t& got) {
    got = 0;
    for (;;) {
        pollfd p = {m_fd, POLLIN, 0};
        int n = poll(&p, 1, 0);
        if (n < 0) {
            return errno == EINTR ? Result::Interrupted : Result::Gone;
        }
        if (n == 0) {
            return Result::Nothing;
        }
        // Readable, hung up or in error: the read tells which. The terminal gives what it
        // has, without waiting for more.
        ssize_t n_read = ::read(m_fd, bytes, capacity);
        if (n_read > 0) {
            got = static_cast<std::size_t>(n_read);
            return Result::Byte;
        }
        if (n_read < 0 && errno == EINTR) {
            continue;
        }
        if (n_read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone else made the descriptor non-blocking and the bytes went elsewhere.
            return Result::Nothing;
        }
        return Result::Gone;
    }
}

KeySource::Result DescriptorKeySource::wait(std::int64_t deadlineNs, bool forBytes) {
    for (;;) {
        timespec left = {};
        if (deadlineNs != kNoDeadline) {
            const std::int64_t ns = std::max<std::int64_t>(deadlineNs - nowNs(), 0);
            left = {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
        }
        Result result = Result::Nothing;
        if (tryWait(deadlineNs != kNoDeadline ? &left : nullptr, forBytes, result)) {
            return result;
        }
        // The call failed, and would again (a kernel without it, a sandbox that refuses
        // it): the next way, for good. Each way is tried at most once, so a wait never spins.
        switch (m_way) {
            case Way::EpollNs:
                m_way = Way::EpollMs;
                break;
            case Way::EpollMs:
                dropEpoll();
                m_way = Way::Select;
                break;
            case Way::Select:
                if (forBytes) {
                    // The keyboard can't be watched; a wait for the time alone may still
                    // be made by select.
                    return Result::Gone;
                }
                m_way = Way::Sleep;
                break;
            case Way::Sleep:
                // Not even a sleep: the time can't be waited for. Said like a keyboard
                // that can't be watched, which a wait for the time alone never says
                // otherwise.
                return Result::Gone;
        }
    }
}

bool DescriptorKeySource::tryWait(const timespec* left, bool forBytes, Result& result) {
    switch (m_way) {
        case Way::EpollNs:
        case Way::EpollMs:
            return waitByEpoll(left, forBytes, result);
        case Way::Select:
            return waitBySelect(left, forBytes, result);
        case Way::Sleep:
            if (forBytes) {
                result = Result::Gone;
                return true;
            }
            return waitBySleeping(left, result);
    }
    return false;
}

bool DescriptorKeySource::waitBySelect(const timespec* left, bool forBytes, Result& result) {
    fd_set watched;
    FD_ZERO(&watched);
    int highest = -1;
    if (forBytes) {
        FD_SET(m_fd, &watched);
        highest = m_fd;
    }
    if (m_wakeFd >= 0) {
        FD_SET(m_wakeFd, &watched);
        highest = std::max(highest, m_wakeFd);
    }
    int ready = pselect(highest + 1, &watched, nullptr, nullptr, left, nullptr);
    if (ready < 0) {
        result = Result::Interrupted;
        return errno == EINTR;
    }
    if (m_wakeFd >= 0 && FD_ISSET(m_wakeFd, &watched)) {
        // A handler noted something: the console acts on it first.
        signals::drainWake(m_wakeFd);
        result = Result::Interrupted;
        return true;
    }
    result = ready > 0 ? Result::Byte : Result::Nothing;
    return true;
}

bool DescriptorKeySource::waitByEpoll(const timespec* left, bool forBytes, Result& result) {
#if defined(BLOCKFALL_HAVE_EPOLL)
    epoll_event events[2];
    const int set = forBytes ? m_epollKeys : m_epollWake;
    int ready = -1;
    if (m_way == Way::EpollNs) {
#if defined(BLOCKFALL_HAVE_EPOLL_PWAIT2)
        ready = epoll_pwait2(set, events, 2, left, nullptr);
#else
        errno = ENOSYS;
#endif
    } else {
        // Whole milliseconds, rounded up: a wait never ends before its time.
        int ms = -1;
        if (left != nullptr) {
            const std::int64_t ns = std::int64_t(left->tv_sec) * kNsPerSecond + left->tv_nsec;
            ms = static_cast<int>(std::min<std::int64_t>((ns + 999999) / 1000000, INT_MAX));
        }
        ready = epoll_pwait(set, events, 2, ms, nullptr);
    }
    if (ready < 0) {
        result = Result::Interrupted;
        return errno == EINTR;
    }
    result = ready > 0 ? Result::Byte : Result::Nothing;
    for (int i = 0; i < ready; ++i) {
        if (m_wakeFd >= 0 && events[i].data.fd == m_wakeFd) {
            // A handler noted something: the console acts on it first.
            signals::drainWake(m_wakeFd);
            result = Result::Interrupted;
        }
    }
    return true;
#else
    (void)left;
    (void)forBytes;
    (void)result;
    errno = ENOSYS;
    return false;
#endif
}

// The last way, for the time alone: the wake-up pipe can't be watched, so what a handler
// wrote before the sleep is looked for first; a signal during it ends it all the same.
bool DescriptorKeySource::waitBySleeping(const timespec* left, Result& result) {
    if (m_wakeFd >= 0) {
        pollfd p = {m_wakeFd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            signals::drainWake(m_wakeFd);
            result = Result::Interrupted;
            return true;
        }
    }
    if (left == nullptr) {
        // No time limit, no keyboard: until a signal comes.
        pause();
        result = Result::Interrupted;
        return true;
    }
#if defined(BLOCKFALL_HAVE_CLOCK_NANOSLEEP)
    const int failed = clock_nanosleep(CLOCK_MONOTONIC, 0, left, nullptr);
#else
    const int failed = nanosleep(left, nullptr) == 0 ? 0 : errno;
#endif
    if (failed != 0) {
        result = Result::Interrupted;
        return failed == EINTR;
    }
    result = Result::Nothing;
    return true;
}

// ---------------------------------------------------------------------------------------
// What the terminal's control characters do.

TerminalControls TerminalControls::of(const termios& modes) {
    TerminalControls controls;
    controls.signals = (modes.c_lflag & ISIG) != 0;
    controls.flushes = (modes.c_lflag & NOFLSH) == 0;
    controls.interrupt = controlCharacter(modes, VINTR);
    controls.quit = controlCharacter(modes, VQUIT);
    controls.suspend = controlCharacter(modes, VSUSP);
    return controls;
}

// ---------------------------------------------------------------------------------------
// The reader.

KeyReader::KeyReader(int fd, Clock clock, int wakeFd)
    : m_ownSource(std::make_unique<DescriptorKeySource>(fd, std::move(clock), wakeFd)),
      m_source(*m_ownSource) {}

KeyReader::KeyReader(KeySource& source) : m_source(source) {}

KeyReader::Event KeyReader::look() {
    if (m_lossUntold) {
        m_lossUntold = false;
        return Event::Gone;
    }
    std::size_t read = 0;
    for (;;) {
        if (m_signalUntold) {
            m_signalUntold = false;
            return Event::Signal;
        }
        if (m_repaintAsked) {
            // Not a key: it neither ends an unfinished one nor gives it more time.
            m_repaintAsked = false;
            return Event::Repaint;
        }
        if (m_gone) {
            // Whatever is left, and then an Escape.
            return Event::Key;
        }
        if (read >= kMostALook) {
            return ready() ? Event::Key : Event::Nothing;
        }
        // Found empty a moment ago (by a read, or by a wait that watched it to its end): a
        // look now would find what a look a pass later finds, so it need not ask.
        const bool foundEmptyJustNow =
            m_emptyAtNs >= 0 && m_source.nowNs() - m_emptyAtNs < kStillEmptyNs;
        unsigned char bytes[4096];
        std::size_t got = 0;
        const KeySource::Result result = foundEmptyJustNow
                                             ? KeySource::Result::Nothing
                                             : m_source.read(bytes, sizeof bytes, got);
        switch (result) {
            case KeySource::Result::Byte: {
                const std::int64_t now = nowMs();
                for (std::size_t i = 0; i < got; ++i) {
                    accept(bytes[i], now);
                }
                read += got;
                m_emptyAtNs = -1;
                break;
            }
            case KeySource::Result::Nothing:
                if (!foundEmptyJustNow) {
                    m_emptyAtNs = m_source.nowNs();
                }
                // Nothing is waiting: only now may an unfinished key be decided by its time.
                m_decoder.expire(nowMs());
                takeCodes();
                if (m_signalUntold || m_repaintAsked) {
                    continue;
                }
                return ready() ? Event::Key : Event::Nothing;
            case KeySource::Result::Interrupted:
                return Event::Interrupted;
            case KeySource::Result::Gone:
                m_gone = true;
                return Event::Gone;
        }
    }
}

void KeyReader::accept(unsigned char byte, std::int64_t nowMs) {
    if (byte == kRepaint) {
        m_repaintAsked = true;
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
        m_repaintAsked = true;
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
    m_signalAsked = sig;
    m_signalUntold = true;
}

void KeyReader::watched(bool byteWaiting) {
    m_emptyAtNs = byteWaiting ? -1 : m_source.nowNs();
}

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
        m_lossUntold = true;
    }
}

}  // namespace platform
