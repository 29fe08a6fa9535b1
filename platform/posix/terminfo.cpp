// A terminal's capabilities from its terminfo entry, or the ANSI subset where there is none.
#include "posix/terminfo.h"

#include <unistd.h>

#include <cctype>

#if defined(BLOCKFALL_TERMINFO)
// The X/Open terminfo functions of the system's terminal library (libtinfo, or ncurses
// where it has them built in), declared here so that the console builds without the library's
// development files.
extern "C" {
struct TerminfoEntry;  // the library's TERMINAL: only ever passed back to it
int setupterm(const char* type, int fd, int* error);
char* tigetstr(const char* name);
int tigetnum(const char* name);
int tigetflag(const char* name);
char* tiparm(const char* format, ...);
TerminfoEntry* set_curterm(TerminfoEntry* entry);
int del_curterm(TerminfoEntry* entry);
}
#endif

namespace platform {

std::string withoutPadding(const std::string& sequence) {
    std::string out;
    std::size_t i = 0;
    while (i < sequence.size()) {
        if (sequence.compare(i, 2, "$<") == 0) {
            std::size_t end = i + 2;
            bool digits = false;
            while (end < sequence.size() &&
                   (std::isdigit(static_cast<unsigned char>(sequence[end])) ||
                    sequence[end] == '.' || sequence[end] == '*' || sequence[end] == '/')) {
                digits = digits || std::isdigit(static_cast<unsigned char>(sequence[end]));
                ++end;
            }
            if (digits && end < sequence.size() && sequence[end] == '>') {
                i = end + 1;
                continue;
            }
        }
        out += sequence[i++];
    }
    return out;
}

namespace {

// A control sequence with one count, the count left out when it is 1.
std::string csi(int count, char final) {
    std::string s = "\x1b[";
    if (count != 1) {
        s += std::to_string(count);
    }
    s += final;
    return s;
}

}  // namespace

TerminalCapabilities ansiCapabilities() {
    TerminalCapabilities caps;
    // The row and the column are left out where they are the first.
    caps.cursorAddress = [](int row, int column) {
        std::string s = "\x1b[";
        if (row > 0) {
            s += std::to_string(row + 1);
        }
        if (column > 0) {
            s += ';';
            s += std::to_string(column + 1);
        }
        return s + 'H';
    };
    caps.columnAddress = [](int column) { return csi(column + 1, 'G'); };
    caps.left = [](int count) { return csi(count, 'D'); };
    caps.right = [](int count) { return csi(count, 'C'); };
    caps.up = [](int count) { return csi(count, 'A'); };
    caps.down = [](int count) { return csi(count, 'B'); };
    caps.left1 = "\b";
    caps.right1 = "\x1b[C";
    caps.up1 = "\x1b[A";
    caps.down1 = "\x1b[B";
    caps.carriageReturn = "\r";
    caps.home = "\x1b[H";
    caps.scrollForward = "\n";
    caps.clear = "\x1b[H\x1b[2J";
    caps.clearToEnd = "\x1b[J";
    caps.colours = 16;
    caps.foreground = [](int colour) {
        return "\x1b[" + std::to_string(colour < 8 ? 30 + colour : 90 + colour - 8) + "m";
    };
    caps.background = [](int colour) {
        return "\x1b[" + std::to_string(colour < 8 ? 40 + colour : 100 + colour - 8) + "m";
    };
    caps.defaultColours = "\x1b[39;49m";
    caps.bold = "\x1b[1m";
    caps.reset = "\x1b[m";
    caps.cursorVisible = "\x1b[?25h";
    return caps;
}

#if defined(BLOCKFALL_TERMINFO)

bool terminfoAvailable() {
    return true;
}

namespace {

// A string capability of the entry set up last; empty where it has none.
std::string stringCapability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) {
        return {};
    }
    return value;
}

int numberCapability(const char* name) {
    int value = tigetnum(name);
    return value < 0 ? -1 : value;
}

bool flagCapability(const char* name) {
    return tigetflag(name) > 0;
}

std::string formatted(const std::string& format, int first, int second) {
    const char* out = tiparm(format.c_str(), first, second);
    return out == nullptr ? std::string() : withoutPadding(out);
}

std::function<std::string(int, int)> withTwo(const std::string& format) {
    if (format.empty()) {
        return {};
    }
    return [format](int first, int second) { return formatted(format, first, second); };
}

