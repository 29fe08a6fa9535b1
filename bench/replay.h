// The bench's pictures drawn by a screen library (ncurses, S-Lang's screen manager), one update
// a picture, for comparing how many bytes each side sends; and each update read back through
// the terminal in memory, to see that the library drew the picture it was asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terminal.h"

namespace bench {

struct ReplayResult {
    bool available = false;            // built with the library
    std::string error;                 // why the replay could not be made
    std::string terminal;              // the terminal type the library drew for
    std::uint64_t bytes = 0;           // for all the screens, after the library's set-up
    std::uint64_t setupBytes = 0;      // what the set-up sent (a blank screen), not counted
    std::size_t screens = 0;           // screens replayed, one update each
    std::vector<std::string> updates;  // what each update sent
    std::size_t screensVerified = 0;   // of them, those whose update, read back through the
                                       // terminal in memory after the ones before, looks the
                                       // same as the picture

    // Whether the replay was made: built with the library, and no error.
    bool made() const { return available && error.empty(); }
    // Made, and every screen read back as its picture.
    bool verified() const { return made() && screensVerified == screens; }
};

// The screen in the colours its cells show: a 256-colour index below 16 as the one of the 16
// colours it names, as a terminal shows it (some entries set every colour by its index).
void shownColours(term::Screen& screen);

// A library's updates, in the order it sent them, read back through the terminal in memory:
// each update is counted in the result, and verified when the screen it leaves looks the
// same as its picture, both in the colours they show. BENCH_DEBUG_REPLAY=1 prints each
// update's size, and the cells of a screen that differs.
class ReadBack {
public:
    ReadBack(ReplayResult& result, int width, int height);
    void add(const std::string& update, const term::Screen& picture);

private:
    ReplayResult& m_result;
    term::Terminal m_terminal;
};

}  // namespace bench
