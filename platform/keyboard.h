// The console keyboard functions the game reads keys with.
// On Windows these are the C runtime's own; elsewhere our stand-in provides them.
#pragma once

#if defined(_WIN32)
#include <conio.h>
#else
#include "posix/conio.h"
#endif
