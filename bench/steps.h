// What one render did to the game's well, for the bench's bytes per step.
#pragma once

#include "terminal.h"

namespace bench {

enum class Step {
    None,   // nothing changed on the screen
    Down,   // one piece went one row down, and nothing else changed
    Left,   // one piece went one column left, and nothing else changed
    Right,  // one column right
    Other,  // anything else: a drop, a turn, a new piece, the panel, the preview
};

Step classify(const term::Screen& before, const term::Screen& after);
const char* stepName(Step step);

}  // namespace bench
