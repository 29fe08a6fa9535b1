// The observers' terminal and layout sheet for a program in another language (the checks
// of the Windows build): a captured pane turned into console cells, and the sheet's numbers.
//
//   console_cells capture WIDTH HEIGHT < capture   the pane that `tmux capture-pane -p -e -N`
//                                                  printed, as JSON: {"rows": [[[ch, attr],
//                                                  ...], ...]}, attr the console attribute the
//                                                  cell's colours stand for (null for colours
//                                                  no console attribute has)
//   console_cells layout                           the layout sheet as JSON, the panel's
//                                                  texts among it, in every state (each
//                                                  line's stretches: ["text", bytes],
//                                                  ["key", k] or ["number"]; a byte above
//                                                  127 as the character of that number)
//
// A terminal shows a console attribute in more than one way: grey as the default
// foreground, white as bright white or as the default foreground in bold, black backgrounds
// as black or as the default background, the bright colours as themselves or as their
// plain colours in bold. Each way reads back as the same attribute here.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console_colours.h"
#include "game_layout.h"
#include "terminal.h"

namespace {

// Text as a JSON string, its UTF-8 passed through; with bytesAsCharacters, each byte the
// character of its number instead (a Big5 arrow's two bytes as two characters from U+0080
// to U+00FF).
std::string jsonString(const std::string& text, bool bytesAsCharacters = false) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (bytesAsCharacters && c > 0x7e)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int capture(int width, int height) {
    std::string captured((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
    const term::Screen screen = term::Screen::fromCapture(captured, width, height);
    std::ostringstream out;
    out << "{\"rows\": [";
    for (int row = 1; row <= height; ++row) {
        out << (row > 1 ? ",\n" : "\n") << "[";
        for (int column = 1; column <= width; ++column) {
            const term::Cell& cell = screen.at(column, row);
            std::optional<int> attribute = term::consoleAttribute(cell);
            out << (column > 1 ? ", " : "") << "[" << jsonString(cell.ch) << ", "
                << (attribute ? std::to_string(*attribute) : "null") << "]";
        }
        out << "]";
    }
    out << "]}\n";
    std::cout << out.str();
    return 0;
}

int layoutSheet() {
    using namespace layout;
    std::cout << "{\"well_column\": " << kWellColumn << ", \"well_row\": " << kWellRow
              << ", \"well_width\": " << kWellWidth << ", \"well_height\": " << kWellHeight
              << ", \"start_column\": " << kStartColumn << ", \"start_row\": " << kStartRow
              << ", \"preview_column\": " << kPreviewColumn << ", \"preview_row\": " << kPreviewRow
              << ", \"panel_column\": " << kPanelColumn << ", \"panel_first_row\": " << panelRow(0)
              << ", \"panel_last_row\": " << panelRow(kScoreLine) << ", \"park_column\": 1"
              << ", \"park_row\": " << kPictureHeight << ", \"game_over_row\": " << kGameOverRow
              << ", \"game_over\": " << jsonString(kGameOver) << ", \"speed_line\": " << kSpeedLine
              << ", \"score_line\": " << kScoreLine << ", \"panel\": [";
    const char* const states[] = {"Ready", "Running", "Paused"};
    bool first = true;
    for (PanelState state : {PanelState::Ready, PanelState::Running, PanelState::Paused}) {
        for (bool preview : {false, true}) {
            std::cout << (first ? "" : ", ") << "\n  {\"state\": \""
                      << states[static_cast<int>(state)]
                      << "\", \"preview\": " << (preview ? "true" : "false") << ", \"lines\": [";
            first = false;
            const std::vector<const char*> texts = panelTexts(state, preview);
            for (std::size_t line = 0; line < texts.size(); ++line) {
                std::cout << (line > 0 ? ", " : "");
                if (texts[line] == nullptr) {
                    std::cout << "null";
                    continue;
                }
                std::cout << "[";
                const std::vector<PanelRun> runs = panelRuns(texts[line]);
                for (std::size_t i = 0; i < runs.size(); ++i) {
                    std::cout << (i > 0 ? ", " : "");
                    switch (runs[i].kind) {
                        case PanelRun::Text:
                            std::cout << "[\"text\", " << jsonString(runs[i].bytes, true) << "]";
                            break;
                        case PanelRun::Key:
                            std::cout << "[\"key\", " << jsonString(runs[i].bytes, true) << "]";
                            break;
                        case PanelRun::Number:
                            std::cout << "[\"number\"]";
                            break;
                    }
                }
                std::cout << "]";
            }
            std::cout << "]}";
        }
    }
    std::cout << "]}\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "capture" && argc == 4) {
        return capture(std::stoi(argv[2]), std::stoi(argv[3]));
    }
    if (what == "layout" && argc == 2) {
        return layoutSheet();
    }
    std::cerr << "usage: console_cells capture WIDTH HEIGHT < capture | console_cells layout\n";
    return 2;
}
