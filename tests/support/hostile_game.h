// A whole game played from arbitrary keyboard bytes at arbitrary times, on the byte-fed
// test console (through the keyboard decoder, the controller and the board), with the
// game's rules checked after every pass of its main loop:
//
//   - the speed is within 1 to 10 and the fall interval is 150 / speed;
//   - the countdown is within 0 and the interval;
//   - both pieces are there, distinct, until the game is lost; then the next piece is
//     gone and the falling piece is the one that found the start blocked, left where it
//     waited; the falling piece lies inside the well on free cells, in one of its four
//     orientations; the next piece waits unturned, shown exactly when the preview is on;
//   - every cell of the well is empty or a shape type, and the occupied rows form one
//     band down to the floor; the score only grows, by at most four rows a pass;
//   - the screen agrees with the model: every well cell shows its fixed block's letter,
//     the falling piece's letter or a space and nothing else; the frame, the next piece
//     at the preview position and the side panel's texts are as the model says; every
//     other cell is blank (until "Game over!!!" is written at the end);
//   - the keyboard never makes the game wait.
//
// The input, as the fuzzer and the regression corpus give it:
//
//   bytes 0-3   the calendar second (little-endian) the game seeds its pieces from
//   byte 4      quarter seconds of quiet after the last byte before "q" ends the game
//   then bursts, each a header byte h and (h & 31) + 1 bytes typed at one moment (fewer
//   at the end of the input), arriving after the previous burst by h >> 5:
//       0: 0 ms   1: 1 ms   2: 15 ms   3: 59 ms   4: 60 ms   5: 61 ms   6: 150 ms
//       7: the byte after the header times 20 ms (read before the burst's bytes)
//   (15 and 150 ms are the game's passes, 59 to 61 ms straddle the Escape timeout)
//
// Missing bytes read as 0, so any input is a game.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Gamebrd.h"
#include "byte_fed_console.h"

namespace hostile {

struct Outcome {
    // The first rule broken, with the pass and the screen; empty when every rule held.
    std::string failure;
    long passes = 0;
    bool lost = false;  // ended by a blocked start position
    int score = 0;
    int piecesLanded = 0;
    int maxSpeed = 0;
    int minSpeed = 0;
    bool previewShown = false;  // the next piece was on screen at some pass
    bool paused = false;        // the game was paused at some pass
};

// Called before the checks of every pass, to plant a fault (to show the checks catch it).
using Tamper = std::function<void(GameBoard& board, testconsole::TestConsole& console, long pass)>;

// Called after the checks of every pass; may type more bytes (at the console's time or
// later), as a player who watches the screen would.
using Typist = std::function<void(const GameBoard& board, testconsole::ByteFedConsole& console)>;

struct Hooks {
    Tamper tamper;
    Typist typist;
};

Outcome play(const std::vector<unsigned char>& input, const Hooks& hooks = {});

// The parts of an input, to build one by hand.
struct Burst {
    // After the previous burst; rounded down to one the format can say. A gap longer than
    // 255 x 20 ms is bridged by bursts of "0", a key the game drops.
    long gapMs;
    std::string bytes;
};
std::vector<unsigned char> encode(unsigned seedSecond, int quietSeconds,
                                  const std::vector<Burst>& bursts);

}  // namespace hostile
