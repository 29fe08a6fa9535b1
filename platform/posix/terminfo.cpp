// A terminal's capabilities from its terminfo entry, or the ANSI subset where there is none.
#include "posix/terminfo.h"

#include <cctype>

#include "posix/terminfo_database.h"
#if defined(BLOCKFALL_TERMINFO_FROM_LIBRARY)
#include "posix/terminfo_library.h"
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
    caps.scrollReverse = "\x1bM";
    caps.clear = "\x1b[H\x1b[2J";
    caps.clearToEnd = "\x1b[J";
    caps.clearToEndOfLine = "\x1b[K";
    caps.erase = [](int count) { return csi(count, 'X'); };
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

namespace {

using Format = std::function<std::string(const std::string&, int, int)>;

// A parameterised capability with its numbers, without its padding.
std::function<std::string(int, int)> withTwo(const Format& format, const std::string& string) {
    if (string.empty()) {
        return {};
    }
    return [format, string](int first, int second) {
        return withoutPadding(format(string, first, second));
    };
}

std::function<std::string(int)> withOne(const Format& format, const std::string& string) {
    if (string.empty()) {
        return {};
    }
    return [format, string](int value) { return withoutPadding(format(string, value, 0)); };
}

// setf and setb number the colours as the console does (blue 1, red 4).
std::function<std::string(int)> withConsoleColour(const Format& format, const std::string& string) {
    if (string.empty()) {
        return {};
    }
    return [format, string](int ansi) {
        return withoutPadding(format(string, swappedRedAndBlue(ansi), 0));
    };
}

// ncv's bit for bold: set when bold and colours don't go together.
constexpr int kNoColourWithBold = 32;

// Whether a type is of a family: its name, or its name and a dash and more
// ("tmux-256color" is of "tmux").
bool ofFamily(const std::string& type, const char* family) {
    const std::size_t length = std::char_traits<char>::length(family);
    return type.compare(0, length, family) == 0 && (type.size() == length || type[length] == '-');
}

}  // namespace

const std::vector<TerminfoOverride>& terminfoOverrides() {
    static const std::vector<TerminfoOverride> overrides = {
        // tmux erases characters (ECH) as every terminal it runs in does; the entries
        // written for it leave that out.
        {"tmux", "ech", "\x1b[%p1%dX"},
    };
    return overrides;
}

TerminalCapabilities capabilitiesFrom(const TerminfoEntry& entry) {
    auto string = [&entry](const char* name) {
        for (const TerminfoOverride& o : terminfoOverrides()) {
            if (ofFamily(entry.type, o.types) && std::string(o.name) == name) {
                return std::string(o.value);
            }
        }
        return entry.string(name);
    };
    auto plain = [&string](const char* name) { return withoutPadding(string(name)); };
    const Format format =
        entry.format ? entry.format : [](const std::string& f, int first, int second) {
            return formatParameters(f, {first, second});
        };
    TerminalCapabilities caps;
    caps.type = entry.type;
    caps.described = true;
    caps.cursorAddress = withTwo(format, string("cup"));
    caps.columnAddress = withOne(format, string("hpa"));
    caps.rowAddress = withOne(format, string("vpa"));
    caps.left = withOne(format, string("cub"));
    caps.right = withOne(format, string("cuf"));
    caps.up = withOne(format, string("cuu"));
    caps.down = withOne(format, string("cud"));
    caps.left1 = plain("cub1");
    caps.right1 = plain("cuf1");
    caps.up1 = plain("cuu1");
    caps.down1 = plain("cud1");
    caps.carriageReturn = plain("cr");
    caps.home = plain("home");
    caps.scrollForward = plain("ind");
    caps.scrollReverse = plain("ri");
    caps.clear = plain("clear");
    caps.clearToEnd = plain("ed");
    caps.clearToEndOfLine = plain("el");
    caps.erase = withOne(format, string("ech"));
    caps.saveCursor = plain("sc");
    caps.restoreCursor = plain("rc");
    caps.autoMargins = entry.flag("am");
    caps.wrapWaits = entry.flag("xenl");

    caps.reset = plain("sgr0");
    caps.defaultColours = plain("op");
    caps.cursorVisible = plain("cnorm");
    // Bold that nothing could turn off again is no use.
    if (!caps.reset.empty()) {
        caps.bold = plain("bold");
    }
    const int colours = entry.number("colors");
    const std::string setaf = string("setaf");
    const std::string setab = string("setab");
    caps.foreground =
        !setaf.empty() ? withOne(format, setaf) : withConsoleColour(format, string("setf"));
    caps.background =
        !setab.empty() ? withOne(format, setab) : withConsoleColour(format, string("setb"));
    const bool backToDefault = !caps.reset.empty() || !caps.defaultColours.empty();
    if (colours >= 8 && caps.foreground && backToDefault) {
        caps.colours = colours >= 16 ? 16 : 8;
    } else {
        caps.colours = 0;
        caps.foreground = {};
        caps.background = {};
    }
    const int ncv = entry.number("ncv");
    caps.boldWithColours = ncv < 0 || (ncv & kNoColourWithBold) == 0;
    return caps;
}

#if defined(BLOCKFALL_TERMINFO)

bool terminfoAvailable() {
    return true;
}

#if defined(BLOCKFALL_TERMINFO_FROM_LIBRARY)
bool machineEntry(const char* type, TerminfoEntry& entry, bool& hardcopy) {
    CompiledEntry compiled;
    if (!libraryEntry(type, compiled, hardcopy)) {
        return false;
    }
    entry = entryFromDatabase(type, compiled, libraryFormat);
    return true;
}
#else
bool machineEntry(const char* type, TerminfoEntry& entry, bool& hardcopy) {
    hardcopy = false;
    CompiledEntry compiled;
    if (type == nullptr || !findCompiledEntry(type, compiled)) {
        return false;
    }
    // As the terminal library sets up an entry for screen work: not a generic type (a
    // placeholder such as "unknown"), and a hardcopy terminal only to say it is one.
    if (compiled.flags.count("gn") > 0) {
        return false;
    }
    hardcopy = compiled.flags.count("hc") > 0;
    entry = entryFromDatabase(type, compiled);
    return true;
}
#endif

TerminalCapabilities terminalCapabilities(const char* type) {
    if (type == nullptr || *type == '\0') {
        return ansiCapabilities();
    }
    TerminfoEntry entry;
    bool hardcopy = false;
    if (!machineEntry(type, entry, hardcopy)) {
        // No entry for it, or no database at all.
        return ansiCapabilities();
    }
    if (hardcopy) {
        TerminalCapabilities caps;
        caps.type = type;
        caps.described = true;
        return caps;
    }
    return capabilitiesFrom(entry);
}

#else

bool terminfoAvailable() {
    return false;
}

bool machineEntry(const char*, TerminfoEntry&, bool&) {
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
