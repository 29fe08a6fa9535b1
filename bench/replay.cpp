// A screen library's updates read back through the terminal in memory.
#include "replay.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "console_colours.h"

namespace bench {

void shownColours(term::Screen& screen) {
    for (int row = 1; row <= screen.height(); ++row) {
        for (int column = 1; column <= screen.width(); ++column) {
            term::Cell& cell = screen.at(column, row);
            const term::Style style = term::shownStyle(cell);
            cell.fg = style.fg;
            cell.bg = style.bg;
        }
    }
}

ReadBack::ReadBack(ReplayResult& result, int width, int height)
    : m_result(result), m_terminal(width, height) {}

void ReadBack::add(const std::string& update, const term::Screen& picture) {
    m_result.bytes += update.size();
    m_result.updates.push_back(update);
    ++m_result.screens;
    m_terminal.feed(update);
    term::Screen seen = m_terminal.screen();
    shownColours(seen);
    term::Screen want = picture;
    shownColours(want);
    const bool debug = std::getenv("BENCH_DEBUG_REPLAY") != nullptr;
    if (debug) {
        std::fprintf(stderr, "screen %zu: %zu bytes\n", m_result.screens, update.size());
    }
    if (seen.looksLike(want)) {
        ++m_result.screensVerified;
        return;
    }
    if (!debug) {
        return;
    }
    std::cerr << "screen " << m_result.screens << " differs; cursor " << seen.cursor << " vs "
              << want.cursor << "\n";
    for (int row = 1; row <= want.height(); ++row) {
        for (int column = 1; column <= want.width(); ++column) {
            const term::Cell& a = seen.at(column, row);
            const term::Cell& b = want.at(column, row);
            if (!a.looksLike(b)) {
                std::cerr << "  " << term::Position{column, row} << ": " << a << " vs " << b
                          << "\n";
            }
        }
    }
    std::string shown;
    for (unsigned char ch : update.substr(0, 400)) {
        shown += ch < 32 ? "\\x" + std::to_string(ch) : std::string(1, static_cast<char>(ch));
    }
    std::fprintf(stderr, "%s\n", shown.c_str());
}

}  // namespace bench
