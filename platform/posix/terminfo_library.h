// The machine's terminfo entries through the system's terminal library (libtinfo, or
// ncurses with the terminfo functions built in): for the program where it is built with
// the library, and for the tests that hold the console's own reading against it.
#pragma once

#include <string>
#include <vector>

#include "posix/terminfo_database.h"

namespace platform {

// The entry for type as the library sets it up, copied out: every standard capability and
// those of names (extended ones, say). False where the library has no entry for it (or
// won't set it up, as for a generic type); a hardcopy terminal is true, with hardcopy set.
bool libraryEntry(const char* type, CompiledEntry& entry, bool& hardcopy,
                  const std::vector<std::string>& names = {});

// A parameterised string with its first two numbers, as the library formats it (tiparm,
// or tparm where the library has no tiparm).
std::string libraryFormat(const std::string& format, int first, int second);

}  // namespace platform
