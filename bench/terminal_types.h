// The bench's games on other terminal types. Every render of a played game left a picture on
// the bench's terminal; rebuilt as the console's screen buffer (characters, attributes and
// cursor), the pictures are rendered again, one render each, by the console's own renderer
// for each terminal type as its terminfo entry describes it, read back through the strict
// terminal in memory, and drawn by ncurses and by S-Lang's screen manager for the same type:
// the same pictures, in that terminal's colours.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "known_terminals.h"
#include "ncurses_replay.h"
#include "report.h"
#include "slang_replay.h"
#include "steps.h"
#include "terminal.h"

namespace bench {

// The terminal types each played game is drawn for (tests/observer/known_terminals.h).
using term::kTerminalTypes;

// One game's pictures drawn for one terminal type.
struct TypeReplay {
    std::string type;
    std::string error;  // why it could not be drawn
    int colours = 0;    // as the type's entry has them
    std::uint64_t bytes = 0;
    std::vector<std::string> renders;  // ours, picture by picture
    BytesByStep bytesByStep;
    // Of the pictures, those that read back, through the strict terminal, as the game's
    // picture in the type's colours; and the first of what the strict terminal recorded.
    std::size_t picturesVerified = 0;
    std::string firstFault;
    std::size_t faults = 0;
    // The pictures as this terminal shows them, for ncurses and S-Lang to draw.
    std::vector<term::Screen> pictures;
    ReplayResult ncurses;
    ReplayResult slang;

    double overNcurses() const;
    // S-Lang's bytes over ncurses's for the same pictures; NaN without both.
    double slangOverNcurses() const;
    double average(Step step) const;
    double bytesPerSidewaysMove() const;
    void json(JsonObject& out) const;
};

// The game's pictures (each render's, as the bench's terminal showed them) rendered by the
// console's renderer for a terminal type, and what each render did (for the bytes per step).
TypeReplay renderForType(const std::vector<term::Screen>& pictures, const std::string& type);

// The same pictures through ncurses and through S-Lang for the type. Sets the bench's own
// locale and starts a process: run it after every other measurement.
void drawWithLibraries(TypeReplay& replay);

// Each render's bytes of a played game, to a file and back (a length line, then the bytes).
void saveRenders(const std::string& path, const std::vector<std::string>& renders);
std::vector<std::string> loadRenders(const std::string& path);
// The pictures the renders leave, one after each, on a terminal of the bench's size.
std::vector<term::Screen> picturesOf(const std::vector<std::string>& renders);

}  // namespace bench
