// The bench's games drawn again for other terminal types, by the console's renderer and by ncurses.
#include "terminal_types.h"

#include <iconv.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "blockfall_console.h"
#include "console_colours.h"
#include "measurements.h"
#include "posix/renderer.h"
#include "posix/screen_buffer.h"
#include "posix/terminfo.h"

namespace bench {

namespace {

// The console's code page (950) for a character of the terminal's UTF-8; empty where it has
// none.
class CodePageOf {
public:
    CodePageOf() {
        m_iconv = iconv_open("CP950", "UTF-8");
        if (m_iconv == reinterpret_cast<iconv_t>(-1)) {
            m_iconv = iconv_open("BIG5", "UTF-8");
        }
    }
    ~CodePageOf() {
        if (m_iconv != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(m_iconv);
        }
    }
    CodePageOf(const CodePageOf&) = delete;
    CodePageOf& operator=(const CodePageOf&) = delete;

    std::string operator()(const std::string& utf8) {
        if (m_iconv == reinterpret_cast<iconv_t>(-1)) {
            return {};
        }
        std::string in = utf8;
        char out[16];
        char* ip = in.data();
        char* op = out;
        std::size_t il = in.size();
        std::size_t ol = sizeof out;
        iconv(m_iconv, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_iconv, &ip, &il, &op, &ol) == std::size_t(-1)) {
            return {};
        }
        return std::string(out, static_cast<std::size_t>(op - out));
    }

private:
    iconv_t m_iconv;
};

// The console attribute a cell of the game's picture was written in. A blank shows only
// its background; its foreground and boldness are taken as they show all the same.
std::uint16_t attributeOf(const term::Cell& cell) {
    std::optional<int> attribute = term::consoleAttribute(cell);
    if (!attribute) {
        throw std::runtime_error("a cell in colours no console attribute has");
    }
    return static_cast<std::uint16_t>(*attribute);
}

// The game's screen buffer behind a picture: every cell written in its attribute (a
// character the terminal shows as one of the code page's two-byte ones takes that cell and
// the next), and the cursor.
void rebuild(const term::Screen& picture, platform::ScreenBuffer& buffer, CodePageOf& codePage) {
    for (int row = 1; row <= picture.height(); ++row) {
        for (int column = 1; column <= picture.width(); ++column) {
            const term::Cell& cell = picture.at(column, row);
            if (cell.continuation) {
                continue;
            }
            const int x = column - 1;
            std::string bytes = cell.ch;
            if (bytes.size() > 1 || static_cast<unsigned char>(bytes[0]) >= 0x80) {
                bytes = codePage(cell.ch);
                if (bytes.size() != 2) {
                    throw std::runtime_error("a character the code page lacks: " + cell.ch);
                }
                if (!cell.wide) {
                    ++column;  // the blank after a narrow one is its second byte's cell
                }
            }
            // Filled rather than written: writing the last cell would scroll the buffer.
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                const int at = x + static_cast<int>(k);
                buffer.fillCharacter(static_cast<unsigned char>(bytes[k]), 1, at, row - 1);
                buffer.fillAttribute(attributeOf(cell), 1, at, row - 1);
            }
        }
    }
    buffer.setCursor(picture.cursor.column - 1, picture.cursor.row - 1);
}

// What the game's picture looks like on a terminal with that many colours.
term::Screen inColours(const term::Screen& picture, int colours, bool bold) {
    term::Screen shown = picture;
    for (int row = 1; row <= picture.height(); ++row) {
        for (int column = 1; column <= picture.width(); ++column) {
            term::Cell& cell = shown.at(column, row);
            const term::Style look = term::lookOf(attributeOf(cell), colours, bold);
            cell.fg = look.fg;
            cell.bg = look.bg;
            cell.bold = look.bold;
        }
    }
    return shown;
}

}  // namespace

