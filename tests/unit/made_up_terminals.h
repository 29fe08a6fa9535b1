// Terminfo entries of the tests' own: the terminal types the bench draws for
// (known_terminals.h), written down as the terminfo database has them (the capabilities the console
// reads), so that the capabilities built from them and the renderer on them can be tested whatever
// entries the machine has. Each can be changed for a test: a capability taken away or given.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "known_terminals.h"
#include "posix/terminfo.h"

namespace madeup {

class Entry {
public:
    Entry(std::string type, std::map<std::string, std::string> strings,
          std::map<std::string, int> numbers, std::set<std::string> flags)
        : m_type(std::move(type)),
          m_strings(std::move(strings)),
          m_numbers(std::move(numbers)),
          m_flags(std::move(flags)) {}

    const std::string& type() const { return m_type; }

    // The same entry under another name, without some capabilities, or with one more (a
    // string, a number, a flag).
    Entry named(const std::string& type) const {
        Entry e = *this;
        e.m_type = type;
        return e;
    }
    Entry without(std::initializer_list<const char*> names) const {
        Entry e = *this;
        for (const char* name : names) {
            e.m_strings.erase(name);
            e.m_numbers.erase(name);
            e.m_flags.erase(name);
        }
        return e;
    }
    Entry with(const char* name, const char* value) const {
        Entry e = *this;
        e.m_strings[name] = value;
        return e;
    }
    Entry with(const char* name, int value) const {
        Entry e = *this;
        e.m_numbers[name] = value;
        return e;
    }
    Entry withFlag(const char* name) const {
        Entry e = *this;
        e.m_flags.insert(name);
        return e;
    }

