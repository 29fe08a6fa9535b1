// What a program asks of the console it runs on. The console stands in for the Windows
// console and knows no program: what one needs beyond that is said here, by the program,
// when it starts the console. The default asks for nothing: the buffer is the window's
// size and any window shows it, a two-byte character that the terminal's character set
// can't show is "??", and the lines on standard error name no program in particular.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Two cells of plain ASCII that stand for a two-byte character of the code page where the
// terminal's character set has no glyph for it.
struct StandIn {
    std::uint16_t character;  // lead byte << 8 | trail byte
    std::string cells;        // two printable ASCII characters
};

// A note's words, wrapped into lines between words and never inside one.
using NoteWords = std::vector<std::string>;

struct ConsoleProfile {
    // The program's name: it begins every line the console writes on standard error.
    std::string name = "console";

    // The smallest window the program's picture fits. The screen buffer is never smaller;
    // in a smaller window the note below stands in for the picture until the window is
    // large enough again. 0 x 0: any window.
    int minimumWidth = 0;
    int minimumHeight = 0;
    // The note for a window of width x height that is too small: the forms it may take,
    // longest first. The first that fits the window is shown, and in a window too small
    // even for the last, the last cut to it.
    std::function<std::vector<NoteWords>(int width, int height)> smallWindowNote;

    // Stand-ins for characters of the code page the program writes; any other character
    // the terminal can't show is "??".
    std::vector<StandIn> standIns;

    // The words for what the program can't do without, in the lines that refuse to start
    // it: "<name>: <noTerminal>: standard input is not a terminal and ...",
    // "<name>: standard output is closed: <noOutput>", and
    // "<name>: <unusableTerminal>: TERM=... cannot place the cursor".
    std::string noTerminal = "needs a terminal";
    std::string noOutput = "there is nowhere to show anything";
    std::string unusableTerminal = "cannot run on this terminal";
};

}  // namespace platform
