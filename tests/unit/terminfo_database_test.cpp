// The terminfo database as the console reads it without a terminal library (the static
// build's way): compiled entries in both of term(5)'s formats, with extended capabilities,
// cancelled ones and damage; the directories looked in, in order, under letter and hex
// names; and the parameterised strings formatted as tparm formats them. Entries are
// compiled here with tic, and the machine's are read too: where the build has the
// terminal library, every entry the machine has is read both ways and must come out the
// same, capability by capability and format by format.
#include "posix/terminfo_database.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#if defined(BLOCKFALL_TEST_TERMINFO_LIBRARY)
#include "posix/terminfo_library.h"
#endif

namespace fs = std::filesystem;
using platform::CompiledEntry;
using platform::formatParameters;

namespace {

bool haveTic() {
    return std::system("tic -V >/dev/null 2>&1") == 0;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An environment variable set for the life of the object, and put back after.
class Variable {
public:
    Variable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Variable() {
        if (m_had) {
            setenv(m_name, m_old.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// A directory of compiled entries of the test's own, compiled by tic from source text.
class CompiledEntries {
public:
    CompiledEntries() {
        char pattern[] = "/tmp/blockfall-terminfo-XXXXXX";
        m_dir = mkdtemp(pattern);
    }
    ~CompiledEntries() { fs::remove_all(m_dir); }

    // Compiles source (with its extended capabilities, tic -x); false where tic fails.
    bool compile(const std::string& source) {
        const fs::path file = m_dir / "source.ti";
        std::ofstream(file) << source;
        const std::string command =
            "tic -x -o " + m_dir.string() + " " + file.string() + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    const fs::path& dir() const { return m_dir; }
    fs::path file(const std::string& type) const { return m_dir / std::string(1, type[0]) / type; }

private:
    fs::path m_dir;
};

// An entry with a bit of everything: flags, numbers, strings with escapes and padding, one
// cancelled capability of the entry it uses, and extended capabilities of each kind.
const char* const kRichEntry =
    "zz-base|base of the test's own,\n"
    "\tam, xenl, colors#8, cols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K,\n"
    "\tsgr0=\\E[m, bold=\\E[1m, ht=^I,\n"
    "zz-rich|the test's own rich entry,\n"
    "\tbce, it#8, ncv#18, cub1=^H, cuf=\\E[%p1%dC, ed=\\E[J$<50>, el@,\n"
    "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m,\n"
    "\tTc, AX, U8#1, XM=\\E[?1006;1000%?%p1%{1}%=%th%el%;, Ms=\\E]52;%p1%s;%p2%s\\007,\n"
    "\tuse=zz-base,\n";

void expectRich(const CompiledEntry& e) {
    EXPECT_EQ(e.names, (std::vector<std::string>{"zz-rich", "the test's own rich entry"}));
    EXPECT_EQ(e.flags,
              (std::map<std::string, bool>{
                  {"am", true}, {"xenl", true}, {"bce", true}, {"Tc", true}, {"AX", true}}));
    EXPECT_EQ(e.numbers.at("colors"), 8);
    EXPECT_EQ(e.numbers.at("it"), 8);
    EXPECT_EQ(e.numbers.at("ncv"), 18);
    EXPECT_EQ(e.numbers.at("U8"), 1);
    EXPECT_EQ(e.strings.at("cup"), "\x1b[%i%p1%d;%p2%dH");
    EXPECT_EQ(e.strings.at("cub1"), "\b");
    EXPECT_EQ(e.strings.at("ed"), "\x1b[J$<50>");
    EXPECT_EQ(e.strings.at("ht"), "\t");
    EXPECT_EQ(e.strings.count("el"), 0u) << "cancelled in the entry, whatever the one it uses has";
    EXPECT_EQ(e.strings.at("XM"), "\x1b[?1006;1000%?%p1%{1}%=%th%el%;");
    EXPECT_EQ(e.strings.at("Ms"), "\x1b]52;%p1%s;%p2%s\a");
    EXPECT_EQ(e.strings.count("kf1"), 0u);
}

}  // namespace

// Both formats: the legacy one (16-bit numbers) and the one tic writes when a number
// needs 32 bits; the file's magic number shows which each test read.
TEST(CompiledEntry, IsReadInBothFormatsWithItsExtendedAndCancelledCapabilities) {
    if (!haveTic()) {
        GTEST_SKIP() << "tic is not installed";
    }
    CompiledEntries entries;
    ASSERT_TRUE(entries.compile(kRichEntry));
    const std::string legacy = readFile(entries.file("zz-rich"));
    ASSERT_GE(legacy.size(), 2u);
    EXPECT_EQ(legacy.substr(0, 2), std::string("\x1a\x01", 2)) << "the legacy format (0432)";
    CompiledEntry entry;
    ASSERT_TRUE(platform::parseCompiledEntry(legacy, entry));
    expectRich(entry);

    ASSERT_TRUE(entries.compile(std::string(kRichEntry) +
                                "zz-wide|with a number past 16 bits,\n"
                                "\tpairs#65536, colors#16777216, use=zz-rich,\n"));
    const std::string wide = readFile(entries.file("zz-wide"));
    EXPECT_EQ(wide.substr(0, 2), std::string("\x1e\x02", 2))
        << "the extended-number format (01036)";
    ASSERT_TRUE(platform::parseCompiledEntry(wide, entry));
    EXPECT_EQ(entry.numbers.at("pairs"), 65536);
    EXPECT_EQ(entry.numbers.at("colors"), 16777216);
    EXPECT_EQ(entry.numbers.at("U8"), 1);
    EXPECT_EQ(entry.strings.at("XM"), "\x1b[?1006;1000%?%p1%{1}%=%th%el%;");
    EXPECT_EQ(entry.flags.count("Tc"), 1u);
}

// Damage of every kind is refused, never read past: each shorter piece of a real entry,
// a wrong magic number, a count or an offset beyond the end.
TEST(CompiledEntry, DamagedBytesAreRefusedNeverReadPast) {
    if (!haveTic()) {
        GTEST_SKIP() << "tic is not installed";
    }
    CompiledEntries entries;
    ASSERT_TRUE(entries.compile(kRichEntry));
    const std::string bytes = readFile(entries.file("zz-rich"));
    CompiledEntry entry;
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const bool read = platform::parseCompiledEntry(bytes.substr(0, size), entry);
        // Cut within the extended part's string table or its padding, the standard part
        // may still stand; cut within the standard part, nothing does.
        if (read) {
            EXPECT_EQ(entry.strings.at("cup"), "\x1b[%i%p1%d;%p2%dH") << size;
        }
        EXPECT_TRUE(!read || size >= 12) << size;
    }
    std::string magic = bytes;
    magic[0] = 0x1b;
    EXPECT_FALSE(platform::parseCompiledEntry(magic, entry));
    std::string names = bytes;
    names[2] = '\xff';  // a names section longer than the file
    names[3] = '\x7f';
    EXPECT_FALSE(platform::parseCompiledEntry(names, entry));
    std::string negative = bytes;
    negative[5] = '\x80';  // a negative count of flags
    EXPECT_FALSE(platform::parseCompiledEntry(negative, entry));
    // A string offset past the table: that string is not there, the others are.
    std::string offset = bytes;
    const int namesSize = (unsigned char)bytes[2] | ((unsigned char)bytes[3] << 8);
    const int flags = (unsigned char)bytes[4] | ((unsigned char)bytes[5] << 8);
    const int numbers = (unsigned char)bytes[6] | ((unsigned char)bytes[7] << 8);
    std::size_t strings = 12 + std::size_t(namesSize + flags);
    strings += strings % 2;
    strings += 2 * std::size_t(numbers);
    const std::size_t cup = strings + 2 * 10;  // cup is the eleventh string
    offset[cup] = '\xf0';
    offset[cup + 1] = '\x7f';
    ASSERT_TRUE(platform::parseCompiledEntry(offset, entry));
    EXPECT_EQ(entry.strings.count("cup"), 0u);
    EXPECT_EQ(entry.strings.at("sgr0"), "\x1b[m");
    EXPECT_FALSE(platform::parseCompiledEntry(std::string(40000, '\0'), entry)) << "too large";
}

// Where entries are looked for, in order: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS (an empty
// element: the system's), then the system's directories; each under the type's letter or
// its hex code; the first that has the type wins.
TEST(TerminfoDirectories, AreLookedInInOrderUnderLetterAndHexNames) {
    if (!haveTic()) {
        GTEST_SKIP() << "tic is not installed";
    }
    CompiledEntries first, second, home;
    ASSERT_TRUE(first.compile("zz-one|in the first,\n\tcolors#1, cup=A%p1%dB,\n"));
    ASSERT_TRUE(
        second.compile("zz-one|in the second,\n\tcolors#2, cup=C%p1%dD,\n"
                       "zz-two|only in the second,\n\tcolors#22, cup=E%p1%dF,\n"));
    fs::create_directories(home.dir() / ".terminfo");
    ASSERT_TRUE(home.compile("zz-three|at home,\n\tcolors#3, cup=G%p1%dH,\n"));
    fs::rename(home.dir() / "z", home.dir() / ".terminfo" / "7a");  // by its hex code
    {
        Variable terminfo("TERMINFO", first.dir().c_str());
        Variable homeDir("HOME", home.dir().c_str());
        const std::string dirs = second.dir().string() + "::/nowhere";
        Variable list("TERMINFO_DIRS", dirs.c_str());
        const std::vector<std::string> order = platform::terminfoDirectories();
        const std::vector<std::string> expected = {first.dir().string(),
                                                   (home.dir() / ".terminfo").string(),
                                                   second.dir().string(),
                                                   "/usr/share/terminfo",
                                                   "/nowhere",
                                                   "/etc/terminfo",
                                                   "/lib/terminfo",
                                                   "/usr/share/terminfo"};
        EXPECT_EQ(order, expected);
        CompiledEntry entry;
        std::string path;
        ASSERT_TRUE(platform::findCompiledEntry("zz-one", entry, &path));
        EXPECT_EQ(entry.numbers.at("colors"), 1);
        EXPECT_EQ(path, (first.dir() / "z" / "zz-one").string());
        ASSERT_TRUE(platform::findCompiledEntry("zz-two", entry));
        EXPECT_EQ(entry.numbers.at("colors"), 22);
        ASSERT_TRUE(platform::findCompiledEntry("zz-three", entry, &path));
        EXPECT_EQ(entry.numbers.at("colors"), 3);
        EXPECT_EQ(path, (home.dir() / ".terminfo" / "7a" / "zz-three").string());
        EXPECT_FALSE(platform::findCompiledEntry("zz-none", entry));
        for (const char* bad : {"", ".", "..", "z/zz-one", "../z/zz-one"}) {
            EXPECT_FALSE(platform::findCompiledEntry(bad, entry)) << bad;
        }
#if defined(BLOCKFALL_TEST_TERMINFO_LIBRARY)
        // The terminal library looks in the same places, in the same order (Debian's
        // under the letters only: the hex names are for a file system that doesn't tell
        // capitals apart, as macOS's ncurses has them).
        for (const char* type : {"zz-one", "zz-two"}) {
            CompiledEntry library;
            bool hardcopy = false;
            ASSERT_TRUE(platform::libraryEntry(type, library, hardcopy)) << type;
            ASSERT_TRUE(platform::findCompiledEntry(type, entry));
            EXPECT_EQ(library.numbers.at("colors"), entry.numbers.at("colors")) << type;
            EXPECT_EQ(library.strings.at("cup"), entry.strings.at("cup")) << type;
        }
#endif
    }
}

// --- formatting --------------------------------------------------------------------------

struct FormatCase {
    const char* format;
    std::vector<int> parameters;
    const char* out;
};

class Formatting : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formatting, GivesWhatTparmGives) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(formatParameters(c.format, c.parameters), std::string(c.out));
#if defined(BLOCKFALL_TEST_TERMINFO_LIBRARY)
    if (c.parameters.size() <= 2) {
        const int first = c.parameters.empty() ? 0 : c.parameters[0];
        const int second = c.parameters.size() < 2 ? 0 : c.parameters[1];
        EXPECT_EQ(platform::libraryFormat(c.format, first, second), std::string(c.out))
            << "the terminal library";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Formatting,
    ::testing::Values(
        FormatCase{"\x1b[%i%p1%d;%p2%dH", {4, 9}, "\x1b[5;10H"},
        FormatCase{"\x1b[%p1%dX", {12}, "\x1b[12X"},
        FormatCase{"%p1%c\x1b[%p2%{1}%-%db", {'x', 5}, "x\x1b[4b"},
        FormatCase{"%p1%c", {0}, "\x80"},  // a NUL goes out as 0200, as tparm sends it
        FormatCase{
            "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {3}, "\x1b[33m"},
        FormatCase{
            "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {12}, "\x1b[94m"},
        FormatCase{"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
                   {200},
                   "\x1b[38;5;200m"},
        FormatCase{"%?%p1%t%?%p2%tboth%eone%;%eneither%;", {1, 0}, "one"},
        FormatCase{"%?%p1%t%?%p2%tboth%eone%;%eneither%;", {0, 1}, "neither"},
        FormatCase{"%?%p1%t%?%p2%tboth%eone%;%eneither%;", {1, 1}, "both"},
        FormatCase{"%p1%03d|%p1%x|%p1%X|%p1%o|%p1%:-4d|", {42}, "042|2a|2A|52|42  |"},
        FormatCase{"%p1%#x %p2%5.3d", {255, 7}, "0xff   007"},
        FormatCase{"%p1%Pa%p2%Pb%gb%ga%-%d %'A'%c %{65}%p1%+%c", {1, 10}, "9 A B"},
        FormatCase{"%p1%p2%*%d %p1%p2%/%d %p1%p2%m%d %p1%{0}%/%d", {17, 5}, "85 3 2 0"},
        FormatCase{"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d %p1%~%d %p1%!%d", {12, 10}, "8 14 6 -13 0"},
        FormatCase{"%p1%p2%=%d%p1%p2%<%d%p1%p2%>%d %p1%p2%A%d%p1%{0}%O%d", {3, 4}, "010 11"},
        FormatCase{"100%% %p1%d", {7}, "100% 7"},
        FormatCase{"\x1b[%d;%dH", {2, 3}, "\x1b[2;3H"},  // written for termcap: no %p
        FormatCase{"plain", {}, "plain"}));

#if defined(BLOCKFALL_TEST_TERMINFO_LIBRARY)

// --- against the terminal library, on every entry the machine has ------------------------

namespace {

// Every compiled entry in the system's directories, by type (the first one found, as
// lookups find it).
std::vector<std::string> machineTypes() {
    std::set<std::string> types;
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        std::error_code error;
        for (const auto& sub : fs::directory_iterator(dir, error)) {
            for (const auto& file : fs::directory_iterator(sub.path(), error)) {
                if (file.is_regular_file()) {
                    types.insert(file.path().filename().string());
                }
            }
        }
    }
    return std::vector<std::string>(types.begin(), types.end());
}

// The parameterised capabilities the console formats, with counts and characters to try.
const char* const kFormatted[] = {"cup", "hpa", "vpa",   "cub",   "cuf",  "cuu", "cud",
                                  "ech", "rep", "setaf", "setab", "setf", "setb"};

}  // namespace

// The console's own reading of every entry the machine has gives what the terminal
// library gives: every capability, standard or extended, and every sequence the console
// formats, for rows, columns, counts and colours alike. (Under the system's environment:
// TERMINFO and the like are set by no test here.)
TEST(MachineDatabase, EveryEntryReadsAsTheTerminalLibraryReadsIt) {
    const std::vector<std::string> types = machineTypes();
    if (types.empty()) {
        GTEST_SKIP() << "this machine has no terminfo database";
    }
    Variable terminfo("TERMINFO", nullptr);
    Variable dirs("TERMINFO_DIRS", nullptr);
    int compared = 0;
    int formats = 0;
    for (const std::string& type : types) {
        CompiledEntry ours;
        if (!platform::findCompiledEntry(type, ours)) {
            ADD_FAILURE() << type << ": not read";
            continue;
        }
        std::vector<std::string> extended;
        for (const auto& f : ours.flags)
            extended.push_back(f.first);
        for (const auto& n : ours.numbers)
            extended.push_back(n.first);
        for (const auto& s : ours.strings)
            extended.push_back(s.first);
        CompiledEntry library;
        bool hardcopy = false;
        if (!platform::libraryEntry(type.c_str(), library, hardcopy, extended)) {
            // The library won't set up a generic type (gn): nor will the console.
            EXPECT_EQ(ours.flags.count("gn"), 1u) << type;
            continue;
        }
        if (hardcopy) {
            EXPECT_EQ(ours.flags.count("hc"), 1u) << type;
            continue;
        }
        ++compared;
        // The library answers the window's size for these, not the entry's.
        for (CompiledEntry* e : {&ours, &library}) {
            e->numbers.erase("cols");
            e->numbers.erase("lines");
        }
        EXPECT_EQ(ours.flags, library.flags) << type;
        EXPECT_EQ(ours.numbers, library.numbers) << type;
        EXPECT_EQ(ours.strings, library.strings) << type;
        for (const char* name : kFormatted) {
            auto found = ours.strings.find(name);
            if (found == ours.strings.end() || found->second.find("%s") != std::string::npos ||
                found->second.find("%l") != std::string::npos) {
                continue;
            }
            for (const auto& p : std::vector<std::pair<int, int>>{
                     {0, 0}, {1, 1}, {7, 3}, {23, 79}, {15, 0}, {255, 2}, {'x', 40}, {299, 99}}) {
                ++formats;
                EXPECT_EQ(formatParameters(found->second, {p.first, p.second}),
                          platform::libraryFormat(found->second, p.first, p.second))
                    << type << " " << name << " " << p.first << "," << p.second;
            }
        }
    }
    std::printf("read %d of the machine's %zu entries both ways, %d formats compared\n", compared,
                types.size(), formats);
    EXPECT_GT(compared, 0);
}

#endif
