// The same screens drawn by S-Lang's screen manager on a pipe, for comparing how many bytes
// each side sends.
#include "slang_replay.h"

#if BLOCKFALL_BENCH_SLANG

#include <fcntl.h>
#include <locale.h>
#include <slang.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <stdexcept>
#include <tuple>

namespace bench {

namespace {

// What the drawing process hands back, record after record: its kind, the length of its
// bytes on a line, and the bytes.
constexpr char kSetup = 's';    // what S-Lang sent to set up its screen, not counted
constexpr char kUpdate = 'u';   // what one refresh sent, a screen's
constexpr char kFailure = 'e';  // why the screens could not be drawn

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // the bench is gone: nobody reads
        }
        done += static_cast<std::size_t>(n);
    }
}

void sendRecord(int fd, char kind, const std::string& bytes) {
    writeAll(fd, kind + std::to_string(bytes.size()) + '\n' + bytes);
}

// What S-Lang has written to the pipe since the last call.
std::string drain(int fd) {
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// S-Lang's name for a colour: "default" for the terminal's own, "colorN" for an index.
std::string colourName(const term::Colour& colour) {
    switch (colour.kind) {
        case term::Colour::Kind::Default:
            return "default";
        case term::Colour::Kind::Palette:
        case term::Colour::Kind::Indexed:
            return "color" + std::to_string(colour.value);
        case term::Colour::Kind::Rgb:
            break;
    }
    throw std::runtime_error("a direct colour in a picture");
}

// S-Lang draws a cell in the colours and attributes of a colour object: one for each look
// (foreground, background, bold) the pictures have. Object 0 is the terminal's default.
using Look = std::tuple<std::string, std::string, bool>;

Look lookOf(const term::Cell& cell) {
    return {colourName(cell.fg), colourName(cell.bg), cell.bold};
}

// S-Lang's screen as it would be for that type, with the bench's size; throws where S-Lang
// can't draw on it.
void setUp(const std::string& type, int width, int height) {
    // The drawing process's own descriptors are no terminal, so S-Lang takes the size from
    // the environment, as ncurses does. The bench's terminal is not the type's: its colour
    // hints are not taken.
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2 && null >= 0; ++fd) {
        dup2(null, fd);
    }
    setenv("COLUMNS", std::to_string(width).c_str(), 1);
    setenv("LINES", std::to_string(height).c_str(), 1);
    unsetenv("COLORTERM");
    unsetenv("COLORFGBG");
    // S-Lang writes characters beyond ASCII in UTF-8 when told to.
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr && setlocale(LC_CTYPE, "C.utf8") == nullptr) {
        throw std::runtime_error("no C.UTF-8 locale");
    }
    SLutf8_enable(1);
    std::string name = type;
    if (SLtt_initialize(name.data()) != 0) {
        throw std::runtime_error("S-Lang has no entry for " + type + " that places the cursor");
    }
    if (SLtt_Screen_Cols != width || SLtt_Screen_Rows != height) {
        throw std::runtime_error("S-Lang took a screen of " + std::to_string(SLtt_Screen_Cols) +
                                 " x " + std::to_string(SLtt_Screen_Rows));
    }
}

