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

// The whole file, as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Everything below `root`, one line per entry: its type (d, f or l), its permission bits in
// octal and its path relative to `root`, sorted by path: "f0755 usr/games/blockfall".
std::vector<std::string> fileTree(const std::filesystem::path& root);

// A tree's entries, one an indented line, for a failure message.
std::string listing(const std::vector<std::string>& entries);

}  // namespace e2e
