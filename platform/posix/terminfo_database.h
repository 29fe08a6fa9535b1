// The terminfo database read by the console itself, for a build without the system's
// terminal library (the static build, which can't use the system's): compiled entries as
// term(5) describes them, in the legacy format (16-bit numbers) and the extended-number
// format (32-bit numbers, written by ncurses 6.1 on for an entry with a number past
// 32767), with their extended capabilities; found where the terminal library looks, under
// the type's first letter or that letter's hex code (as on macOS); and their parameterised
// strings formatted as the library's tparm formats them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "posix/terminfo.h"

namespace platform {

// One compiled entry, capability by capability: what it has (a cancelled or absent
// capability is not there).
struct CompiledEntry {
    std::vector<std::string> names;  // the names line, split at its bars
    std::map<std::string, bool> flags;
    std::map<std::string, int> numbers;
    std::map<std::string, std::string> strings;
};

// Reads a compiled entry from its file's bytes. False, and nothing in entry, for bytes that
// are not a whole entry (a wrong magic number, counts or offsets beyond the end).
bool parseCompiledEntry(const std::string& bytes, CompiledEntry& entry);

// The directories looked in, in order: $TERMINFO, ~/.terminfo, each of $TERMINFO_DIRS (an
// empty one meaning /usr/share/terminfo), /etc/terminfo, /lib/terminfo,
// /usr/share/terminfo. The environment's are left out for a program run set-user-ID or
// set-group-ID.
std::vector<std::string> terminfoDirectories();

// The entry for type from the first directory that has one. False for a type no directory
// has, or a name that can't be a type (empty, ".", "..", with a slash). Where it was read
// from goes to path, when given.
bool findCompiledEntry(const std::string& type, CompiledEntry& entry, std::string* path = nullptr);

// A parameterised string with its parameters (up to nine numbers), as tparm formats it.
std::string formatParameters(const std::string& format, const std::vector<int>& parameters);

// A compiled entry as the console reads one, its strings formatted by format (by default
// formatParameters).
TerminfoEntry entryFromDatabase(const std::string& type, const CompiledEntry& entry,
                                TerminfoFormat format = {});

// The standard capabilities' names, in the order compiled entries hold them.
const std::vector<const char*>& standardFlagNames();
const std::vector<const char*>& standardNumberNames();
const std::vector<const char*>& standardStringNames();

}  // namespace platform
