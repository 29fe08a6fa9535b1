// The console's colours as a terminal shows them, and the attribute a terminal cell stands for.
#include "console_colours.h"

namespace term {

namespace {

// ANSI numbers red 1, green 2, blue 4; the console's blue 1, green 2, red 4. The table is
// its own inverse.
constexpr int kSwapped[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kReverseVideo = 0x4000;
constexpr int kUnderscore = 0x8000;

// The console colour (0-15) a terminal colour stands for; bright when bold asks for it.
std::optional<int> consoleColour(const Colour& colour, bool bright) {
    if (colour.kind != Colour::Kind::Palette || colour.value > 15) {
        return std::nullopt;
    }
    const int index = static_cast<int>(colour.value);
    return kSwapped[index & 7] | ((index >= 8 || bright) ? 8 : 0);
}

}  // namespace

std::optional<int> consoleAttribute(const Cell& cell) {
    std::optional<int> fg = cell.fg.isDefault() ? std::optional<int>(cell.bold ? 15 : 7)
                                                : consoleColour(cell.fg, cell.bold);
    std::optional<int> bg =
        cell.bg.isDefault() ? std::optional<int>(0) : consoleColour(cell.bg, false);
    if (!fg || !bg) {
        return std::nullopt;
    }
    return *fg | *bg << 4 | (cell.reverse ? kReverseVideo : 0) | (cell.underline ? kUnderscore : 0);
}

Style lookOf(int attribute, int colours, bool bold) {
    const int fg = attribute & 0xF;
    const int bg = (attribute >> 4) & 0xF;
    const bool bright = (fg & 8) != 0;
    Style look;
    if (colours > 0 && (fg & 7) != 7) {
        look.fg = Colour::palette(kSwapped[fg & 7] + (bright && colours >= 16 ? 8 : 0));
    }
    look.bold = bold && bright && (look.fg.isDefault() || colours < 16);
    if (colours > 0 && bg != 0) {
        look.bg = Colour::palette(kSwapped[bg & 7] + ((bg & 8) && colours >= 16 ? 8 : 0));
    }
    return look;
}

Style shownStyle(const Cell& cell) {
    Style style = styleOf(cell);
    for (Colour* colour : {&style.fg, &style.bg}) {
        if (colour->kind == Colour::Kind::Indexed && colour->value < 16) {
            *colour = Colour::palette(static_cast<int>(colour->value));
        }
    }
    return style;
}

}  // namespace term
