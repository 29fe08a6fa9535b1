// Commands run by the tests that install the game (make install, the Debian package), and
// the file trees those leave.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct CommandResult {
    int status = -1;  // the exit code; -1 when the command did not exit by itself
    std::string output;
};

// Runs a sh command line with its standard error joined to its standard output.
CommandResult runShell(const std::string& command);

// Whether `name` is a command sh can run.
bool haveCommand(const std::string& name);

// What a command line for make or cmake starts with, so that the make that may run the
// tests passes nothing down to it (its flags, its level, a DESTDIR).
inline constexpr char kOutsideTheTestsMake[] = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DESTDIR";

// A new directory of the test's own, /tmp/blockfall-<what>-XXXXXX, with an empty "root"
// directory in it; empty when it could not be made.
std::filesystem::path makeScratchDirectory(const std::string& what);

// The command line for a terminal session that starts the game installed in `directory`,
// found on the PATH as a player's shell finds it.
std::vector<std::string> installedGame(const std::filesystem::path& directory);

// The whole file, as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Everything below `root`, one line per entry: its type (d, f or l), its permission bits in
// octal and its path relative to `root`, sorted by path: "f0755 usr/games/blockfall".
std::vector<std::string> fileTree(const std::filesystem::path& root);

// A tree's entries, one an indented line, for a failure message.
std::string listing(const std::vector<std::string>& entries);

// What a linter said (lintian, appstreamcli: lines such as "W: blockfall source: TAG ..."
// or "I: org.example.blockfall:8: TAG ..."), by what it means for a check: errors and
// warnings fail it; infos, pedantic and experimental remarks and notes are reported, so a
// newer tool's new remark does not fail a sound package. A warning whose tag is in
// `olderTool` says only that the tool is older than what it checks (lintian's
// newer-standards-version): reported too.
struct LintRemarks {
    std::string failing;   // one remark a line
    std::string reported;  // one remark a line
};
LintRemarks lintRemarks(const std::string& output, const std::vector<std::string>& olderTool = {});

}  // namespace e2e
