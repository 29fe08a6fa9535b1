// Linked into the programs that run on the real terminal: puts them on it before main.
#include "posix/terminal_console.h"

namespace {

struct StartTerminalConsole {
    StartTerminalConsole() { platform::TerminalConsole::start(); }
} g_startTerminalConsole;

}  // namespace
