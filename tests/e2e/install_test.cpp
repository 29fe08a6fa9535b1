// Installing the game the way a player does: `make install` into a staging root (DESTDIR),
// the game, its manual page, and its desktop entry, icon and AppStream metainfo with their
// modes, the installed game found by `man` and started from the PATH in a terminal, and
// `make uninstall` taking away exactly what the install put there. The desktop entry and
// the metainfo pass their own validators (desktop-file-validate, appstreamcli).
//
// Every test configures and builds a build directory of its own: an install writes its
// record (install_manifest.txt and install_record.cmake) into the build directory, and the
// developer's own build must keep the record of a real `make install`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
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

// The source tree the tests were built from, as CMake noted it in the build's cache.
fs::path sourceDir() {
    std::ifstream cache(fs::path(BLOCKFALL_BUILD_DIR) / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::string line;
    while (std::getline(cache, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            return line.substr(key.size());
        }
    }
    throw std::runtime_error("no CMAKE_HOME_DIRECTORY in " BLOCKFALL_BUILD_DIR "/CMakeCache.txt");
}

// A scratch directory with the test's own build directory and the staging root.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_work = e2e::makeScratchDirectory("install");
        ASSERT_FALSE(m_work.empty());
        m_root = m_work / "root";
        m_source = sourceDir();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_work, ignored);
    }

    // `make <target>` in the source tree on this test's build directory, as a player types
    // it, under a strict umask (which must not make anything installed private). The
    // test's own make, if ctest runs under one, passes nothing down.
    CommandResult make(const std::string& target, const std::string& arguments = "") {
        return runShell("umask 077 && cd " + shellQuote(m_source.string()) + " && " +
                        e2e::kOutsideTheTestsMake + " make " + target +
                        " BUILD=" + shellQuote(build().string()) +
                        " CMAKE_ARGS=-DBLOCKFALL_TESTS=OFF " + arguments);
    }
    CommandResult install(const std::string& prefix = "") {
        std::string arguments = "DESTDIR=" + shellQuote(m_root.string());
        if (!prefix.empty()) {
            arguments += " PREFIX=" + shellQuote(prefix);
        }
        return make("install", arguments);
    }
    // Needs no DESTDIR or PREFIX: the build directory remembers where the install went.
    CommandResult uninstall() { return make("uninstall"); }

    fs::path build() const { return m_work / "build"; }

    fs::path m_work;
    fs::path m_root;
    fs::path m_source;
};

}  // namespace

TEST_F(InstallTest, PutsTheGameAndItsPageInPlaceAndUninstallLeavesNothingBehind) {
    CommandResult installed = install();
    ASSERT_EQ(installed.status, 0) << installed.output;

    // Under the default prefix the game in bin/, the page in share/man/man6/, the desktop
    // entry, the icon and the metainfo where the desktop and the software centres look, and
    // nothing else; the directories the install had to create are open to everyone.
    const std::vector<std::string> expected = {
        "d0755 usr",
        "d0755 usr/local",
        "d0755 usr/local/bin",
        "f0755 usr/local/bin/blockfall",
        "d0755 usr/local/share",
        "d0755 usr/local/share/applications",
        "f0644 usr/local/share/applications/" BLOCKFALL_APP_ID ".desktop",
        "d0755 usr/local/share/icons",
        "d0755 usr/local/share/icons/hicolor",
        "d0755 usr/local/share/icons/hicolor/scalable",
        "d0755 usr/local/share/icons/hicolor/scalable/apps",
        "f0644 usr/local/share/icons/hicolor/scalable/apps/blockfall.svg",
        "d0755 usr/local/share/man",
        "d0755 usr/local/share/man/man6",
        "f0644 usr/local/share/man/man6/blockfall.6",
        "d0755 usr/local/share/metainfo",
        "f0644 usr/local/share/metainfo/" BLOCKFALL_APP_ID ".metainfo.xml",
    };
    EXPECT_EQ(fileTree(m_root), expected) << listing(fileTree(m_root));
    const fs::path bin = m_root / "usr/local/bin/blockfall";
    const fs::path page = m_root / "usr/local/share/man/man6/blockfall.6";
    EXPECT_EQ(readFile(bin), readFile(build() / "blockfall"))
        << "the installed game is not the one built";
    // The page is doc/blockfall.6 with the version in its title line's source field.
    std::string source = readFile(m_source / "doc/blockfall.6");
    const std::string title = ".TH BLOCKFALL 6 ";
    ASSERT_EQ(source.compare(0, title.size(), title), 0) << source.substr(0, 80);
    const std::size_t field = source.find(" blockfall ", title.size());
    ASSERT_NE(field, std::string::npos) << source.substr(0, 80);
    source.replace(field, 11, " \"blockfall " BLOCKFALL_VERSION "\" ");
    EXPECT_EQ(readFile(page), source);
    // The desktop entry and the icon as they are in packaging/desktop/, the metainfo as the
    // build makes it.
    const fs::path share = m_root / "usr/local/share";
    EXPECT_EQ(readFile(share / "applications/" BLOCKFALL_APP_ID ".desktop"),
              readFile(m_source / "packaging/desktop/blockfall.desktop"));
    EXPECT_EQ(readFile(share / "icons/hicolor/scalable/apps/blockfall.svg"),
              readFile(m_source / "packaging/desktop/blockfall.svg"));
    EXPECT_EQ(readFile(share / "metainfo/" BLOCKFALL_APP_ID ".metainfo.xml"),
              readFile(build() / "desktop/" BLOCKFALL_APP_ID ".metainfo.xml"));

    // `man blockfall` finds the page where the install put it.
    if (haveCommand("man")) {
        CommandResult found = runShell(
            "man -M " + shellQuote((m_root / "usr/local/share/man").string()) + " -w blockfall");
        EXPECT_EQ(found.status, 0) << found.output;
        EXPECT_EQ(found.output, page.string() + "\n");
    }

    // The installed game, found on the PATH, starts in a terminal and stops at q.
    {
        e2e::TmuxSession game(e2e::installedGame(bin.parent_path()));
        ASSERT_TRUE(game.waitFor(layout::kHeading));
        ASSERT_TRUE(game.waitFor(layout::kReadyText));
        game.sendKey("q");
        ASSERT_TRUE(game.waitForExit());
        EXPECT_EQ(game.exitCode(), 0);
        EXPECT_TRUE(game.capture().contains(layout::kGameOver)) << game.lastScreen().dump();
        EXPECT_TRUE(game.handedBack());
    }

    // Installing again over it changes nothing, and one uninstall still takes it all away.
    installed = install();
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_EQ(fileTree(m_root), expected) << listing(fileTree(m_root));

    CommandResult removed = uninstall();
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(fileTree(m_root), std::vector<std::string>{}) << listing(fileTree(m_root));
    EXPECT_TRUE(fs::is_directory(m_root)) << "the staging root itself was there before";

    // Nothing is left to uninstall, and saying so is no failure.
    removed = uninstall();
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_NE(removed.output.find("Nothing to uninstall"), std::string::npos) << removed.output;
}

