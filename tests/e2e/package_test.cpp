// The Debian packages, as debhelper makes them from debian/. The binary package is made as
// `make package` makes it (dpkg-buildpackage -b on a copy of the tree, the package moved
// into the build directory these tests were built in: build/blockfall_<version>_<arch>.deb),
// then looked at the way dpkg and a player do: its files with their owners and modes, its
// control fields, its checksums, the game stripped, without a run-time search path and
// naming its sources in its assertions as the game does, the manual page, the copyright
// file, and the desktop entry, icon and metainfo as the build has them; lintian finds no
// error or warning in it (its infos, pedantic and experimental tags are shown). Then it is
// unpacked into
// a temporary root (dpkg-deb -x: nothing goes into the machine's own system), the page is
// found there with man and the installed game is played to its end. The source package is
// made as `make source-package` makes it (dpkg-buildpackage -S), and must hold the tree's
// files and nothing of its builds, and be lintian-clean as well.
//
// Without Debian's dpkg-dev or lintian no package can be made or checked: the tests then
// skip, and say what to install (make test installs them, and what debian/control's
// Build-Depends names).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "game_layout.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

using e2e::CommandResult;
using e2e::fileTree;
using e2e::haveCommand;
using e2e::listing;
using e2e::readFile;
using e2e::runShell;
using e2e::shellQuote;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// The control file's fields, by name; a continued field keeps its lines joined by "\n".
std::map<std::string, std::string> controlFields(const std::string& control) {
    std::map<std::string, std::string> fields;
    std::string name;
    for (const std::string& line : lines(control)) {
        if (!line.empty() && line[0] == ' ' && !name.empty()) {
            fields[name] += "\n" + line;
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            name = line.substr(0, colon);
            fields[name] = trimmed(line.substr(colon + 1 + (line[colon + 1] == ' ')));
        }
    }
    return fields;
}

// The package names in a Depends field, each with whether a version is required.
std::map<std::string, bool> dependedOn(const std::string& depends) {
    std::map<std::string, bool> names;
    std::istringstream in(depends);
    std::string item;
    while (std::getline(in, item, ',')) {
        item.erase(0, item.find_first_not_of(' '));
        const std::string name = item.substr(0, item.find_first_of(" ("));
        names[name] = item.find("(>=") != std::string::npos;
    }
    return names;
}

// The Debian package that holds a shared library the game is linked with, as the dynamic
// linker resolves it on this machine (ldd), asked of dpkg's own records.
std::string packageOfLibrary(const std::string& binary, const std::string& soname) {
    CommandResult resolved =
        runShell("ldd " + shellQuote(binary) + " | awk '$1 == \"" + soname + "\" { print $3 }'");
    const std::string path = trimmed(resolved.output);
    if (path.empty()) {
        return "";
    }
    // Under the merged /usr a library is recorded under /lib or /usr/lib: ask for both.
    std::error_code error;
    std::vector<std::string> candidates = {path, fs::canonical(path, error).string()};
    for (std::string candidate : std::vector<std::string>(candidates)) {
        if (candidate.rfind("/usr/", 0) == 0) {
            candidates.push_back(candidate.substr(4));
        } else {
            candidates.push_back("/usr" + candidate);
        }
    }
    for (const std::string& candidate : candidates) {
        CommandResult owner = runShell("dpkg-query -S " + shellQuote(candidate));
        if (owner.status == 0) {
            return owner.output.substr(0, owner.output.find(':'));
        }
    }
    return "";
}

class DebianPackage : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"dpkg-buildpackage", "dpkg-deb", "lintian"}) {
            if (!haveCommand(tool)) {
                GTEST_SKIP() << tool << " is not installed: no Debian package can be made and "
                             << "checked here (Debian: make test installs dpkg-dev and lintian)";
            }
        }
        m_work = e2e::makeScratchDirectory("package");
        ASSERT_FALSE(m_work.empty());
        m_root = m_work / "root";
    }
    void TearDown() override {
        if (!m_work.empty()) {
            std::error_code ignored;
            fs::remove_all(m_work, ignored);
        }
    }

    // `make TARGET BUILD=build` in the source tree, as a packager types it, under a strict
    // umask (which must not make anything in the packages private). The make that may run
    // these tests passes nothing down.
    static CommandResult make(const std::string& target, const fs::path& build) {
        return runShell("umask 077 && cd " + shellQuote(BLOCKFALL_SOURCE_DIR) + " && " +
                        e2e::kOutsideTheTestsMake + " make " + target +
                        " JOBS=4 BUILD=" + shellQuote(build.string()));
    }

    fs::path m_work;
    fs::path m_root;
};

