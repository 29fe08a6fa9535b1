// The terminal's colours: how each of the console's attributes shows on it, and the shortest
// way to put a rendition in force from the one in force now.
//
// Attributes have the console's bit meanings (foreground blue 1, green 2, red 4,
// intensity 8; the background the same, shifted by 4). The picture fits any terminal
// theme: the console's black background is the terminal's default background, its grey
// the default foreground and its white the default foreground in bold, so no cell ever
// gets an explicit black background and no text is white on a light theme. The other
// colours are the terminal's matching ones: bright ones of their own on a terminal with 16
// colours, in bold on one with 8; a terminal without colours shows the bright ones in
// bold and the others plain.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "posix/terminal_state.h"
#include "posix/terminfo.h"

namespace platform {

// How each attribute (its low byte: the colours) shows on one terminal.
class Renditions {
public:
    explicit Renditions(const TerminalCapabilities& terminal);

    const Rendition& of(std::uint16_t attr) const { return m_renditions[attr & 0xFFu]; }

private:
    std::array<Rendition, 256> m_renditions;
};

// The bytes that change the rendition in force, for one terminal: the shortest of a reset
// and the colours after it, and the colours changed from those in force (after the
// default colours where one has to go back to a default). Each change is worked out once
// for each pair of renditions, and remembered.
class PenChanges {
public:
    explicit PenChanges(const TerminalCapabilities& terminal);

    PenChanges(const PenChanges&) = delete;
    PenChanges& operator=(const PenChanges&) = delete;

    // The bytes that put `to` in force where `from` is.
    const std::string& change(const Pen& from, const Rendition& to) const;

    // The reset as the renderer sends it once a repaint has sent the terminal's own: SGR 0
    // alone where the terminal's also sets the character sets, which nothing the renderer
    // sends changes.
    const std::string& reset() const { return m_reset; }

private:
    std::string shortest(const Pen& from, const Rendition& to) const;

    std::string m_bold;
    std::string m_defaultColours;
    std::string m_reset;
    std::array<std::string, 16> m_foreground, m_background;
    mutable std::unordered_map<std::uint32_t, std::string> m_changes;
};

// Plain SGR sequences that follow each other straight away, merged into one: the terminal
// applies the parameters in their order either way. An empty parameter list means 0.
std::string mergedSgr(const std::string& text);

}  // namespace platform
