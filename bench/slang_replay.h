// The same sequence of screens drawn by S-Lang's screen manager (SLsmg), a second library to
// compare output sizes with.
#pragma once

#include <string>
#include <vector>

#include "replay.h"
#include "terminal.h"

namespace bench {

// Draws each picture in turn with one SLsmg_refresh, for a terminal of the given type, and
// counts what S-Lang writes. S-Lang keeps its terminal in the library's own state, so each
// replay runs in a process of its own, as a program started for that type would: one type's
// entry leaves nothing behind for the next.
ReplayResult replayThroughSlang(const std::vector<term::Screen>& screens,
                                const std::string& terminalType);

}  // namespace bench
