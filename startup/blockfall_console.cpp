// blockfall's console on a POSIX terminal: its window, its note, its arrows, its words.
#include "blockfall_console.h"

#include <string>
#include <vector>

namespace blockfall {

namespace {

// The game draws within columns 1 to 63 and rows 1 to 24: its picture.
constexpr int kPictureWidth = 63;
constexpr int kPictureHeight = 24;

std::string size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// "blockfall needs a window of at least 63 x 24 (now W x H)", and ever shorter forms that
// still say the size needed; each size stays one word.
std::vector<platform::NoteWords> smallWindowNote(int width, int height) {
    const std::string needed = size(kPictureWidth, kPictureHeight);
    const std::string now = "(now " + size(width, height) + ")";
    return {
        {"blockfall", "needs", "a", "window", "of", "at", "least", needed, now},
        {"blockfall", "needs", needed, now},
        {needed, "needed", now},
        {needed, "needed"},
        {needed},
    };
}

}  // namespace

platform::ConsoleProfile consoleProfile() {
    platform::ConsoleProfile profile;
    profile.name = "blockfall";
    profile.minimumWidth = kPictureWidth;
    profile.minimumHeight = kPictureHeight;
    profile.smallWindowNote = smallWindowNote;
    // The side panel's arrows, Big5 characters of code page 950.
    profile.standIns = {
        {0xA1F6, "<-"},
        {0xA1F7, "->"},
        {0xA1F5, "v "},
        {0xA1F4, "^ "},
    };
    profile.noTerminal = "needs a terminal to play in";
    profile.noOutput = "there is nowhere to show the game";
    profile.unusableTerminal = "cannot play on this terminal";
    return profile;
}

}  // namespace blockfall