// What the desktop's menu and the software centres read, as their own validators see it:
// the desktop entry of packaging/desktop/ and the metainfo the build makes.
TEST(DesktopFiles, PassTheirValidators) {
    for (const char* tool : {"desktop-file-validate", "appstreamcli"}) {
        if (!haveCommand(tool)) {
            GTEST_SKIP() << tool << " is not installed (Debian: make test installs "
                         << "desktop-file-utils and appstream)";
        }
    }
    const fs::path desktop = fs::path(BLOCKFALL_SOURCE_DIR) / "packaging/desktop/blockfall.desktop";
    CommandResult entry = runShell("desktop-file-validate " + shellQuote(desktop.string()));
    EXPECT_EQ(entry.status, 0) << entry.output;
    EXPECT_EQ(entry.output, "");
    // Offline, with its pedantic remarks too: no error or warning; its infos and pedantic
    // remarks are shown, not failed on (AppStream before 1.0 does not know the developer's
    // element that 1.0 asks for, and says so as an info).
    const fs::path metainfo =
        fs::path(BLOCKFALL_BUILD_DIR) / "desktop/" BLOCKFALL_APP_ID ".metainfo.xml";
    CommandResult checked = runShell("appstreamcli validate --pedantic --no-net --no-color " +
                                     shellQuote(metainfo.string()));
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_NE(checked.output.find("Validation was successful"), std::string::npos)
        << checked.output;
    const e2e::LintRemarks remarks = e2e::lintRemarks(checked.output);
    EXPECT_EQ(remarks.failing, "") << checked.output;
    if (!remarks.reported.empty()) {
        std::cout << "appstreamcli (not failed on):\n" << remarks.reported;
        ::testing::Test::RecordProperty("appstreamcli", remarks.reported);
    }
    // It names the desktop entry the install puts in place, and the version as the game's.
    const std::string text = readFile(metainfo);
    EXPECT_NE(
        text.find("<launchable type=\"desktop-id\">" BLOCKFALL_APP_ID ".desktop</launchable>"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("<release version=\"" BLOCKFALL_VERSION "\""), std::string::npos) << text;
}

TEST_F(InstallTest, HonoursThePrefixAndLeavesWhatWasThereBefore) {
    // A prefix whose directories partly exist already: an empty bin/ and a man6/ with
    // another game's page in it, each with a mode of its own.
    fs::create_directories(m_root / "opt/games/bin");
    fs::create_directories(m_root / "opt/games/share/man/man6");
    std::ofstream(m_root / "opt/games/share/man/man6/other.6") << ".TH OTHER 6\n";
    fs::permissions(m_root / "opt/games/bin", fs::perms(0750));
    const std::vector<std::string> before = fileTree(m_root);

    CommandResult installed = install("/opt/games");
    ASSERT_EQ(installed.status, 0) << installed.output;
    struct stat st;
    ASSERT_EQ(::stat((m_root / "opt/games/bin/blockfall").c_str(), &st), 0)
        << listing(fileTree(m_root));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((m_root / "opt/games/share/man/man6/blockfall.6").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(fs::exists(m_root / "usr")) << "installed under the default prefix as well";

    CommandResult removed = uninstall();
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(fileTree(m_root), before) << "before:\n"
                                        << listing(before) << "after:\n"
                                        << listing(fileTree(m_root));
}
