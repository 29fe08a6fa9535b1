// Terminfo entries of the tests' own: the eight terminal types the bench draws for, written
// down as the terminfo database has them (the capabilities the console reads), so that the
// capabilities built from them and the renderer on them can be tested whatever entries
// the machine has. Each can be changed for a test: a capability taken away or given.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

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

// xterm-256color, xterm, screen-256color, tmux-256color, linux, vt100, vt220,
// rxvt-unicode-256color (ncurses 6.4's entries).
inline const std::vector<Entry>& benchTerminals() {
    static const std::vector<Entry> entries = {
        Entry{"xterm-256color",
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
              {"am", "xenl"}},
        Entry{
            "xterm",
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
             {"setaf", "\x1b[3%p1%dm"},
             {"setab", "\x1b[4%p1%dm"},
             {"setf", "\x1b[3%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m"},
             {"setb", "\x1b[4%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m"}},
            {{"colors", 8}},
            {"am", "xenl"}},
        Entry{"screen-256color",
              {{"cup", "\x1b[%i%p1%d;%p2%dH"},
               {"hpa", "\x1b[%i%p1%dG"},
               {"vpa", "\x1b[%i%p1%dd"},
               {"cub", "\x1b[%p1%dD"},
               {"cuf", "\x1b[%p1%dC"},
               {"cuu", "\x1b[%p1%dA"},
               {"cud", "\x1b[%p1%dB"},
               {"cub1", "\010"},
               {"cuf1", "\x1b[C"},
               {"cuu1", "\x1bM"},
               {"cud1", "\n"},
               {"cr", "\r"},
               {"home", "\x1b[H"},
               {"ind", "\n"},
               {"ri", "\x1bM"},
               {"sc", "\0337"},
               {"rc", "\0338"},
               {"clear", "\x1b[H\x1b[J"},
               {"ed", "\x1b[J"},
               {"el", "\x1b[K"},
               {"sgr0", "\x1b[m\017"},
               {"op", "\x1b[39;49m"},
               {"cnorm", "\x1b[34h\x1b[?25h"},
               {"bold", "\x1b[1m"},
               {"setaf", "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"},
               {"setab", "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m"}},
              {{"colors", 256}},
              {"am", "xenl"}},
        Entry{"tmux-256color",
              {{"cup", "\x1b[%i%p1%d;%p2%dH"},
               {"hpa", "\x1b[%i%p1%dG"},
               {"vpa", "\x1b[%i%p1%dd"},
               {"cub", "\x1b[%p1%dD"},
               {"cuf", "\x1b[%p1%dC"},
               {"cuu", "\x1b[%p1%dA"},
               {"cud", "\x1b[%p1%dB"},
               {"cub1", "\010"},
               {"cuf1", "\x1b[C"},
               {"cuu1", "\x1bM"},
               {"cud1", "\n"},
               {"cr", "\r"},
               {"home", "\x1b[H"},
               {"ind", "\n"},
               {"ri", "\x1bM"},
               {"sc", "\0337"},
               {"rc", "\0338"},
               {"clear", "\x1b[H\x1b[J"},
               {"ed", "\x1b[J"},
               {"el", "\x1b[K"},
               {"sgr0", "\x1b[m\017"},
               {"op", "\x1b[39;49m"},
               {"cnorm", "\x1b[34h\x1b[?25h"},
               {"bold", "\x1b[1m"},
               {"setaf", "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"},
               {"setab", "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m"}},
              {{"colors", 256}},
              {"am", "xenl"}},
        Entry{"linux",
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
               {"clear", "\x1b[H\x1b[J"},
               {"ed", "\x1b[J"},
               {"el", "\x1b[K"},
               {"ech", "\x1b[%p1%dX"},
               {"sgr0", "\x1b[m\017"},
               {"op", "\x1b[39;49m"},
               {"cnorm", "\x1b[?25h\x1b[?0c"},
               {"bold", "\x1b[1m"},
               {"setaf", "\x1b[3%p1%dm"},
               {"setab", "\x1b[4%p1%dm"}},
              {{"colors", 8}, {"ncv", 18}},
              {"am", "xenl"}},
        Entry{"vt100",
              {{"cup", "\x1b[%i%p1%d;%p2%dH$<5>"},
               {"cub", "\x1b[%p1%dD"},
               {"cuf", "\x1b[%p1%dC"},
               {"cuu", "\x1b[%p1%dA"},
               {"cud", "\x1b[%p1%dB"},
               {"cub1", "\010"},
               {"cuf1", "\x1b[C$<2>"},
               {"cuu1", "\x1b[A$<2>"},
               {"cud1", "\n"},
               {"cr", "\r"},
               {"home", "\x1b[H"},
               {"ind", "\n"},
               {"ri", "\x1bM$<5>"},
               {"sc", "\0337"},
               {"rc", "\0338"},
               {"clear", "\x1b[H\x1b[J$<50>"},
               {"ed", "\x1b[J$<50>"},
               {"el", "\x1b[K$<3>"},
               {"sgr0", "\x1b[m\017$<2>"},
               {"bold", "\x1b[1m$<2>"}},
              {},
              {"am", "xenl"}},
        Entry{"vt220",
              {{"cup", "\x1b[%i%p1%d;%p2%dH"},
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
               {"ind",
                "\x1b"
                "D"},
               {"ri", "\x1bM"},
               {"sc", "\0337"},
               {"rc", "\0338"},
               {"clear", "\x1b[H\x1b[J"},
               {"ed", "\x1b[J"},
               {"el", "\x1b[K"},
               {"ech", "\x1b[%p1%dX"},
               {"sgr0", "\x1b[m\x1b(B"},
               {"cnorm", "\x1b[?25h"},
               {"bold", "\x1b[1m"}},
              {},
              {"am", "xenl"}},
        Entry{"rxvt-unicode-256color",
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
               {"sgr0", "\x1b[m\x1b(B"},
               {"op", "\x1b[39;49m"},
               {"cnorm", "\x1b[?12l\x1b[?25h"},
               {"bold", "\x1b[1m"},
               {"setaf", "\x1b[38;5;%p1%dm"},
               {"setab", "\x1b[48;5;%p1%dm"},
               {"setf",
                "%?%p1%{7}%>%t\x1b[38;5;%p1%dm%e\x1b[3%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%"
                "p1%{6}%=%t3%e%p1%d%;m%;"},
               {"setb",
                "%?%p1%{7}%>%t\x1b[48;5;%p1%dm%e\x1b[4%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%"
                "p1%{6}%=%t3%e%p1%d%;m%;"}},
              {{"colors", 256}, {"ncv", 0}},
              {"am", "xenl"}},
    };
    return entries;
}

inline const Entry& benchTerminal(const std::string& type) {
    for (const Entry& e : benchTerminals()) {
        if (e.type() == type) {
            return e;
        }
    }
    throw std::out_of_range("no made-up entry for " + type);
}

}  // namespace madeup