// Debian's own checks on a package, with the lintian of the machine's release: no error
// and no warning (none but those overridden in debian/ with a reason). Its infos, pedantic
// and experimental tags are shown, not failed on: a newer lintian's new remark does not fail
// a sound package. So is its word that the package follows a newer Debian Policy than it
// knows (newer-standards-version, on a release older than the policy named in
// debian/control).
void expectLintianClean(const fs::path& package) {
    CommandResult linted = runShell("lintian -I -E --pedantic " + shellQuote(package.string()));
    const e2e::LintRemarks remarks = e2e::lintRemarks(linted.output, {"newer-standards-version"});
    EXPECT_EQ(remarks.failing, "") << linted.output;
    // An error without a line to say so (lintian itself failing) fails too.
    EXPECT_TRUE(linted.status == 0 || !remarks.failing.empty()) << linted.output;
    if (!remarks.reported.empty()) {
        std::cout << "lintian on " << package.filename().string() << " (not failed on):\n"
                  << remarks.reported;
        ::testing::Test::RecordProperty("lintian", remarks.reported);
    }
}

}  // namespace

TEST_F(DebianPackage, IsMadeAsMakePackageMakesItAndInstallsAGameThatPlays) {
    const fs::path build = BLOCKFALL_BUILD_DIR;
    CommandResult made = make("package", build);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string arch = trimmed(runShell("dpkg --print-architecture").output);
    ASSERT_FALSE(arch.empty());
    const fs::path deb = build / ("blockfall_" BLOCKFALL_VERSION "_" + arch + ".deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << deb << " was not made:\n" << made.output;
    const std::string debArg = shellQuote(deb.string());

    // Its files as dpkg will put them in place: owned by root, with the usual modes.
    CommandResult contents = runShell("dpkg-deb --contents " + debArg);
    ASSERT_EQ(contents.status, 0) << contents.output;
    std::vector<std::string> entries;
    for (const std::string& line : lines(contents.output)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        entries.push_back(mode + " " + owner + " " + path);
    }
    const std::vector<std::string> expected = {
        "drwxr-xr-x root/root ./",
        "drwxr-xr-x root/root ./usr/",
        "drwxr-xr-x root/root ./usr/games/",
        "-rwxr-xr-x root/root ./usr/games/blockfall",
        "drwxr-xr-x root/root ./usr/share/",
        "drwxr-xr-x root/root ./usr/share/applications/",
        "-rw-r--r-- root/root ./usr/share/applications/" BLOCKFALL_APP_ID ".desktop",
        "drwxr-xr-x root/root ./usr/share/doc/",
        "drwxr-xr-x root/root ./usr/share/doc/blockfall/",
        "-rw-r--r-- root/root ./usr/share/doc/blockfall/changelog.gz",
        "-rw-r--r-- root/root ./usr/share/doc/blockfall/copyright",
        "drwxr-xr-x root/root ./usr/share/icons/",
        "drwxr-xr-x root/root ./usr/share/icons/hicolor/",
        "drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/",
        "drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/apps/",
        "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/blockfall.svg",
        "drwxr-xr-x root/root ./usr/share/man/",
        "drwxr-xr-x root/root ./usr/share/man/man6/",
        "-rw-r--r-- root/root ./usr/share/man/man6/blockfall.6.gz",
        "drwxr-xr-x root/root ./usr/share/metainfo/",
        "-rw-r--r-- root/root ./usr/share/metainfo/" BLOCKFALL_APP_ID ".metainfo.xml",
    };
    EXPECT_EQ(entries, expected) << contents.output;

    // Unpacked into a root of the test's own, the same tree with the same modes.
    CommandResult unpacked =
        runShell("umask 077 && dpkg-deb -x " + debArg + " " + shellQuote(m_root.string()));
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    const std::vector<std::string> tree = {
        "d0755 usr",
        "d0755 usr/games",
        "f0755 usr/games/blockfall",
        "d0755 usr/share",
        "d0755 usr/share/applications",
        "f0644 usr/share/applications/" BLOCKFALL_APP_ID ".desktop",
        "d0755 usr/share/doc",
        "d0755 usr/share/doc/blockfall",
        "f0644 usr/share/doc/blockfall/changelog.gz",
        "f0644 usr/share/doc/blockfall/copyright",
        "d0755 usr/share/icons",
        "d0755 usr/share/icons/hicolor",
        "d0755 usr/share/icons/hicolor/scalable",
        "d0755 usr/share/icons/hicolor/scalable/apps",
        "f0644 usr/share/icons/hicolor/scalable/apps/blockfall.svg",
        "d0755 usr/share/man",
        "d0755 usr/share/man/man6",
        "f0644 usr/share/man/man6/blockfall.6.gz",
        "d0755 usr/share/metainfo",
        "f0644 usr/share/metainfo/" BLOCKFALL_APP_ID ".metainfo.xml",
    };
    EXPECT_EQ(fileTree(m_root), tree) << listing(fileTree(m_root));
    const fs::path game = m_root / "usr/games/blockfall";

    // The control fields.
    CommandResult control = runShell("dpkg-deb --field " + debArg);
    ASSERT_EQ(control.status, 0) << control.output;
    std::map<std::string, std::string> fields = controlFields(control.output);
    EXPECT_EQ(fields["Package"], "blockfall");
    EXPECT_EQ(fields["Version"], BLOCKFALL_VERSION);
    EXPECT_EQ(fields["Architecture"], arch);
    EXPECT_EQ(fields["Section"], "games");
    EXPECT_EQ(fields["Priority"], "optional");
    EXPECT_NE(fields["Maintainer"].find('@'), std::string::npos) << fields["Maintainer"];
    const std::string& description = fields["Description"];
    EXPECT_EQ(description.substr(0, description.find('\n')),
              "falling-block puzzle game for the text console");
    EXPECT_GE(std::count(description.begin(), description.end(), '\n'), 3) << description;
    // The installed size in KiB, as dpkg counts it: at least the files' own sizes.
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
        }
    }
    EXPECT_GE(std::atol(fields["Installed-Size"].c_str()) * 1024L, static_cast<long>(bytes))
        << fields["Installed-Size"];

    // Depends names, each with a least version, exactly the packages that hold the
    // libraries the game is linked with (libc6, libstdc++6, libgcc-s1, libtinfo6 on Debian).
    CommandResult needed = runShell("objdump -p " + shellQuote(game.string()) +
                                    " | awk '$1 == \"NEEDED\" { print $2 }'");
    ASSERT_EQ(needed.status, 0) << needed.output;
    std::set<std::string> expectedDepends;
    for (const std::string& soname : lines(needed.output)) {
        const std::string owner = packageOfLibrary(game.string(), soname);
        EXPECT_FALSE(owner.empty()) << "no Debian package holds " << soname;
        expectedDepends.insert(owner);
    }
    EXPECT_TRUE(expectedDepends.count("libc6")) << needed.output;
    EXPECT_TRUE(expectedDepends.count("libstdc++6")) << needed.output;
    EXPECT_TRUE(expectedDepends.count("libtinfo6")) << "built without the terminal library:\n"
                                                    << needed.output;
    std::set<std::string> depends;
    for (const auto& [name, versioned] : dependedOn(fields["Depends"])) {
        depends.insert(name);
        EXPECT_TRUE(versioned) << name << " without a version, in: " << fields["Depends"];
    }
    EXPECT_EQ(depends, expectedDepends) << fields["Depends"];

    // The game: stripped of its symbol table, with no run-time search path of its own.
    CommandResult sections = runShell("readelf -S -d -W " + shellQuote(game.string()));
    ASSERT_EQ(sections.status, 0) << sections.output;
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << "not stripped";
    EXPECT_EQ(sections.output.find(".debug_"), std::string::npos) << "debugging information left";
    EXPECT_EQ(sections.output.find("(RPATH)"), std::string::npos) << sections.output;
    EXPECT_EQ(sections.output.find("(RUNPATH)"), std::string::npos) << sections.output;
    // Its assertions are live and name the game's sources as the game knows them
    // ("BlockAry.cpp:36: ..."), not by a path of the package's build.
    const std::string gameBytes = readFile(game);
    EXPECT_NE(gameBytes.find(std::string("\0BlockAry.cpp\0", 14)), std::string::npos)
        << "no assertion names BlockAry.cpp";

    // The checksums list every file, and they are right.
    const fs::path controlDir = m_work / "DEBIAN";
    CommandResult extracted =
        runShell("dpkg-deb --control " + debArg + " " + shellQuote(controlDir.string()));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    std::vector<std::string> summed;
    for (const std::string& line : lines(readFile(controlDir / "md5sums"))) {
        summed.push_back(line.substr(line.find("  ") + 2));
    }
    std::sort(summed.begin(), summed.end());
    EXPECT_EQ(summed, (std::vector<std::string>{
                          "usr/games/blockfall",
                          "usr/share/applications/" BLOCKFALL_APP_ID ".desktop",
                          "usr/share/doc/blockfall/changelog.gz",
                          "usr/share/doc/blockfall/copyright",
                          "usr/share/icons/hicolor/scalable/apps/blockfall.svg",
                          "usr/share/man/man6/blockfall.6.gz",
                          "usr/share/metainfo/" BLOCKFALL_APP_ID ".metainfo.xml",
                      }));
    CommandResult checked = runShell("cd " + shellQuote(m_root.string()) + " && md5sum -c " +
                                     shellQuote((controlDir / "md5sums").string()));
    EXPECT_EQ(checked.status, 0) << checked.output;

    // The manual page: the build's page, with the version, gzipped without a name or a
    // time stamp in its header.
    const fs::path page = m_root / "usr/share/man/man6/blockfall.6.gz";
    const std::string gz = readFile(page);
    ASSERT_GE(gz.size(), 10u);
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(gz[3] & 0x08, 0) << "a file name in the gzip header";
    EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "a time stamp in the gzip header";
    CommandResult text = runShell("gzip -dc " + shellQuote(page.string()));
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_EQ(text.output, readFile(build / "doc/blockfall.6"));
    const std::string title = text.output.substr(0, text.output.find('\n'));
    EXPECT_EQ(title.rfind(".TH BLOCKFALL 6 ", 0), 0u) << title;
    EXPECT_NE(title.find(" \"blockfall " BLOCKFALL_VERSION "\" "), std::string::npos) << title;
    if (haveCommand("man")) {
        const std::string manDir = shellQuote((m_root / "usr/share/man").string());
        CommandResult found = runShell("man -M " + manDir + " -w 6 blockfall");
        EXPECT_EQ(trimmed(found.output), page.string()) << found.output;
        // The page's footer, as man shows it, names the version.
        CommandResult shown = runShell("MANWIDTH=80 man -M " + manDir + " 6 blockfall | tail -n 1");
        EXPECT_NE(shown.output.find("blockfall " BLOCKFALL_VERSION), std::string::npos)
            << shown.output;
    }

    // The copyright file in Debian's machine-readable format, with the licence of LICENSE.
    const std::string copyright = readFile(m_root / "usr/share/doc/blockfall/copyright");
    EXPECT_EQ(
        copyright.rfind(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
        0u)
        << copyright;
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 The blockfall developers\n"
                             "License: Expat\n"),
              std::string::npos)
        << copyright;
    std::string licence;
    bool inNotice = false;
    for (const std::string& line : lines(readFile(fs::path(BLOCKFALL_SOURCE_DIR) / "LICENSE"))) {
        inNotice = inNotice || line.rfind("Permission is hereby granted", 0) == 0;
        if (inNotice) {
            licence += line.empty() ? " .\n" : " " + line + "\n";
        }
    }
    ASSERT_FALSE(licence.empty()) << "LICENSE has no permission notice";
    EXPECT_NE(copyright.find("\nLicense: Expat\n" + licence), std::string::npos) << copyright;

    // The changelog, in Debian's format, for this version.
    CommandResult changelog = runShell(
        "gzip -dc " + shellQuote((m_root / "usr/share/doc/blockfall/changelog.gz").string()));
    ASSERT_EQ(changelog.status, 0) << changelog.output;
    EXPECT_EQ(changelog.output.rfind("blockfall (" BLOCKFALL_VERSION ") ", 0), 0u)
        << changelog.output;

    // The desktop entry, the icon and the metainfo, as the sources and the build have them.
    const fs::path source = BLOCKFALL_SOURCE_DIR;
    EXPECT_EQ(readFile(m_root / "usr/share/applications/" BLOCKFALL_APP_ID ".desktop"),
              readFile(source / "packaging/desktop/blockfall.desktop"));
    EXPECT_EQ(readFile(m_root / "usr/share/icons/hicolor/scalable/apps/blockfall.svg"),
              readFile(source / "packaging/desktop/blockfall.svg"));
    EXPECT_EQ(readFile(m_root / "usr/share/metainfo/" BLOCKFALL_APP_ID ".metainfo.xml"),
              readFile(build / "desktop/" BLOCKFALL_APP_ID ".metainfo.xml"));

    // The installed game, found on the PATH, played in a terminal until it is lost.
    e2e::TmuxSession s(e2e::installedGame(game.parent_path()));
    ASSERT_TRUE(s.waitFor(layout::kHeading));
    ASSERT_TRUE(s.waitFor(layout::kReadyText));
    s.sendKey("g");
    ASSERT_TRUE(s.waitFor(layout::kRunningText));
    s.sendKeys({"i", "i", "i", "i", "i", "i", "i"});
    ASSERT_TRUE(s.waitFor(std::string(layout::kSpeedLabel) + "10"));
    bool over = false;
    for (int piece = 0; piece < 200 && !over; ++piece) {
        s.sendKey("2");
        over = s.waitFor(layout::kGameOver, e2e::Duration(400));
    }
    ASSERT_TRUE(over) << s.lastScreen().dump();
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitCode(), 0);
    const auto last = s.capture();
    EXPECT_EQ(last.rowText(layout::kGameOverRow), layout::kGameOver) << last.dump();
    EXPECT_TRUE(last.contains(layout::kRunningText)) << "stopped, not lost:\n" << last.dump();
    EXPECT_TRUE(s.handedBack());

    expectLintianClean(deb);
}

