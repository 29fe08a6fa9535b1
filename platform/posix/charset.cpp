// The terminal's character set, and the console's code page converted into it.
#include "posix/charset.h"

#if defined(BLOCKFALL_HAVE_ICONV)
#include <iconv.h>
#endif
#include <langinfo.h>
#include <locale.h>
#if defined(BLOCKFALL_HAVE_XLOCALE)
#include <xlocale.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

[[maybe_unused]] bool namesAscii(const std::string& charset) {
    std::string name;
    for (char c : charset) {
        if (c != '-' && c != '_') {
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return name.empty() || name == "ASCII" || name == "USASCII" || name == "ANSIX3.41968" ||
           name == "ANSIX3.41986" || name == "646" || name == "ISO646US";
}

}  // namespace

std::string terminalCharset() {
#if defined(BLOCKFALL_HAVE_NEWLOCALE)
    locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (environment != static_cast<locale_t>(0)) {
        const char* codeset = nl_langinfo_l(CODESET, environment);
        std::string name = codeset != nullptr ? codeset : "";
        freelocale(environment);
        return name;
    }
#endif
    // The environment names a locale this machine doesn't have: go by its name.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string name;
        for (const char* p = value; *p != '\0'; ++p) {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        }
        if (name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos) {
            return "UTF-8";
        }
        if (name.find("big5") != std::string::npos) {
            return "BIG5";
        }
        return "";
    }
    return "";
}

bool isLeadByte(unsigned char ch) {
    return ch >= 0x81 && ch <= 0xFE;
}

bool isTrailByte(unsigned char ch) {
    return (ch >= 0x40 && ch <= 0x7E) || (ch >= 0xA1 && ch <= 0xFE);
}

CodePage::CodePage(const std::string& charset, std::vector<StandIn> standIns)
    : m_standIns(std::move(standIns)) {
#if defined(BLOCKFALL_HAVE_ICONV)
    if (!namesAscii(charset)) {
        // The console's output code page is 950; iconv may know it only by its older name.
        for (const char* from : {"CP950", "BIG5"}) {
            iconv_t cd = iconv_open(charset.c_str(), from);
            if (cd != reinterpret_cast<iconv_t>(-1)) {
                m_iconv = cd;
                break;
            }
        }
    }
#else
    // Without iconv, every two-byte character is shown by its stand-in.
    (void)charset;
    m_iconv = nullptr;
#endif
}

CodePage::~CodePage() {
#if defined(BLOCKFALL_HAVE_ICONV)
    if (m_iconv != nullptr) {
        iconv_close(static_cast<iconv_t>(m_iconv));
    }
#endif
}

const CodePage::Glyph& CodePage::glyph(unsigned char lead, unsigned char trail) {
    unsigned key = (unsigned(lead) << 8) | trail;
    auto found = m_glyphs.find(key);
    if (found == m_glyphs.end()) {
        found = m_glyphs.emplace(key, convert(lead, trail)).first;
    }
    return found->second;
}

CodePage::Glyph CodePage::convert(unsigned char lead, unsigned char trail) const {
#if defined(BLOCKFALL_HAVE_ICONV)
    if (m_iconv != nullptr) {
        iconv_t cd = static_cast<iconv_t>(m_iconv);
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char out[16];
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = sizeof in;
        std::size_t outLeft = sizeof out;
        std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Back to the initial shift state for the next conversion.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::string bytes(out, std::size_t(outPtr - out));
        bool clean = done != std::size_t(-1) && inLeft == 0 && !bytes.empty() &&
                     std::none_of(bytes.begin(), bytes.end(), [](char c) {
                         unsigned char u = static_cast<unsigned char>(c);
                         return u < 0x20 || u == 0x7F;
                     });
        if (clean) {
            return Glyph{bytes, false};
        }
    }
#endif
    // Two cells of plain ASCII for a character the charset cannot show.
    const std::uint16_t character = static_cast<std::uint16_t>((lead << 8) | trail);
    for (const StandIn& standIn : m_standIns) {
        if (standIn.character == character) {
            return Glyph{standIn.cells, true};
        }
    }
    return Glyph{"??", true};
}

void TextConverter::convert(const char* data, std::size_t size, std::string& out) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char ch = static_cast<unsigned char>(data[i]);
        if (m_heldLead >= 0) {
            unsigned char lead = static_cast<unsigned char>(m_heldLead);
            m_heldLead = -1;
            if (isTrailByte(ch)) {
                out += m_codePage.glyph(lead, ch).bytes;
                continue;
            }
            // A lead byte without its partner.
            out += '?';
        }
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else if (isLeadByte(ch)) {
            m_heldLead = ch;
        } else {
            out += '?';
        }
    }
}

void TextConverter::finish(std::string& out) {
    if (m_heldLead >= 0) {
        m_heldLead = -1;
        out += '?';
    }
}

}  // namespace platform