TypeReplay renderForType(const std::vector<term::Screen>& pictures, const std::string& type) {
    TypeReplay replay;
    replay.type = type;
    if (pictures.empty()) {
        replay.error = "no pictures";
        return replay;
    }
    try {
        const platform::TerminalCapabilities caps = platform::terminalCapabilities(type.c_str());
        if (!caps.described || !caps.canPlaceCursor()) {
            throw std::runtime_error("no terminfo entry that places the cursor");
        }
        replay.colours = caps.colours;
        const int width = pictures.front().width();
        const int height = pictures.front().height();
        platform::Renderer::Options options;
        options.charset = "UTF-8";
        // The game runs without NL-to-CRNL: a line feed is a move down.
        options.newlineReturns = false;
        options.terminal = caps;
        options.profile = blockfall::consoleProfile();
        platform::Renderer renderer(options);
        renderer.setWindow(width, height);
        platform::ScreenBuffer buffer(width, height);
        CodePageOf codePage;
        term::Terminal shown(width, height, term::Terminal::Mode::Strict);
        shown.setWrapsAtOnce(caps.autoMargins && !caps.wrapWaits);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            rebuild(pictures[i], buffer, codePage);
            const std::string bytes = renderer.render(buffer);
            shown.feed(bytes);
            replay.bytes += bytes.size();
            replay.renders.push_back(bytes);
            if (i > 0) {
                replay.bytesByStep[classify(pictures[i - 1], pictures[i])].push_back(
                    static_cast<double>(bytes.size()));
            }
            term::Screen seen = shown.screen();
            shownColours(seen);
            const term::Screen want = inColours(pictures[i], caps.colours, !caps.bold.empty());
            if (seen.looksLike(want)) {
                ++replay.picturesVerified;
            }
            replay.pictures.push_back(want);
        }
        replay.faults = shown.faults().size();
        if (!shown.faults().empty()) {
            replay.firstFault = shown.faults().front();
        }
    } catch (const std::exception& e) {
        replay.error = e.what();
    }
    return replay;
}

void drawWithLibraries(TypeReplay& replay) {
    if (replay.error.empty()) {
        replay.ncurses = replayThroughNcurses(replay.pictures, replay.type);
        replay.slang = replayThroughSlang(replay.pictures, replay.type);
    }
}

double TypeReplay::overNcurses() const {
    return ncurses.bytes == 0 ? NAN
                              : static_cast<double>(bytes) / static_cast<double>(ncurses.bytes);
}

double TypeReplay::slangOverNcurses() const {
    return ncurses.bytes == 0 || !slang.made()
               ? NAN
               : static_cast<double>(slang.bytes) / static_cast<double>(ncurses.bytes);
}

double TypeReplay::average(Step step) const {
    return meanBytes(bytesByStep, {step});
}

double TypeReplay::bytesPerSidewaysMove() const {
    return meanBytes(bytesByStep, {Step::Left, Step::Right});
}

void TypeReplay::json(JsonObject& out) const {
    out.text("error", error);
    out.integer("colours", colours);
    out.integer("bytes", static_cast<long long>(bytes));
    out.integer("pictures", static_cast<long long>(renders.size()));
    out.integer("pictures_verified", static_cast<long long>(picturesVerified));
    out.integer("strict_terminal_faults", static_cast<long long>(faults));
    out.text("first_fault", firstFault);
    out.number("bytes_per_gravity_step", average(Step::Down));
    out.number("bytes_per_sideways_move", bytesPerSidewaysMove());
    JsonObject& replay = out.object("ncurses");
    replay.text("error", ncurses.error);
    replay.integer("bytes", static_cast<long long>(ncurses.bytes));
    replay.integer("screens_verified", static_cast<long long>(ncurses.screensVerified));
    JsonObject& slangReplay = out.object("slang");
    slangReplay.text("error", slang.error);
    slangReplay.integer("bytes", static_cast<long long>(slang.bytes));
    slangReplay.integer("setup_bytes_not_counted", static_cast<long long>(slang.setupBytes));
    slangReplay.integer("screens_verified", static_cast<long long>(slang.screensVerified));
    out.number("ours_over_ncurses", overNcurses());
    out.number("slang_over_ncurses", slangOverNcurses());
}

void saveRenders(const std::string& path, const std::vector<std::string>& renders) {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& bytes : renders) {
        out << bytes.size() << '\n' << bytes;
    }
}

std::vector<std::string> loadRenders(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<std::string> renders;
    std::size_t size = 0;
    while (in >> size) {
        in.get();
        std::string bytes(size, '\0');
        if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
            throw std::runtime_error(path + " ends inside a render");
        }
        renders.push_back(std::move(bytes));
    }
    return renders;
}

std::vector<term::Screen> picturesOf(const std::vector<std::string>& renders) {
    term::Terminal terminal(kColumns, kRows);
    std::vector<term::Screen> pictures;
    for (const std::string& bytes : renders) {
        terminal.feed(bytes);
        pictures.push_back(terminal.screen());
    }
    return pictures;
}

}  // namespace bench
