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

// The colour number ncurses takes for a colour: -1 for the terminal's default.
short colourNumber(const term::Colour& colour) {
    return colour.isDefault() ? -1 : static_cast<short>(colour.value);
}

}  // namespace

ReplayResult replayThroughNcurses(const std::vector<term::Screen>& screens,
                                  const std::string& terminalType) {
    ReplayResult result;
    result.available = true;
    result.terminal = terminalType;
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
    const int width = screens.front().width();
    const int height = screens.front().height();
    // ncurses takes the size from the environment when the output is no terminal.
    setenv("COLUMNS", std::to_string(width).c_str(), 1);
    setenv("LINES", std::to_string(height).c_str(), 1);
    SCREEN* screen =
        out != nullptr && in != nullptr ? newterm(terminalType.c_str(), out, in) : nullptr;
    if (screen == nullptr) {
        result.error = "newterm failed for " + terminalType;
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

    std::map<std::pair<short, short>, short> pairs;
    auto pairFor = [&pairs](short fg, short bg) -> short {
        if (fg == -1 && bg == -1) {
            return 0;
        }
        auto found = pairs.find({fg, bg});
        if (found != pairs.end()) {
            return found->second;
        }
        short number = static_cast<short>(pairs.size() + 1);
        init_pair(number, fg, bg);
        pairs.emplace(std::make_pair(fg, bg), number);
        return number;
    };

    ReadBack readBack(result, width, height);
    for (const term::Screen& picture : screens) {
        for (int y = 0; y < height && y < LINES; ++y) {
            for (int x = 0; x < width && x < COLS; ++x) {
                const term::Cell& cell = picture.at(x + 1, y + 1);
                if (cell.continuation) {
                    continue;  // the wide character before it covers it
                }
                // The character and its combining marks, as many as ncurses keeps.
                const std::u32string codes = term::codePoints(cell.ch);
                wchar_t text[CCHARW_MAX + 1] = {};
                for (std::size_t k = 0; k < codes.size() && k < CCHARW_MAX; ++k) {
                    text[k] = static_cast<wchar_t>(codes[k]);
                }
                cchar_t c;
                setcchar(&c, text, cell.bold ? A_BOLD : A_NORMAL,
                         pairFor(colourNumber(cell.fg), colourNumber(cell.bg)), nullptr);
                // The last cell of the last row leaves the cursor nowhere to go: that
                // add answers an error after placing the character.
                mvwadd_wch(stdscr, y, x, &c);
            }
        }
        wmove(stdscr, picture.cursor.row - 1, picture.cursor.column - 1);
        wnoutrefresh(stdscr);
        doupdate();
        std::fflush(out);
        readBack.add(drain(fds[0]), picture);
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

ReplayResult replayThroughNcurses(const std::vector<term::Screen>&,
                                  const std::string& terminalType) {
    ReplayResult result;
    result.terminal = terminalType;
    result.error = "the bench was built without ncurses";
    return result;
}

}  // namespace bench

#endif
