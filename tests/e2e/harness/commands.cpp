// Running the commands of the tests that install the game, and looking at the trees they leave.
#include "commands.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tmux_session.h"

namespace fs = std::filesystem;

namespace e2e {

CommandResult runShell(const std::string& command) {
    CommandResult result;
    // The parentheses make the redirection cover the whole line: in "a && b 2>&1" only b's errors
    // would be joined.
    std::FILE* pipe = ::popen(("(" + command + ") 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        result.output = "popen failed";
        return result;
    }
    char chunk[4096];
    std::size_t n;
    // Reading to the end of the output before pclose keeps a command with much to say from
    // blocking on a full pipe.
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.output.append(chunk, n);
    }
    int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

bool haveCommand(const std::string& name) {
    // The lookup is the shell's own, so a builtin counts as well as a program on the PATH.
    return runShell("command -v " + shellQuote(name)).status == 0;
}

fs::path makeScratchDirectory(const std::string& what) {
    std::string pattern = "/tmp/blockfall-" + what + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    const fs::path directory = pattern;
    std::error_code error;
    fs::create_directory(directory / "root", error);
    return error ? fs::path() : directory;
}

std::vector<std::string> installedGame(const fs::path& directory) {
    // "$PATH" is left for the inner sh to expand; exec then puts the game in the shell's place, so
    // its exit code or signal is what the session sees.
    return {"sh", "-c", "PATH=" + shellQuote(directory.string()) + ":\"$PATH\" exec blockfall"};
}

LintRemarks lintRemarks(const std::string& output, const std::vector<std::string>& olderTool) {
    LintRemarks remarks;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // The length is checked first, as line[1] and line[2] are read next. Lines without a
        // one-letter mark, a colon and a blank are dropped.
        if (line.size() < 3 || line[1] != ':' || line[2] != ' ' ||
            std::string("EWIPXNO").find(line[0]) == std::string::npos) {
            continue;
        }
        bool fails = line[0] == 'E' || line[0] == 'W';
        for (const std::string& tag : olderTool) {
            if (line.find(": " + tag) != std::string::npos) {
                fails = false;
            }
        }
        (fails ? remarks.failing : remarks.reported) += line + "\n";
    }
    return remarks;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // These iterators take raw characters, blanks and newlines included.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> fileTree(const fs::path& root) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // lstat looks at a link itself, where stat would describe its target.
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0) {
            continue;
        }
        char line[64];
        char type = S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f';
        // The prefix is six characters wide, "f0755 " for mode 0755: the mask leaves at most four
        // octal digits.
        std::snprintf(line, sizeof line, "%c%04o ", type,
                      static_cast<unsigned>(st.st_mode & 07777));
        entries.push_back(line + fs::relative(entry.path(), root).string());
    }
    // Skipping those six characters sorts by path alone, so "f0644 a" comes before "d0755 b".
    std::sort(entries.begin(), entries.end(),
              [](const std::string& a, const std::string& b) { return a.substr(6) < b.substr(6); });
    return entries;
}

std::string listing(const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        text += "  " + entry + "\n";
    }
    return text.empty() ? "  (nothing)\n" : text;
}

}  // namespace e2e
