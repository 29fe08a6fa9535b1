// The terminal types the games are drawn for: by the bench, which renders both its games
// again for each (bench/terminal_types.h), and by the console's own tests, which hold an
// entry of their own for each (tests/unit/made_up_terminals.h). The commonest TERMs of
// today, and the older ones whose entries lack what those have (colours, a column
// address, an erase of characters).
#pragma once

#include <array>

namespace term {

inline constexpr std::array<const char*, 8> kTerminalTypes = {
    "xterm-256color", "xterm", "screen-256color", "tmux-256color",
    "linux",          "vt100", "vt220",           "rxvt-unicode-256color",
};

}  // namespace term
