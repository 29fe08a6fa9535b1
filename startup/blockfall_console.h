// What blockfall asks of the console it runs on, on a POSIX terminal: the window its picture
// needs and the note a smaller one shows, the stand-ins for the side panel's arrows where
// the terminal can't show them, and its name and words in the lines that refuse to start.
#pragma once

#include "posix/console_profile.h"

namespace blockfall {

platform::ConsoleProfile consoleProfile();

}  // namespace blockfall
