// What one render did to the game's well, for the bench's bytes per step.
#pragma once

#include <initializer_list>
#include <map>
#include <vector>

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

// The bytes of renders, by what each did.
using BytesByStep = std::map<Step, std::vector<double>>;
// The mean bytes of the renders that did one of these steps; NaN for none.
double meanBytes(const BytesByStep& bytes, std::initializer_list<Step> steps);

}  // namespace bench
