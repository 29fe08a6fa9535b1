// The terminfo database read without a terminal library: compiled entries, where they are
// kept, and the parameterised strings' formatting.
#include "posix/terminfo_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

namespace platform {

namespace {

// The standard capabilities in the order compiled entries hold them (term(5)): X/Open's,
// then ncurses' obsolete termcap ones.
const char* const kBooleanNames[] = {
    "bw",   "am",   "xsb",   "xhp",  "xenl",  "eo",    "gn",   "hc",   "km",   "hs",   "in",
    "da",   "db",   "mir",   "msgr", "os",    "eslok", "xt",   "hz",   "ul",   "xon",  "nxon",
    "mc5i", "chts", "nrrmc", "npc",  "ndscr", "ccc",   "bce",  "hls",  "xhpa", "crxm", "daisy",
    "xvpa", "sam",  "cpix",  "lpix", "OTbs",  "OTns",  "OTnc", "OTMT", "OTNL", "OTpt", "OTxr",
};
// The position in this list is the capability's identity: item 13 of an entry's number section is
// "colors" because that name stands at index 13 here. A name added, dropped or moved anywhere but
// at the end gives every later number the wrong name.
const char* const kNumberNames[] = {
    "cols",  "it",     "lines",  "lm",     "xmc",   "pb",   "vt",    "wsl",   "nlab",  "lh",
    "lw",    "ma",     "wnum",   "colors", "pairs", "ncv",  "bufsz", "spinv", "spinh", "maddr",
    "mjump", "mcs",    "mls",    "npins",  "orc",   "orl",  "orhi",  "orvi",  "cps",   "widcs",
    "btns",  "bitwin", "bitype", "OTug",   "OTdC",  "OTdN", "OTdB",  "OTdT",  "OTkn",
};
// As with the numbers, only the order ties a name to its value: the string offset at index 10 of
// an entry belongs to "cup". The lookup by name happens later, in the maps that parseCompiledEntry
// fills from these lists.
const char* const kStringNames[] = {
    "cbt",   "bel",    "cr",    "csr",   "tbc",     "clear", "el",      "ed",       "hpa",
    "cmdch", "cup",    "cud1",  "home",  "civis",   "cub1",  "mrcup",   "cnorm",    "cuf1",
    "ll",    "cuu1",   "cvvis", "dch1",  "dl1",     "dsl",   "hd",      "smacs",    "blink",
    "bold",  "smcup",  "smdc",  "dim",   "smir",    "invis", "prot",    "rev",      "smso",
    "smul",  "ech",    "rmacs", "sgr0",  "rmcup",   "rmdc",  "rmir",    "rmso",     "rmul",
    "flash", "ff",     "fsl",   "is1",   "is2",     "is3",   "if",      "ich1",     "il1",
    "ip",    "kbs",    "ktbc",  "kclr",  "kctab",   "kdch1", "kdl1",    "kcud1",    "krmir",
    "kel",   "ked",    "kf0",   "kf1",   "kf10",    "kf2",   "kf3",     "kf4",      "kf5",
    "kf6",   "kf7",    "kf8",   "kf9",   "khome",   "kich1", "kil1",    "kcub1",    "kll",
    "knp",   "kpp",    "kcuf1", "kind",  "kri",     "khts",  "kcuu1",   "rmkx",     "smkx",
    "lf0",   "lf1",    "lf10",  "lf2",   "lf3",     "lf4",   "lf5",     "lf6",      "lf7",
    "lf8",   "lf9",    "rmm",   "smm",   "nel",     "pad",   "dch",     "dl",       "cud",
    "ich",   "indn",   "il",    "cub",   "cuf",     "rin",   "cuu",     "pfkey",    "pfloc",
    "pfx",   "mc0",    "mc4",   "mc5",   "rep",     "rs1",   "rs2",     "rs3",      "rf",
    "rc",    "vpa",    "sc",    "ind",   "ri",      "sgr",   "hts",     "wind",     "ht",
    "tsl",   "uc",     "hu",    "iprog", "ka1",     "ka3",   "kb2",     "kc1",      "kc3",
    "mc5p",  "rmp",    "acsc",  "pln",   "kcbt",    "smxon", "rmxon",   "smam",     "rmam",
    "xonc",  "xoffc",  "enacs", "smln",  "rmln",    "kbeg",  "kcan",    "kclo",     "kcmd",
    "kcpy",  "kcrt",   "kend",  "kent",  "kext",    "kfnd",  "khlp",    "kmrk",     "kmsg",
    "kmov",  "knxt",   "kopn",  "kopt",  "kprv",    "kprt",  "krdo",    "kref",     "krfr",
    "krpl",  "krst",   "kres",  "ksav",  "kspd",    "kund",  "kBEG",    "kCAN",     "kCMD",
    "kCPY",  "kCRT",   "kDC",   "kDL",   "kslt",    "kEND",  "kEOL",    "kEXT",     "kFND",
    "kHLP",  "kHOM",   "kIC",   "kLFT",  "kMSG",    "kMOV",  "kNXT",    "kOPT",     "kPRV",
    "kPRT",  "kRDO",   "kRPL",  "kRIT",  "kRES",    "kSAV",  "kSPD",    "kUND",     "rfi",
    "kf11",  "kf12",   "kf13",  "kf14",  "kf15",    "kf16",  "kf17",    "kf18",     "kf19",
    "kf20",  "kf21",   "kf22",  "kf23",  "kf24",    "kf25",  "kf26",    "kf27",     "kf28",
    "kf29",  "kf30",   "kf31",  "kf32",  "kf33",    "kf34",  "kf35",    "kf36",     "kf37",
    "kf38",  "kf39",   "kf40",  "kf41",  "kf42",    "kf43",  "kf44",    "kf45",     "kf46",
    "kf47",  "kf48",   "kf49",  "kf50",  "kf51",    "kf52",  "kf53",    "kf54",     "kf55",
    "kf56",  "kf57",   "kf58",  "kf59",  "kf60",    "kf61",  "kf62",    "kf63",     "el1",
    "mgc",   "smgl",   "smgr",  "fln",   "sclk",    "dclk",  "rmclk",   "cwin",     "wingo",
    "hup",   "dial",   "qdial", "tone",  "pulse",   "hook",  "pause",   "wait",     "u0",
    "u1",    "u2",     "u3",    "u4",    "u5",      "u6",    "u7",      "u8",       "u9",
    "op",    "oc",     "initc", "initp", "scp",     "setf",  "setb",    "cpi",      "lpi",
    "chr",   "cvr",    "defc",  "swidm", "sdrfq",   "sitm",  "slm",     "smicm",    "snlq",
    "snrmq", "sshm",   "ssubm", "ssupm", "sum",     "rwidm", "ritm",    "rlm",      "rmicm",
    "rshm",  "rsubm",  "rsupm", "rum",   "mhpa",    "mcud1", "mcub1",   "mcuf1",    "mvpa",
    "mcuu1", "porder", "mcud",  "mcub",  "mcuf",    "mcuu",  "scs",     "smgb",     "smgbp",
    "smglp", "smgrp",  "smgt",  "smgtp", "sbim",    "scsd",  "rbim",    "rcsd",     "subcs",
    "supcs", "docr",   "zerom", "csnm",  "kmous",   "minfo", "reqmp",   "getm",     "setaf",
    "setab", "pfxl",   "devt",  "csin",  "s0ds",    "s1ds",  "s2ds",    "s3ds",     "smglr",
    "smgtb", "birep",  "binel", "bicr",  "colornm", "defbi", "endbi",   "setcolor", "slines",
    "dispc", "smpch",  "rmpch", "smsc",  "rmsc",    "pctrm", "scesc",   "scesa",    "ehhlm",
    "elhlm", "elohlm", "erhlm", "ethlm", "evhlm",   "sgr1",  "slength", "OTi2",     "OTrs",
    "OTnl",  "OTbc",   "OTko",  "OTma",  "OTG2",    "OTG3",  "OTG1",    "OTG4",     "OTGR",
    "OTGL",  "OTGU",   "OTGD",  "OTGH",  "OTGV",    "OTGC",  "meml",    "memu",     "box1",
};

// The magic is the entry's first 16-bit value, low byte first: octal 0432 is 0x011A, stored as the
// bytes 1A 01.
constexpr int kLegacyMagic = 0432;           // 16-bit numbers
// Octal 01036 is 0x021E, stored as 1E 02. Only the numbers widen to four bytes in this format;
// counts and string offsets stay 16-bit, so the parsers pass the difference on to readNumber
// alone.
constexpr int kExtendedNumberMagic = 01036;  // 32-bit numbers
// The largest entry the terminal library reads.
constexpr std::size_t kMostEntryBytes = 32768;

// The bytes of a compiled entry, read in order with every count and offset checked.
class Reader {
public:
    // Keeps a reference, not a copy: the bytes must outlive the Reader.
    explicit Reader(const std::string& bytes) : m_bytes(bytes) {}

