// The terminal's character set from the environment, found without touching the process's
// own locale (each test runs in a process of its own, so the environment is the test's).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "posix/terminal_console.h"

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
