// The same screens drawn by ncurses on a pipe, for comparing how many bytes each side sends.
#include "ncurses_replay.h"

#if BLOCKFALL_BENCH_NCURSES

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace bench {

namespace {

// What ncurses has written to the pipe since the last call.
std::string drain(int fd) {
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

ReplayResult replayThroughNcurses(const std::vector<Picture>& screens, const std::string& term) {
    ReplayResult result;
    result.available = true;
    result.terminal = term;
    if (screens.empty()) {
        result.error = "no screens to replay";
        return result;
    }
    // ncurses writes wide characters only in a UTF-8 locale. This is the bench's own
    // process; the game's locale is never touched.
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr && setlocale(LC_CTYPE, "C.utf8") == nullptr) {
        result.error = "no C.UTF-8 locale";
        return result;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.error = "pipe";
        return result;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Room for the largest screen's output, so that ncurses never waits for the reader.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    FILE* out = fdopen(fds[1], "w");
    FILE* in = std::fopen("/dev/null", "r");
    const int width = screens.front().width;
    const int height = screens.front().height;
    // ncurses takes the size from the environment when the output is no terminal.
    setenv("COLUMNS", std::to_string(width).c_str(), 1);
    setenv("LINES", std::to_string(height).c_str(), 1);
    SCREEN* screen = out != nullptr && in != nullptr ? newterm(term.c_str(), out, in) : nullptr;
    if (screen == nullptr) {
        result.error = "newterm failed for " + term;
        if (out != nullptr) {
            std::fclose(out);
        } else {
            close(fds[1]);
        }
        if (in != nullptr) {
            std::fclose(in);
        }
        close(fds[0]);
        return result;
    }
    set_term(screen);
    start_color();
    use_default_colors();
    // ncurses sends its set-up (alternate screen, modes, a cleared screen) with the first
    // update: that one is of a blank screen, and not counted.
    wnoutrefresh(stdscr);
    doupdate();
    std::fflush(out);
    result.setupBytes = drain(fds[0]).size();

    std::map<std::pair<int, int>, short> pairs;
    auto pairFor = [&pairs](int fg, int bg) -> short {
        if (fg == kDefaultColour && bg == kDefaultColour) {
            return 0;
        }
        auto found = pairs.find({fg, bg});
        if (found != pairs.end()) {
            return found->second;
        }
        short number = static_cast<short>(pairs.size() + 1);
        init_pair(number, static_cast<short>(fg), static_cast<short>(bg));
        pairs.emplace(std::make_pair(fg, bg), number);
        return number;
    };

    TerminalModel check(width, height);
    for (const Picture& picture : screens) {
        for (int y = 0; y < height && y < LINES; ++y) {
            for (int x = 0; x < width && x < COLS; ++x) {
                const ModelCell& cell = picture.at(x, y);
                wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), L'\0'};
                cchar_t c;
                setcchar(&c, text, cell.bold ? A_BOLD : A_NORMAL, pairFor(cell.fg, cell.bg),
                         nullptr);
                // The last cell of the last row leaves the cursor nowhere to go: that
                // add answers an error after placing the character.
                mvwadd_wch(stdscr, y, x, &c);
            }
        }
        wmove(stdscr, picture.cursorY, picture.cursorX);
        wnoutrefresh(stdscr);
        doupdate();
        std::fflush(out);
        std::string bytes = drain(fds[0]);
        result.bytes += bytes.size();
        ++result.screens;
        check.feed(bytes);
        const Picture& seen = check.picture();
        if (std::getenv("BENCH_DEBUG_REPLAY") != nullptr) {
            std::fprintf(stderr, "screen %zu: %zu bytes\n", result.screens, bytes.size());
        }
        if (seen.looksLike(picture)) {
            ++result.screensVerified;
        } else if (std::getenv("BENCH_DEBUG_REPLAY") != nullptr) {
            std::fprintf(stderr, "screen %zu differs; cursor %d,%d vs %d,%d\n", result.screens,
                         seen.cursorX, seen.cursorY, picture.cursorX, picture.cursorY);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const ModelCell& a = seen.at(x, y);
                    const ModelCell& b = picture.at(x, y);
                    if (!a.looksLike(b)) {
                        std::fprintf(stderr, "  %d,%d: %x %d/%d vs %x %d/%d\n", x, y,
                                     unsigned(a.glyph), a.fg, a.bg, unsigned(b.glyph), b.fg, b.bg);
                    }
                }
            }
            std::string shown;
            for (unsigned char ch : bytes.substr(0, 400)) {
                shown += ch < 32 ? "\\x" + std::to_string(ch) : std::string(1, char(ch));
            }
            std::fprintf(stderr, "%s\n", shown.c_str());
        }
    }
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
    close(fds[0]);
    return result;
}

}  // namespace bench

#else

namespace bench {

ReplayResult replayThroughNcurses(const std::vector<Picture>&, const std::string& term) {
    ReplayResult result;
    result.terminal = term;
    result.error = "the bench was built without ncurses";
    return result;
}

}  // namespace bench

#endif