    // A failure sticks. After the first read that doesn't fit, the later ones return zero or an
    // empty string and move nothing, so a parser may read a whole section and ask ok() once,
    // provided it asks before it uses the values.
    bool ok() const { return m_ok; }
    std::size_t at() const { return m_at; }
    std::size_t left() const { return m_ok ? m_bytes.size() - m_at : 0; }

    // A little-endian 16-bit value, unsigned.
    int u16() {
        if (!need(2)) {
            return 0;
        }
        const int value = byte(m_at) | (byte(m_at + 1) << 8);
        m_at += 2;
        return value;
    }
    // A count: a 16-bit value that must not be negative.
    int count() {
        // A bad count is still returned as read (0x8000 or more); only ok() tells it from a good
        // one. Good counts are at most 32767, which bounds the loops that run on them.
        const int value = u16();
        if (value >= 0x8000) {
            m_ok = false;
        }
        return value;
    }
    std::int32_t s32() {
        if (!need(4)) {
            return 0;
        }
        // Put together as unsigned, since a top byte of 0x80 or more shifted left by 24 would not
        // fit an int. The cast afterwards gives the negative values back: FF FF FF FF becomes -1.
        const std::uint32_t value =
            std::uint32_t(byte(m_at)) | (std::uint32_t(byte(m_at + 1)) << 8) |
            (std::uint32_t(byte(m_at + 2)) << 16) | (std::uint32_t(byte(m_at + 3)) << 24);
        m_at += 4;
        return static_cast<std::int32_t>(value);
    }
    signed char s8() {
        if (!need(1)) {
            return 0;
        }
        return static_cast<signed char>(m_bytes[m_at++]);
    }
    std::string take(std::size_t size) {
        if (!need(size)) {
            return std::string();
        }
        std::string out = m_bytes.substr(m_at, size);
        m_at += size;
        return out;
    }
    // On to an even offset from the start.
    void align() {
        // At the very end there is no padding byte to step over, so the position stays where it is
        // and never passes the size, which need() relies on.
        if (m_at % 2 != 0 && m_at < m_bytes.size()) {
            ++m_at;
        }
    }

private:
    bool need(std::size_t size) {
        // Compares what is left with what is wanted instead of adding to the position, so a large
        // size can't overflow the sum. The subtraction can't wrap either, because m_at never
        // exceeds the size.
        if (!m_ok || m_bytes.size() - m_at < size) {
            m_ok = false;
            return false;
        }
        return true;
    }
    // Through unsigned char, so that a byte of 0xFF counts as 255 and not as -1, which would set
    // all the higher bits of the value it is combined into.
    int byte(std::size_t i) const { return static_cast<unsigned char>(m_bytes[i]); }

