// The console's colours as a terminal shows them, for the observers: the console attribute a
// terminal cell stands for, and how an attribute looks on a terminal with 16, 8 or no
// colours. Written down here from what the game's colours mean, apart from the console's
// own mapping, so that a wrong mapping there can't make an observer agree with it.
//
//   console attribute  16 colours             8 colours             none
//   black background   default background     the same              the same
//   grey (7)           default foreground     the same              plain
//   white (15)         default fg, bold       default fg, bold      bold
//   bright c (8-14)    its bright colour      its colour, bold      bold
//   c (0-6)            its colour             its colour            plain
//   background c       its colour (bright)    its colour            none
#pragma once

#include <optional>

#include "terminal.h"

namespace term {

// The console attribute (foreground | background << 4, reverse 0x4000, underscore 0x8000)
// a cell's colours stand for; none for colours no console attribute has (a 256-colour
// index, a direct colour). Each way a terminal shows an attribute reads back
// as it: grey as the default foreground, white as the default in bold, a black background
// as the default one, a bright colour as itself or as its plain colour in bold.
std::optional<int> consoleAttribute(const Cell& cell);

// How a console attribute looks on a terminal with that many colours (16, 8 or 0), where
// it has bold or not.
Style lookOf(int attribute, int colours, bool bold = true);

// The colours and boldness a cell shows, a 256-colour index below 16 taken as the one of
// the 16 colours it names (some entries set every colour by its index).
Style shownStyle(const Cell& cell);

}  // namespace term