TEST_F(DebianPackage, SourceIsMadeAsMakeSourcePackageMakesItWithTheTreeAndNothingBuilt) {
    // In a build directory of the test's own: the binary package's test works in the
    // build's at the same time.
    const fs::path build = m_work / "build";
    CommandResult made = make("source-package", build);
    ASSERT_EQ(made.status, 0) << made.output;
    const fs::path dsc = build / ("blockfall_" BLOCKFALL_VERSION ".dsc");
    const fs::path tarball = build / ("blockfall_" BLOCKFALL_VERSION ".tar.xz");
    ASSERT_TRUE(fs::is_regular_file(dsc)) << dsc << " was not made:\n" << made.output;
    ASSERT_TRUE(fs::is_regular_file(tarball)) << tarball << " was not made:\n" << made.output;

    std::map<std::string, std::string> fields = controlFields(readFile(dsc));
    EXPECT_EQ(fields["Format"], "3.0 (native)");
    EXPECT_EQ(fields["Source"], "blockfall");
    EXPECT_EQ(fields["Version"], BLOCKFALL_VERSION);

    // The tarball: the tree's files under blockfall-<version>/, debian/rules executable,
    // and nothing of a build, of Git or of Python's caches.
    CommandResult listed = runShell("tar -tvJf " + shellQuote(tarball.string()));
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::set<std::string> files;
    const std::string top = "blockfall-" BLOCKFALL_VERSION "/";
    for (const std::string& line : lines(listed.output)) {
        std::istringstream columns(line);
        std::string mode, owner, size, date, time, path;
        columns >> mode >> owner >> size >> date >> time >> path;
        ASSERT_EQ(path.rfind(top, 0), 0u) << line;
        path.erase(0, top.size());
        if (mode[0] == '-') {
            files.insert(path);
        }
        if (path == "debian/rules") {
            EXPECT_EQ(mode, "-rwxr-xr-x") << line;
        }
        const std::string first = path.substr(0, path.find('/'));
        EXPECT_FALSE(first == "build" || first.rfind("build-", 0) == 0 || first == ".git" ||
                     path.find("__pycache__") != std::string::npos || path.find("obj-") == 0)
            << "in the source package: " << path;
    }
    // Every file Git has, where the tree is Git's, but for .gitignore, which dpkg-source
    // leaves out.
    CommandResult tracked = runShell("git -C " + shellQuote(BLOCKFALL_SOURCE_DIR) + " ls-files");
    if (tracked.status == 0) {
        for (const std::string& path : lines(tracked.output)) {
            if (path != ".gitignore" && fs::exists(fs::path(BLOCKFALL_SOURCE_DIR) / path)) {
                EXPECT_TRUE(files.count(path)) << path << " is not in the source package";
            }
        }
    }

    expectLintianClean(dsc);
}