    const std::string& m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

// These two are the 16-bit forms of -1 and -2. They serve for string offsets as well as for 16-bit
// numbers.
constexpr int kAbsent = 0xFFFF;
constexpr int kCancelled = 0xFFFE;

// A number as the entry holds it; false for one that is absent or cancelled.
bool readNumber(Reader& in, bool wide, int& value) {
    // In the wide format absent and cancelled are -1 and -2 in 32 bits, so the sign alone decides.
    // The number's bytes are consumed whatever the answer, which keeps the reader in step for the
    // next item.
    if (wide) {
        const std::int32_t raw = in.s32();
        value = raw;
        return raw >= 0;
    }
    const int raw = in.u16();
    // The cast makes 0x8000 and above negative, so 32767 is the largest number the 16-bit format
    // can give; 0xFFFF turns into -1 and counts as none.
    value = static_cast<std::int16_t>(raw);
    return raw != kAbsent && raw != kCancelled && value >= 0;
}

// The string at offset in a table; false where there is none (absent, cancelled, past the
// table, or not ended within it).
bool stringAt(const std::string& table, int offset, std::string& value) {
    // With a table of "ab", NUL, "cd", NUL, offset 3 gives "cd", offset 1 gives the tail "b",
    // offset 2 gives an empty string that is present, and offset 6 is past the end. On false,
    // value is left as it was.
    if (offset == kAbsent || offset == kCancelled || std::size_t(offset) >= table.size()) {
        return false;
    }
    const std::size_t end = table.find('\0', std::size_t(offset));
    if (end == std::string::npos) {
        return false;
    }
    value = table.substr(std::size_t(offset), end - std::size_t(offset));
    return true;
}

template <std::size_t N>
const char* standardName(const char* const (&names)[N], int i) {
    // An entry may hold more items than the list has names for. The null tells the caller to drop
    // the item, but it must have read it first, or everything after it would be read from the
    // wrong place.
    return i < int(N) ? names[i] : nullptr;
}

// Reads the section whose capabilities carry their own names. The names come last in the file, so
// flags, numbers and string offsets are collected first and matched to names at the end. Both
// failing returns come before anything is stored, so a broken section adds nothing to entry. A
// name that is also a standard one replaces the standard value.
bool parseExtended(Reader& in, bool wide, CompiledEntry& entry) {
    const int flagCount = in.count();
    const int numberCount = in.count();
    const int stringCount = in.count();
    // The value isn't needed, but it has to be read to reach the table size behind it.
    in.count();  // the items in the table: the values and the names
    const int tableSize = in.count();
    if (!in.ok()) {
        return false;
    }
    std::vector<signed char> flags;
    for (int i = 0; i < flagCount; ++i) {
        flags.push_back(in.s8());
    }
    in.align();
    // Absent numbers are kept with a false mark instead of being dropped, because each still owns
    // a place in the list of name offsets.
    std::vector<std::pair<bool, int>> numbers;
    for (int i = 0; i < numberCount; ++i) {
        int value = 0;
        const bool present = readNumber(in, wide, value);
        numbers.push_back({present, value});
    }
    std::vector<int> valueOffsets, nameOffsets;
    for (int i = 0; i < stringCount; ++i) {
        valueOffsets.push_back(in.u16());
    }
    // Flags and numbers have a name offset but no value offset, so this list is longer than the
    // one before it. Its order is flags, numbers, strings, which the loops at the end follow.
    for (int i = 0; i < flagCount + numberCount + stringCount; ++i) {
        nameOffsets.push_back(in.u16());
    }
    const std::string table = in.take(std::size_t(tableSize));
    if (!in.ok()) {
        return false;
    }
    // The names follow the values in the table: they count from the end of the last value.
    std::vector<std::pair<bool, std::string>> values;
    // Finds the end of the furthest value, its NUL included. Values "ab" at offset 0 and "c" at
    // offset 3 end at 3 and 5, so the names start at byte 5 and a name offset of 0 means that
    // byte. With no values present the names start at 0.
    std::size_t namesStart = 0;
    for (int offset : valueOffsets) {
        std::string value;
        const bool present = stringAt(table, offset, value);
        if (present) {
            namesStart = std::max(namesStart, std::size_t(offset) + value.size() + 1);
        }
        values.push_back({present, value});
    }
    const std::string names = table.substr(std::min(namesStart, table.size()));
    // Reads the captured names and offsets; an item whose name can't be read, or is empty, is left
    // out by the loops below.
    auto nameOf = [&](int i, std::string& name) {
        return stringAt(names, nameOffsets[std::size_t(i)], name) && !name.empty();
    };
    // One index runs through all three loops. nameOf(i++, name) has to stay the first operand of
    // each condition: behind the &&, an absent item would not advance the index and every later
    // item would get its neighbour's name.
    int i = 0;
    for (signed char value : flags) {
        std::string name;
        if (nameOf(i++, name) && value > 0) {
            entry.flags[name] = true;
        }
    }
    for (const auto& number : numbers) {
        std::string name;
        if (nameOf(i++, name) && number.first) {
            entry.numbers[name] = number.second;
        }
    }
    for (const auto& value : values) {
        std::string name;
        if (nameOf(i++, name) && value.first) {
            entry.strings[name] = value.second;
        }
    }
    return true;
}

}  // namespace

// Reads the sections in the order they lie in the file: six header values, names, flags, numbers,
// string offsets, string table, then the extended section if there is one. The work goes into a
// local entry that is moved to out at the end, so after a failure out is empty, never half filled.
bool parseCompiledEntry(const std::string& bytes, CompiledEntry& out) {
    out = CompiledEntry();
    if (bytes.size() > kMostEntryBytes) {
        return false;
    }
    Reader in(bytes);
    const int magic = in.u16();
    if (magic != kLegacyMagic && magic != kExtendedNumberMagic) {
        return false;
    }
    const bool wide = magic == kExtendedNumberMagic;
    // The five counts must be read in this order, as nothing in the header labels them. namesSize
    // and tableSize are in bytes, the other three in items.
    const int namesSize = in.count();
    const int flagCount = in.count();
    const int numberCount = in.count();
    const int stringCount = in.count();
    const int tableSize = in.count();
    if (!in.ok()) {
        return false;
    }
    CompiledEntry entry;
    std::string names = in.take(std::size_t(namesSize));
    // The names field ends with a NUL that belongs to its size; cutting there keeps it out of the
    // last name.
    names = names.substr(0, names.find('\0'));
    // The <= lets the loop run once more after a final bar, and once for an empty field, giving an
    // empty name in both cases. "a|b" gives "a" and "b".
    for (std::size_t start = 0; start <= names.size();) {
        std::size_t bar = names.find('|', start);
        if (bar == std::string::npos) {
            bar = names.size();
        }
        entry.names.push_back(names.substr(start, bar - start));
        start = bar + 1;
    }
    for (int i = 0; i < flagCount; ++i) {
        const signed char value = in.s8();
        if (const char* name = standardName(kBooleanNames, i)) {
            // Only positive bytes set a flag. Absent and cancelled flags are negative or zero and
            // get no key, so the presence of a key is all that entryFromDatabase has to look at.
            if (value > 0) {
                entry.flags[name] = true;
            }
        }
    }
    // Numbers start on an even offset. The header takes 12 bytes, so names and flags of 49 bytes
    // together end at 61, and one padding byte is skipped to reach 62.
    in.align();
    for (int i = 0; i < numberCount; ++i) {
        int value = 0;
        const bool present = readNumber(in, wide, value);
        if (const char* name = standardName(kNumberNames, i)) {
            if (present) {
                entry.numbers[name] = value;
            }
        }
    }
    // The offsets come before the table they point into, so they are held until the table has been
    // taken and ok() has been asked.
    std::vector<int> offsets;
    for (int i = 0; i < stringCount; ++i) {
        offsets.push_back(in.u16());
    }
    const std::string table = in.take(std::size_t(tableSize));
    if (!in.ok()) {
        return false;
    }
    for (int i = 0; i < stringCount; ++i) {
        std::string value;
        const char* name = standardName(kStringNames, i);
        if (name != nullptr && stringAt(table, offsets[std::size_t(i)], value)) {
            entry.strings[name] = value;
        }
    }
    // The extended capabilities, where the entry has them, follow on an even offset.
    in.align();
    // Ten bytes are the five 16-bit counts that open the section. Fewer bytes than that are
    // ignored as a leftover, but a section that starts and doesn't parse rejects the whole entry.
    if (in.left() >= 10 && !parseExtended(in, wide, entry)) {
        return false;
    }
    out = std::move(entry);
    return true;
}

// The order is the order of preference: findCompiledEntry stops at the first directory with a
// readable entry, so the user's own directories hide the system's. A directory may be listed
// twice, which only costs a second look.
std::vector<std::string> terminfoDirectories() {
    std::vector<std::string> directories;
    const char* system = "/usr/share/terminfo";
    // A program run with another's rights takes no directory from whoever started it.
    const bool trusted = getuid() == geteuid() && getgid() == getegid();
    auto variable = [trusted](const char* name) -> const char* {
        const char* value = trusted ? std::getenv(name) : nullptr;
        // A variable set to an empty string counts as unset; otherwise an empty HOME would give
        // "/.terminfo".
        return value != nullptr && *value != '\0' ? value : nullptr;
    };
    if (const char* own = variable("TERMINFO")) {
        directories.push_back(own);
    }
    if (const char* home = variable("HOME")) {
        directories.push_back(std::string(home) + "/.terminfo");
    }
    if (const char* list = variable("TERMINFO_DIRS")) {
        const std::string dirs = list;
        // An empty item stands for the system directory: "/a::/b" gives /a, /usr/share/terminfo
        // and /b. The <= makes a colon at the end count as one more empty item.
        for (std::size_t start = 0; start <= dirs.size();) {
            std::size_t colon = dirs.find(':', start);
            if (colon == std::string::npos) {
                colon = dirs.size();
            }
            const std::string dir = dirs.substr(start, colon - start);
            directories.push_back(dir.empty() ? system : dir);
            start = colon + 1;
        }
    }
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", system}) {
        directories.push_back(dir);
    }
    return directories;
}

// Returns the first entry that parses. A file that is missing, too large or broken doesn't end the
// search; the next place is tried. On false, path is untouched.
bool findCompiledEntry(const std::string& type, CompiledEntry& entry, std::string* path) {
    // The type becomes a file name below, so a slash or a dot name, which would lead to another
    // directory, is refused. The empty check also has to come before type[0] is used as the
    // subdirectory.
    if (type.empty() || type == "." || type == ".." || type.find('/') != std::string::npos ||
        type.size() > 512) {
        return false;
    }
    char hex[3];
    // Entries are filed under their first character or its hex code: xterm is looked for as
    // x/xterm and then 78/xterm. The cast matters for bytes from 0x80 on, which as a negative char
    // would print as ffffff.. and be cut to "ff".
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(type[0]));
    for (const std::string& dir : terminfoDirectories()) {
        for (const std::string& sub : {std::string(1, type[0]), std::string(hex)}) {
            const std::string file = dir + "/" + sub + "/" + type;
            struct stat st;
            // Asking for a regular file before opening keeps the read off directories, devices and
            // pipes, where opening could block. The size is checked here to avoid reading a huge
            // file; parseCompiledEntry checks the bytes really read.
            if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                std::size_t(st.st_size) > kMostEntryBytes) {
                continue;
            }
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            if (parseCompiledEntry(bytes, entry)) {
                if (path != nullptr) {
                    *path = file;
                }
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Formatting, as tparm does it: a stack machine over the string's % codes.

namespace {

constexpr int kStackSize = 20;
constexpr int kParameters = 9;

// Holds the state of one formatting: parameters, stack, the variables %Pa to %Pz and the output.
// Nothing is cleared between runs, so each string needs a Formatter of its own, as
// formatParameters makes one.
class Formatter {
public:
    explicit Formatter(const std::vector<int>& parameters) {
        // Parameters beyond the ninth are ignored, and those not given stay 0.
        for (std::size_t i = 0; i < parameters.size() && i < kParameters; ++i) {
            m_params[i] = parameters[i];
        }
    }

    std::string run(const std::string& format);

private:
    void push(int value) {
        // A push on a full stack is dropped and a pop from an empty one gives 0, so an ill-formed
        // string yields odd output but can't index outside m_stack.
        if (m_depth < kStackSize) {
            m_stack[m_depth++] = value;
        }
    }
    int pop() { return m_depth > 0 ? m_stack[--m_depth] : 0; }
    // A NUL goes out as 0200, as a terminal takes it for one.
    void character(int value) { m_out += static_cast<char>(value == 0 ? 0200 : value); }

    // The flags, width and precision after a %, up to the conversion: as a printf format,
    // and the width printed at most.
    std::size_t conversion(const std::string& format, std::size_t at, std::string& spec);
    // Past %e or %; of the same level (which: 'e' stops at either, ';' only at %;).
    std::size_t skip(const std::string& format, std::size_t at, bool elseToo) const;

    int m_params[kParameters] = {};
    int m_stack[kStackSize] = {};
    int m_depth = 0;
    int m_dynamic[26] = {};
    std::string m_out;
};

// The static variables (%PA..%PZ) keep their values from one string to the next, as the
// library's do.
int g_static[26] = {};

// Arithmetic as the terminal's numbers wrap, without undefined overflow.
int wrap(long long value) {
    // Converting to unsigned first makes the cut to 32 bits well defined: 2147483647 + 1 arrives
    // as a long long and leaves as -2147483648.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(value)));
}

std::size_t Formatter::conversion(const std::string& format, std::size_t at, std::string& spec) {
    spec = "%";
    // A bare minus is the subtraction code, so it is a flag only after a colon: "%:-4d" gives the
    // spec "%-4" and stops at d, while "%-" gives "%" and stops at the minus.
    bool allowMinus = false;
    bool dot = false;
    bool error = false;
    int value = 0;
    while (at < format.size()) {
        const char c = format[at];
        if (c == 'c' || c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 's') {
            break;
        } else if (c == '.') {
            spec += c;
            ++at;
            error = error || dot;
            dot = true;
            // Starts counting again for the precision, so that width and precision are held to the
            // limit separately.
            value = 0;
        } else if (c == '#' || c == ' ') {
            spec += c;
            ++at;
        } else if (c == ':') {
            ++at;
            allowMinus = true;
        } else if (c == '-' && allowMinus) {
            spec += c;
            ++at;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            value = value * 10 + (c - '0');
            error = error || value > 10000;
            spec += c;
            ++at;
        } else {
            break;
        }
    }
    if (error) {
        // A second dot or an oversized number throws the whole spec away, not just the bad part:
        // "%5.3.2d" is then printed as "%d". The position returned is still that of the conversion
        // letter.
        spec = "%";
    }
    return at;
}

// Returns the position of the e or ; itself, as the loop in run() steps over the code character
// afterwards, or the string's size when there is no match. Each nested %? raises the level, so the
// %e and %; of an inner conditional are passed over.
std::size_t Formatter::skip(const std::string& format, std::size_t at, bool elseToo) const {
    int level = 0;
    while (at < format.size()) {
        if (format[at] == '%') {
            ++at;
            if (at >= format.size()) {
                break;
            }
            if (format[at] == '?') {
                ++level;
            } else if (format[at] == ';') {
                if (level == 0) {
                    return at;
                }
                --level;
            } else if (format[at] == 'e' && level == 0 && elseToo) {
                return at;
            }
        }
        if (at < format.size()) {
            ++at;
        }
    }
    return at;
}

// For "ESC[%i%p1%d;%p2%dH" with 4 and 9, %i makes the parameters 5 and 10, each %p pushes one and
// each %d pops and prints it: "ESC[5;10H". At the top of the loop, at stands on plain text or on a
// %; after a code it stands on the code's last character until the final step.
std::string Formatter::run(const std::string& format) {
    // A string that names no parameter (written for termcap) takes them from the stack,
    // the first on top.
    if (format.find("%p") == std::string::npos) {
        int used = 0;
        for (std::size_t i = 0; i + 1 < format.size(); ++i) {
            if (format[i] == '%') {
                // Stepping over the character after the % keeps "%%d" from being counted as a
                // conversion.
                const char c = format[++i];
                if (c == 'd' || c == 'c' || c == 'o' || c == 'x' || c == 'X' || c == 's') {
                    ++used;
                }
            }
        }
        // Pushed in reverse so that the first parameter is popped first: "%d;%d" with 3 and 7
        // prints "3;7".
        for (int i = std::min(used, kParameters) - 1; i >= 0; --i) {
            push(m_params[i]);
        }
    }
    bool incremented = false;
    std::size_t at = 0;
    while (at < format.size()) {
        if (format[at] != '%') {
            m_out += format[at++];
            continue;
        }
        std::string spec;
        // Called for every code, not just the printing ones: for one like %p or %{ it stops at
        // once, leaving at on the code and the spec at a plain "%".
        at = conversion(format, at + 1, spec);
        if (at >= format.size()) {
            break;
        }
        const char code = format[at];
        switch (code) {
            case '%':
                m_out += '%';
                break;
            case 'd':
            case 'o':
            case 'x':
            case 'X': {
                char text[64];
                const std::string printf = spec + code;
                // The spec holds nothing but flags, digits and dots, and one letter is added, so
                // the format takes exactly the one int passed. Output beyond 63 characters is cut
                // to fit text.
                std::snprintf(text, sizeof text, printf.c_str(), pop());
                m_out += text;
                break;
            }
            case 's': {
                // A number has no text: what a string parameter would print, an empty one.
                pop();
                char text[64];
                const std::string printf = spec + 's';
                std::snprintf(text, sizeof text, printf.c_str(), "");
                m_out += text;
                break;
            }
            case 'c':
                character(pop());
                break;
            case 'l':
                // The length of a string parameter. Parameters are numbers here and print as empty
                // text, so the length is 0, but the value must still come off the stack.
                pop();
                push(0);
                break;
            case 'p':
                if (++at < format.size()) {
                    // '1' to '9' map to 0 to 8. Any other character, such as '0' giving -1, is
                    // consumed without a push.
                    const int i = format[at] - '1';
                    if (i >= 0 && i < kParameters) {
                        push(m_params[i]);
                    }
                }
                break;
            case 'P':
            case 'g':
                if (++at < format.size()) {
                    const char name = format[at];
                    int* variable = nullptr;
                    if (name >= 'A' && name <= 'Z') {
                        variable = &g_static[name - 'A'];
                    } else if (name >= 'a' && name <= 'z') {
                        variable = &m_dynamic[name - 'a'];
                    }
                    if (variable != nullptr) {
                        if (code == 'P') {
                            *variable = pop();
                        } else {
                            push(*variable);
                        }
                    }
                }
                break;
            case '\'':
                if (++at < format.size()) {
                    // For %'x' this pushes the code of x and moves to the closing quote, which the
                    // step at the end of the loop passes. The cast keeps characters from 0x80 on
                    // positive.
                    push(static_cast<unsigned char>(format[at]));
                    ++at;
                }
                break;
            case '{': {
                int number = 0;
                ++at;
                // Stops on the closing brace, which the loop's final step passes. Wrapping at each
                // digit keeps a long constant from overflowing.
                while (at < format.size() && std::isdigit(static_cast<unsigned char>(format[at]))) {
                    number = wrap(static_cast<long long>(number) * 10 + (format[at] - '0'));
                    ++at;
                }
                push(number);
                break;
            }
            case '+':
                push(wrap(static_cast<long long>(pop()) + pop()));
                break;
            case '-': {
                // The right operand is on top, so it has to be popped first and into a variable:
                // "%p1%{8}%-" with 12 pops 8, then 12, and pushes 4. The same holds for division
                // and the comparisons. The sums and bit operations give the same result in either
                // order.
                const int y = pop();
                push(wrap(static_cast<long long>(pop()) - y));
                break;
            }
            case '*':
                push(wrap(static_cast<long long>(pop()) * pop()));
                break;
            case '/':
            case 'm': {
                const int y = pop();
                const int x = pop();
                // Division by zero gives 0 instead of stopping the program. A divisor of -1 goes
                // its own way because the smallest int divided by -1 doesn't fit an int, and the
                // remainder of that is as undefined as the quotient.
                if (y == 0) {
                    push(0);
                } else if (y == -1) {
                    push(code == '/' ? wrap(-static_cast<long long>(x)) : 0);
                } else {
                    push(code == '/' ? x / y : x % y);
                }
                break;
            }
            case 'A': {
                // Both operands are popped before they are tested. A pop inside the && would be
                // skipped when the first operand decides, leaving a value on the stack.
                const int y = pop();
                const int x = pop();
                push(x && y);
                break;
            }
            case 'O': {
                const int y = pop();
                const int x = pop();
                push(x || y);
                break;
            }
            case '&':
                push(pop() & pop());
                break;
            case '|':
                push(pop() | pop());
                break;
            case '^':
                push(pop() ^ pop());
                break;
            case '=': {
                const int y = pop();
                push(pop() == y);
                break;
            }
            case '<': {
                const int y = pop();
                push(pop() < y);
                break;
            }
            case '>': {
                const int y = pop();
                push(pop() > y);
                break;
            }
            case '!':
                push(!pop());
                break;
            case '~':
                push(~pop());
                break;
            case 'i':
                // The first two parameters count from 1, once a string.
                if (!incremented) {
                    incremented = true;
                    m_params[0] = wrap(static_cast<long long>(m_params[0]) + 1);
                    m_params[1] = wrap(static_cast<long long>(m_params[1]) + 1);
                }
                break;
            case 't':
                // Take "%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;". With 3 the test holds and "33" is
                // printed up to %e. With 12 it fails, the skip lands on %e, and what follows
                // prints 9 and 12 - 8, "94".
                if (!pop()) {
                    at = skip(format, at + 1, true);
                }
                break;
            case 'e':
                // %e is reached here only by running through the branch before it, since a failed
                // %t jumps past it. So the rest, further %e parts included, is skipped up to the
                // matching %;.
                at = skip(format, at + 1, false);
                break;
            default:
                // %? and %; mark places only; an unknown code does nothing.
                break;
        }
        // Several codes and skip() can reach the end of the string by themselves; without this
        // check at would move past the size.
        if (at >= format.size()) {
            break;
        }
        ++at;
    }
    return m_out;
}

}  // namespace

std::string formatParameters(const std::string& format, const std::vector<int>& parameters) {
    // The library's result is a C string: a character that came out as a NUL (256 by %c,
    // say) ends it.
    std::string out = Formatter(parameters).run(format);
    return out.substr(0, out.find('\0'));
}

TerminfoEntry entryFromDatabase(const std::string& type, const CompiledEntry& compiled,
                                TerminfoFormat format) {
    // The three functions share one copy of the parsed entry, which lives as long as any of them
    // or their copies does. The caller's compiled may go at once.
    auto shared = std::make_shared<const CompiledEntry>(compiled);
    TerminfoEntry entry;
    entry.type = type;
    entry.string = [shared](const char* name) {
        auto found = shared->strings.find(name);
        // A capability that is missing and one that is present but empty look the same from here
        // on.
        return found == shared->strings.end() ? std::string() : found->second;
    };
    entry.number = [shared](const char* name) {
        auto found = shared->numbers.find(name);
        // -1 can't be mistaken for a value, because the parsers store no negative numbers.
        return found == shared->numbers.end() ? -1 : found->second;
    };
    entry.flag = [shared](const char* name) { return shared->flags.count(name) > 0; };
    if (format) {
        entry.format = std::move(format);
    } else {
        entry.format = [](const std::string& string, int first, int second) {
            return formatParameters(string, {first, second});
        };
    }
    return entry;
}

namespace {
// Copies the pointers only; the names are string literals and last as long as the program.
template <std::size_t N>
std::vector<const char*> listOf(const char* const (&names)[N]) {
    return std::vector<const char*>(names, names + N);
}
}  // namespace

const std::vector<const char*>& standardFlagNames() {
    // Built on the first call and kept, so callers may hold on to the reference. The index of a
    // name is its place in a compiled entry's flag section.
    static const std::vector<const char*> names = listOf(kBooleanNames);
    return names;
}

const std::vector<const char*>& standardNumberNames() {
    static const std::vector<const char*> names = listOf(kNumberNames);
    return names;
}

const std::vector<const char*>& standardStringNames() {
    static const std::vector<const char*> names = listOf(kStringNames);
    return names;
}

}  // namespace platform
