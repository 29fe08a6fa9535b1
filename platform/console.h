// The console services the game draws through.
// On Windows these are the system's own; elsewhere our stand-in provides them
// with the same names, shapes and effects.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "posix/wincon.h"
#endif
