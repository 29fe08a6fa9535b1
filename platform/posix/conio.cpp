// The console keyboard functions over the process's console (console_host.h).
#include "posix/conio.h"

#include "posix/console_host.h"

extern "C" {

int _kbhit(void) {
    platform::ConsoleHost* host = platform::activeConsole();
    return host != nullptr ? host->keyWaiting() : 0;
}

int _getch(void) {
    platform::ConsoleHost* host = platform::activeConsole();
    // Without a console there is no keyboard to wait for: report Escape.
    return host != nullptr ? host->readKey() : 27;
}

}  // extern "C"
