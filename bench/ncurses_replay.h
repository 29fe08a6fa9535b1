// The same sequence of screens drawn by ncurses, for a comparison of output sizes.
#pragma once

#include <string>
#include <vector>

#include "replay.h"
#include "terminal.h"

namespace bench {

// Draws each picture in turn with one doupdate, for a terminal of the given type, and
// counts what ncurses writes.
ReplayResult replayThroughNcurses(const std::vector<term::Screen>& screens,
                                  const std::string& terminalType);

}  // namespace bench
