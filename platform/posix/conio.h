// Console keyboard functions for POSIX terminals.
#pragma once

extern "C" {

// Non-zero when a key code is waiting. Never waits and consumes nothing.
int _kbhit(void);

// The next key code, 0 to 255, without echo; waits when none is there.
// A special key comes as a prefix (0 or 224) and then, on the next call, its second code.
int _getch(void);
}