    // The entry as the console reads one.
    platform::TerminfoEntry entry() const {
        auto self = std::make_shared<const Entry>(*this);
        platform::TerminfoEntry entry;
        entry.type = m_type;
        entry.string = [self](const char* name) {
            auto found = self->m_strings.find(name);
            return found == self->m_strings.end() ? std::string() : found->second;
        };
        entry.number = [self](const char* name) {
            auto found = self->m_numbers.find(name);
            return found == self->m_numbers.end() ? -1 : found->second;
        };
        entry.flag = [self](const char* name) { return self->m_flags.count(name) > 0; };
        return entry;
    }
    platform::TerminalCapabilities capabilities() const {
        return platform::capabilitiesFrom(entry());
    }

private:
    std::string m_type;
    std::map<std::string, std::string> m_strings;
    std::map<std::string, int> m_numbers;
    std::set<std::string> m_flags;
};

// The entries of the terminal types the bench draws for (term::kTerminalTypes), as ncurses
// 6.4 has them. Each is written as what it has other than xterm-256color's, the base.
inline const std::vector<Entry>& benchTerminals() {
    static const std::vector<Entry> entries = [] {
        const Entry xterm256{
            "xterm-256color",
            {{"cup", "\x1b[%i%p1%d;%p2%dH"},
             {"hpa", "\x1b[%i%p1%dG"},
             {"vpa", "\x1b[%i%p1%dd"},
             {"cub", "\x1b[%p1%dD"},
             {"cuf", "\x1b[%p1%dC"},
             {"cuu", "\x1b[%p1%dA"},
             {"cud", "\x1b[%p1%dB"},
             {"cub1", "\010"},
             {"cuf1", "\x1b[C"},
             {"cuu1", "\x1b[A"},
             {"cud1", "\n"},
             {"cr", "\r"},
             {"home", "\x1b[H"},
             {"ind", "\n"},
             {"ri", "\x1bM"},
             {"sc", "\0337"},
             {"rc", "\0338"},
             {"clear", "\x1b[H\x1b[2J"},
             {"ed", "\x1b[J"},
             {"el", "\x1b[K"},
             {"ech", "\x1b[%p1%dX"},
             {"rep", "%p1%c\x1b[%p2%{1}%-%db"},
             {"sgr0", "\x1b(B\x1b[m"},
             {"op", "\x1b[39;49m"},
             {"cnorm", "\x1b[?12l\x1b[?25h"},
             {"bold", "\x1b[1m"},
             {"setaf", "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"},
             {"setab", "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m"}},
            {{"colors", 256}},
            {"am", "xenl"}};
        // Eight colours, and the old way of setting them besides.
        const Entry xterm =
            xterm256.named("xterm")
                .with("colors", 8)
                .with("setaf", "\x1b[3%p1%dm")
                .with("setab", "\x1b[4%p1%dm")
                .with("setf",
                      "\x1b[3%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m")
                .with("setb",
                      "\x1b[4%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m");
        // No erase of characters and no repeat; up a row by a reverse index.
        const Entry screen256 = xterm256.named("screen-256color")
                                    .without({"ech", "rep"})
                                    .with("cuu1", "\x1bM")
                                    .with("clear", "\x1b[H\x1b[J")
                                    .with("sgr0", "\x1b[m\017")
                                    .with("cnorm", "\x1b[34h\x1b[?25h");
        // The Linux console: eight colours, some of them not with every rendition.
        const Entry linux = xterm256.named("linux")
                                .without({"rep"})
                                .with("clear", "\x1b[H\x1b[J")
                                .with("sgr0", "\x1b[m\017")
                                .with("cnorm", "\x1b[?25h\x1b[?0c")
                                .with("setaf", "\x1b[3%p1%dm")
                                .with("setab", "\x1b[4%p1%dm")
                                .with("colors", 8)
                                .with("ncv", 18);
        // No colours, no column or row address, no erase of characters, and padding.
        const Entry vt100 =
            xterm256.named("vt100")
                .without({"hpa", "vpa", "ech", "rep", "op", "cnorm", "setaf", "setab", "colors"})
                .with("cup", "\x1b[%i%p1%d;%p2%dH$<5>")
                .with("cuf1", "\x1b[C$<2>")
                .with("cuu1", "\x1b[A$<2>")
                .with("ri", "\x1bM$<5>")
                .with("clear", "\x1b[H\x1b[J$<50>")
                .with("ed", "\x1b[J$<50>")
                .with("el", "\x1b[K$<3>")
                .with("sgr0", "\x1b[m\017$<2>")
                .with("bold", "\x1b[1m$<2>");
        // No colours and no column or row address; an index of its own.
        const Entry vt220 = xterm256.named("vt220")
                                .without({"hpa", "vpa", "rep", "op", "setaf", "setab", "colors"})
                                .with("ind",
                                      "\x1b"
                                      "D")
                                .with("clear", "\x1b[H\x1b[J")
                                .with("sgr0", "\x1b[m\x1b(B")
                                .with("cnorm", "\x1b[?25h");
        // Every colour as an index of 256, the old way too; no repeat.
        const Entry rxvt =
            xterm256.named("rxvt-unicode-256color")
                .without({"rep"})
                .with("sgr0", "\x1b[m\x1b(B")
                .with("setaf", "\x1b[38;5;%p1%dm")
                .with("setab", "\x1b[48;5;%p1%dm")
                .with("setf",
                      "%?%p1%{7}%>%t\x1b[38;5;%p1%dm%e\x1b[3%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%="
                      "%t1%e%p1%{6}%=%t3%e%p1%d%;m%;")
                .with("setb",
                      "%?%p1%{7}%>%t\x1b[48;5;%p1%dm%e\x1b[4%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%="
                      "%t1%e%p1%{6}%=%t3%e%p1%d%;m%;")
                .with("ncv", 0);
        const std::map<std::string, Entry> byType = {
            {xterm256.type(), xterm256},
            {xterm.type(), xterm},
            {screen256.type(), screen256},
            // tmux's entry is screen's, as far as the console reads it.
            {"tmux-256color", screen256.named("tmux-256color")},
            {linux.type(), linux},
            {vt100.type(), vt100},
            {vt220.type(), vt220},
            {rxvt.type(), rxvt},
        };
        std::vector<Entry> list;
        for (const char* type : term::kTerminalTypes) {
            list.push_back(byType.at(type));
        }
        return list;
    }();
    return entries;
}

// "ansi-fallback", the console's own sequences for a TERM that no database knows, and then
// the bench's terminal types: the terminals the renderer's parts are tested on.
inline std::vector<const char*> ansiFallbackAndBenchTypes() {
    std::vector<const char*> types = {"ansi-fallback"};
    types.insert(types.end(), term::kTerminalTypes.begin(), term::kTerminalTypes.end());
    return types;
}

inline const Entry& benchTerminal(const std::string& type) {
    for (const Entry& e : benchTerminals()) {
        if (e.type() == type) {
            return e;
        }
    }
    throw std::out_of_range("no made-up entry for " + type);
}

// The capabilities of one of ansiFallbackAndBenchTypes(): the console's own for
// "ansi-fallback", else the tests' own entry's; none where the program was built without a
// terminfo library to format an entry's sequences.
inline std::optional<platform::TerminalCapabilities> capabilitiesOf(const std::string& type) {
    if (type == "ansi-fallback") {
        return platform::ansiCapabilities();
    }
    if (!platform::terminfoAvailable()) {
        return std::nullopt;
    }
    return benchTerminal(type).capabilities();
}

}  // namespace madeup
