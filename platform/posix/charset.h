// The console's output code page, 950 (Big5), shown in the terminal's own character set.
// A program writes bytes as the Windows console takes them: ASCII, and two-byte Big5
// characters. A terminal (or a file or pipe read as text) wants them in its locale's
// character set: UTF-8 usually, Big5 where the locale says so, plain ASCII elsewhere,
// where a character shows as the two ASCII characters the program gives as its stand-in,
// or as "??".
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "posix/console_profile.h"

namespace platform {

// The terminal's character set as iconv names it, from the environment's locale (LC_ALL,
// LC_CTYPE, LANG), found without changing the process's own locale. Empty when nothing
// says more than plain ASCII.
std::string terminalCharset();

// Whether a byte starts a two-byte character of the code page, and whether a byte can be
// the second byte of one.
bool isLeadByte(unsigned char ch);
bool isTrailByte(unsigned char ch);

class CodePage {
public:
    // What a two-byte character looks like in the charset.
    struct Glyph {
        std::string bytes;
        // The bytes are two single-cell characters (the ASCII stand-ins). Otherwise they
        // are one character whose width on a terminal is not known for sure.
        bool twoNarrow = false;
    };

    // charset as iconv names it; empty, or one of ASCII's names, for plain ASCII.
    // standIns: what the characters the charset can't show are shown as.
    explicit CodePage(const std::string& charset, std::vector<StandIn> standIns = {});
    ~CodePage();

    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // The two-byte character lead, trail in the charset: converted where the charset has
    // it, else its stand-in ("??" for a character that has none).
    const Glyph& glyph(unsigned char lead, unsigned char trail);

private:
    Glyph convert(unsigned char lead, unsigned char trail) const;

    std::vector<StandIn> m_standIns;
    void* m_iconv = nullptr;  // iconv_t from the console's code page to the charset
    std::unordered_map<unsigned, Glyph> m_glyphs;
};

// Text written in the code page, turned into text in the charset as it streams by: ASCII
// (line breaks and the other control bytes included) as it is, each two-byte character as
// its glyph, and a byte that is neither as "?". A character split across two writes is
// converted whole.
class TextConverter {
public:
    explicit TextConverter(const std::string& charset, std::vector<StandIn> standIns = {})
        : m_codePage(charset, std::move(standIns)) {}

    // The converted text of data, appended to out. A lead byte at the end is held back
    // until the next write tells what it is.
    void convert(const char* data, std::size_t size, std::string& out);
    // The end of the text: a lead byte still held back has no partner.
    void finish(std::string& out);

private:
    CodePage m_codePage;
    int m_heldLead = -1;
};

}  // namespace platform
