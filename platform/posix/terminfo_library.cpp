// Terminfo entries through the system's terminal library.
#include "posix/terminfo_library.h"

#include <unistd.h>

// The X/Open terminfo functions of the system's terminal library, declared here so that
// the console builds without the library's development files.
extern "C" {
struct LibraryTerminal;  // the library's TERMINAL: only ever passed back to it
int setupterm(const char* type, int fd, int* error);
char* tigetstr(const char* name);
int tigetnum(const char* name);
int tigetflag(const char* name);
#if defined(BLOCKFALL_HAVE_TIPARM)
char* tiparm(const char* format, ...);
#else
char* tparm(const char* format, long, long, long, long, long, long, long, long, long);
#endif
LibraryTerminal* set_curterm(LibraryTerminal* entry);
int del_curterm(LibraryTerminal* entry);
}

namespace platform {

bool libraryEntry(const char* type, CompiledEntry& entry, bool& hardcopy,
                  const std::vector<std::string>& names) {
    entry = CompiledEntry();
    hardcopy = false;
    if (type == nullptr || *type == '\0') {
        return false;
    }
    int error = 0;
    // With a place for the error, the library reports instead of printing and exiting.
    const int result = setupterm(type, STDOUT_FILENO, &error);
    if (result == 0) {
        auto string = [&entry](const char* name) {
            const char* value = tigetstr(name);
            if (value != nullptr && value != reinterpret_cast<const char*>(-1)) {
                entry.strings[name] = value;
            }
        };
        auto number = [&entry](const char* name) {
            const int value = tigetnum(name);
            if (value >= 0) {
                entry.numbers[name] = value;
            }
        };
        auto flag = [&entry](const char* name) {
            if (tigetflag(name) > 0) {
                entry.flags[name] = true;
            }
        };
        for (const char* name : standardFlagNames()) {
            flag(name);
        }
        for (const char* name : standardNumberNames()) {
            number(name);
        }
        for (const char* name : standardStringNames()) {
            string(name);
        }
        for (const std::string& name : names) {
            flag(name.c_str());
            number(name.c_str());
            string(name.c_str());
        }
    } else if (error == 1) {
        // An entry the library won't set up for screen work (a hardcopy terminal).
        hardcopy = true;
    }
    // Everything needed is copied out: the library's copy of the entry goes.
    if (LibraryTerminal* loaded = set_curterm(nullptr)) {
        del_curterm(loaded);
    }
    return result == 0 || hardcopy;
}

std::string libraryFormat(const std::string& format, int first, int second) {
#if defined(BLOCKFALL_HAVE_TIPARM)
    const char* out = tiparm(format.c_str(), first, second);
#else
    const char* out = tparm(format.c_str(), first, second, 0, 0, 0, 0, 0, 0, 0);
#endif
    return out == nullptr ? std::string() : std::string(out);
}

}  // namespace platform