std::function<std::string(int)> withOne(const std::string& format) {
    if (format.empty()) {
        return {};
    }
    return [format](int value) { return formatted(format, value, 0); };
}

// setf and setb number the colours as the console does (blue 1, red 4).
std::function<std::string(int)> withConsoleColour(const std::string& format) {
    if (format.empty()) {
        return {};
    }
    return [format](int ansi) { return formatted(format, swappedRedAndBlue(ansi), 0); };
}

// ncv's bit for bold: set when bold and colours don't go together.
constexpr int kNoColourWithBold = 32;

TerminalCapabilities fromEntry(const char* type) {
    TerminalCapabilities caps;
    caps.type = type;
    caps.described = true;
    caps.cursorAddress = withTwo(stringCapability("cup"));
    caps.columnAddress = withOne(stringCapability("hpa"));
    caps.rowAddress = withOne(stringCapability("vpa"));
    caps.left = withOne(stringCapability("cub"));
    caps.right = withOne(stringCapability("cuf"));
    caps.up = withOne(stringCapability("cuu"));
    caps.down = withOne(stringCapability("cud"));
    caps.left1 = withoutPadding(stringCapability("cub1"));
    caps.right1 = withoutPadding(stringCapability("cuf1"));
    caps.up1 = withoutPadding(stringCapability("cuu1"));
    caps.down1 = withoutPadding(stringCapability("cud1"));
    caps.carriageReturn = withoutPadding(stringCapability("cr"));
    caps.home = withoutPadding(stringCapability("home"));
    caps.scrollForward = withoutPadding(stringCapability("ind"));
    caps.clear = withoutPadding(stringCapability("clear"));
    caps.clearToEnd = withoutPadding(stringCapability("ed"));
    caps.autoMargins = flagCapability("am");
    caps.wrapWaits = flagCapability("xenl");

    caps.reset = withoutPadding(stringCapability("sgr0"));
    caps.defaultColours = withoutPadding(stringCapability("op"));
    caps.cursorVisible = withoutPadding(stringCapability("cnorm"));
    // Bold that nothing could turn off again is no use.
    if (!caps.reset.empty()) {
        caps.bold = withoutPadding(stringCapability("bold"));
    }
    const int colours = numberCapability("colors");
    const std::string setaf = stringCapability("setaf");
    const std::string setab = stringCapability("setab");
    caps.foreground = !setaf.empty() ? withOne(setaf) : withConsoleColour(stringCapability("setf"));
    caps.background = !setab.empty() ? withOne(setab) : withConsoleColour(stringCapability("setb"));
    const bool backToDefault = !caps.reset.empty() || !caps.defaultColours.empty();
    if (colours >= 8 && caps.foreground && backToDefault) {
        caps.colours = colours >= 16 ? 16 : 8;
    } else {
        caps.colours = 0;
        caps.foreground = {};
        caps.background = {};
    }
    const int ncv = numberCapability("ncv");
    caps.boldWithColours = ncv < 0 || (ncv & kNoColourWithBold) == 0;
    return caps;
}

}  // namespace

TerminalCapabilities terminalCapabilities(const char* type) {
    if (type == nullptr || *type == '\0') {
        return ansiCapabilities();
    }
    int error = 0;
    // With a place for the error, the library reports instead of printing and exiting.
    const int result = setupterm(type, STDOUT_FILENO, &error);
    TerminalCapabilities caps;
    if (result == 0) {
        caps = fromEntry(type);
    } else if (error == 1) {
        // An entry the library won't set up for screen work (a hardcopy terminal).
        caps.type = type;
        caps.described = true;
    } else {
        // No entry for it, or no database at all.
        caps = ansiCapabilities();
    }
    // Everything needed is copied out: the library's copy of the entry goes.
    if (TerminfoEntry* loaded = set_curterm(nullptr)) {
        del_curterm(loaded);
    }
    return caps;
}

#else

bool terminfoAvailable() {
    return false;
}

TerminalCapabilities terminalCapabilities(const char* type) {
    // Without the database, the one name every system gives a terminal that can do
    // nothing but print is still known.
    if (type != nullptr && std::string(type) == "dumb") {
        TerminalCapabilities caps;
        caps.type = type;
        return caps;
    }
    return ansiCapabilities();
}

#endif

}  // namespace platform
