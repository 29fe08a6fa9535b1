// The same sequence of screens drawn by ncurses, for a comparison of output sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terminal.h"

namespace bench {

struct ReplayResult {
    bool available = false;            // built with ncurses
    std::string error;                 // why the replay could not be made
    std::string terminal;              // the terminal type ncurses drew for
    std::uint64_t bytes = 0;           // for all the screens, after ncurses's initialisation
    std::uint64_t setupBytes = 0;      // what newterm and the colour set-up sent, not counted
    std::size_t screens = 0;           // screens replayed, one doupdate each
    std::vector<std::string> updates;  // what each doupdate sent
    std::size_t screensVerified = 0;   // of them, those whose ncurses output, read back
                                       // through the terminal in memory, looks the same

    // Whether the replay was made: built with ncurses, and no error.
    bool made() const { return available && error.empty(); }
};

// Draws each picture in turn with one doupdate, for a terminal of the given type, and
// counts what ncurses writes.
ReplayResult replayThroughNcurses(const std::vector<term::Screen>& screens,
                                  const std::string& terminalType);

}  // namespace bench
