// Linked into the programs that run on the real terminal: puts them on it before main, with
// what blockfall asks of its console.
#include "blockfall_console.h"
#include "posix/terminal_console.h"

namespace {

struct StartTerminalConsole {
    StartTerminalConsole() { platform::TerminalConsole::start(blockfall::consoleProfile()); }
} g_startTerminalConsole;

}  // namespace