// In the drawing process: every look given its colour object before the screen is set up (a
// colour changed later makes S-Lang draw the whole screen again), then the pictures drawn,
// one refresh each; what S-Lang wrote goes back on `out`.
void drawScreens(const std::vector<term::Screen>& screens, const std::string& type, int out) {
    const int width = screens.front().width();
    const int height = screens.front().height();
    setUp(type, width, height);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Room for the largest screen's output, so that S-Lang never waits for the reader.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    SLang_TT_Write_FD = fds[1];

    std::map<Look, int> objects = {{Look{"default", "default", false}, 0}};
    for (const term::Screen& picture : screens) {
        for (int row = 1; row <= height; ++row) {
            for (int column = 1; column <= width; ++column) {
                objects.emplace(lookOf(picture.at(column, row)), static_cast<int>(objects.size()));
            }
        }
    }
    for (const auto& [look, object] : objects) {
        std::string fg = std::get<0>(look);
        std::string bg = std::get<1>(look);
        const bool bold = std::get<2>(look);
        SLtt_set_color(object, nullptr, fg.data(), bg.data());
        if (bold) {
            SLtt_add_color_attribute(object, SLTT_BOLD_MASK);
        }
        // On a terminal without colours, the object is its attributes alone.
        SLtt_set_mono(object, nullptr, bold ? SLTT_BOLD_MASK : 0);
    }
    if (SLsmg_init_smg() != 0) {
        throw std::runtime_error("SLsmg_init_smg failed for " + type);
    }
    // S-Lang sends its set-up (alternate screen, modes, a cleared screen) with the first
    // refresh: that one is of a blank screen, and not counted.
    SLsmg_refresh();
    sendRecord(out, kSetup, drain(fds[0]));

    for (const term::Screen& picture : screens) {
        for (int row = 1; row <= height; ++row) {
            for (int column = 1; column <= width; ++column) {
                const term::Cell& cell = picture.at(column, row);
                if (cell.continuation) {
                    continue;  // the wide character before it covers it
                }
                // The character and its combining marks, in UTF-8.
                std::string text = cell.ch;
                SLsmg_gotorc(row - 1, column - 1);
                SLsmg_set_color(static_cast<SLsmg_Color_Type>(objects.at(lookOf(cell))));
                SLsmg_write_nchars(text.data(), static_cast<unsigned int>(text.size()));
            }
        }
        SLsmg_gotorc(picture.cursor.row - 1, picture.cursor.column - 1);
        SLsmg_refresh();
        sendRecord(out, kUpdate, drain(fds[0]));
    }
    SLsmg_reset_smg();
}

}  // namespace

ReplayResult replayThroughSlang(const std::vector<term::Screen>& screens,
                                const std::string& terminalType) {
    ReplayResult result;
    result.available = true;
    result.terminal = terminalType;
    if (screens.empty()) {
        result.error = "no screens to replay";
        return result;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.error = "pipe";
        return result;
    }
    // What the bench has buffered is written once, not again by the drawing process.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        result.error = "fork";
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        try {
            drawScreens(screens, terminalType, fds[1]);
        } catch (const std::exception& e) {
            sendRecord(fds[1], kFailure, e.what());
        }
        _exit(0);
    }
    close(fds[1]);
    std::string records;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        records.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    ReadBack readBack(result, screens.front().width(), screens.front().height());
    std::size_t at = 0;
    while (at < records.size() && result.error.empty()) {
        const char kind = records[at];
        const std::size_t line = records.find('\n', at);
        if (line == std::string::npos) {
            result.error = "S-Lang's drawing process broke off a record";
            break;
        }
        const std::size_t size = std::stoul(records.substr(at + 1, line - at - 1));
        const std::string bytes = records.substr(line + 1, size);
        at = line + 1 + size;
        if (bytes.size() != size) {
            result.error = "S-Lang's drawing process broke off a record";
        } else if (kind == kSetup) {
            result.setupBytes = size;
        } else if (kind == kFailure) {
            result.error = bytes;
        } else if (kind == kUpdate && result.screens < screens.size()) {
            readBack.add(bytes, screens[result.screens]);
        } else {
            result.error = "S-Lang's drawing process sent a record of its own";
        }
    }
    if (result.error.empty() && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        result.error = "S-Lang's drawing process ended with status " + std::to_string(status);
    }
    if (result.error.empty() && result.screens != screens.size()) {
        result.error = "S-Lang drew " + std::to_string(result.screens) + " of " +
                       std::to_string(screens.size()) + " screens";
    }
    return result;
}

}  // namespace bench

#else

namespace bench {

ReplayResult replayThroughSlang(const std::vector<term::Screen>&, const std::string& terminalType) {
    ReplayResult result;
    result.terminal = terminalType;
    result.error = "the bench was built without S-Lang";
    return result;
}

}  // namespace bench

#endif
