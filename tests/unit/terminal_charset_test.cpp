// The terminal's character set from the environment, found without touching the process's
// own locale (each test runs in a process of its own, so the environment is the test's),
// and the console's code page turned into it for a file or a pipe.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "blockfall_console.h"
#include "posix/charset.h"

namespace {

void setLocaleVariables(const char* lcAll, const char* lcCtype, const char* lang) {
    for (auto [name, value] : {std::pair{"LC_ALL", lcAll}, {"LC_CTYPE", lcCtype}, {"LANG", lang}}) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
}

}  // namespace

TEST(TerminalCharset, ComesFromTheEnvironmentsLocale) {
    setLocaleVariables(nullptr, nullptr, "C.UTF-8");
    EXPECT_EQ(platform::terminalCharset(), "UTF-8");
    // LC_ALL overrides the others.
    setLocaleVariables("C", nullptr, "C.UTF-8");
    EXPECT_EQ(platform::terminalCharset(), "ANSI_X3.4-1968");
    setLocaleVariables(nullptr, nullptr, nullptr);
    EXPECT_EQ(platform::terminalCharset(), "ANSI_X3.4-1968");
}

TEST(TerminalCharset, ALocaleThisMachineLacksIsJudgedByItsName) {
    setLocaleVariables(nullptr, nullptr, "xx_YY.utf8");
    EXPECT_EQ(platform::terminalCharset(), "UTF-8");
    setLocaleVariables(nullptr, "zz_TW.Big5", "xx_YY.UTF-8");
    EXPECT_EQ(platform::terminalCharset(), "BIG5");
    setLocaleVariables("xx_YY.ISO-8859-1", nullptr, "C.UTF-8");
    EXPECT_EQ(platform::terminalCharset(), "");
}

TEST(TerminalCharset, TheProcesssLocaleStaysC) {
    setLocaleVariables(nullptr, nullptr, "C.UTF-8");
    ASSERT_EQ(platform::terminalCharset(), "UTF-8");
    // Still the "C" locale: one byte per character, and no letter above 127.
    EXPECT_EQ(MB_CUR_MAX, 1u);
    EXPECT_FALSE(std::isalnum(0xE9));
}

// Text in the console's code page as text in a charset, for a file or a pipe: the pieces
// are written one after another, as separate writes to the stream.
struct TextCase {
    const char* name;
    const char* charset;
    std::vector<std::string> writes;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class TextConversion : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConversion, TurnsTheCodePagesTextIntoTheCharsets) {
    platform::TextConverter converter(GetParam().charset, blockfall::consoleProfile().standIns);
    std::string out;
    for (const std::string& piece : GetParam().writes) {
        converter.convert(piece.data(), piece.size(), out);
    }
    converter.finish(out);
    EXPECT_EQ(out, GetParam().expected);
}

const TextCase kTextCases[] = {
    {"ArrowsInUtf8",
     "UTF-8",
     {"\xA1\xF6 (4)\xA1\xF7\xA1\xF5\xA1\xF4"},
     "\u2190 (4)\u2192\u2193\u2191"},
    {"ArrowsInAscii", "ANSI_X3.4-1968", {"\xA1\xF6 (4)\xA1\xF7\xA1\xF5\xA1\xF4"}, "<- (4)->v ^ "},
    {"ArrowsWithNoCharsetNamed", "", {"\xA1\xF6"}, "<-"},
    {"ArrowsInBig5", "BIG5", {"\xA1\xF6\xA1\xF4"}, "\xA1\xF6\xA1\xF4"},
    {"ACharacterSplitAcrossWrites",
     "UTF-8",
     {"a\xA1",
      "\xF7"
      "b"},
     "a\u2192b"},
    {"ALineBreakAndOtherControlsStay", "UTF-8", {"Game over!!!\n\t\r"}, "Game over!!!\n\t\r"},
    {"ALeadByteFollowedByNoSecondByteHasNoPartner", "UTF-8", {"\xA1 1"}, "? 1"},
    {"ALeadByteAtTheEndHasNoPartner", "UTF-8", {"x\xA1"}, "x?"},
    {"AByteThatStartsNoCharacter", "UTF-8", {"\x80\xFF"}, "??"},
    {"ACharacterWithoutStandIn", "ANSI_X3.4-1968", {"\xA4\xA4"}, "??"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextConversion, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                             return std::string(info.param.name);
                         });
