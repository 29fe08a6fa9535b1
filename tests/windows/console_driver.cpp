// Plays a Windows console program by its console: keys go into the console's input
// buffer, and the screen comes back cell by cell, with the attributes, straight from the
// console's screen buffer. It is what the Wine tests of blockfall.exe drive the game with.
//
//   console_driver.exe [--size COLUMNSxROWS] PROGRAM.exe [ARGUMENT...]
//
// The driver runs in two halves, both of them this program.
//
// The outer half (the command above) creates a pseudo console of the given size (80 x 25
// by default) and starts the inner half in it. It passes the lines read from its standard
// input on to the inner half and the inner half's answers back to its standard output, so
// that a test on the other side of Wine only needs two pipes. What the pseudo console
// renders for a terminal is read and thrown away: the screen is read from the console
// itself.
//
// The inner half opens the console's input buffer (CONIN$) and screen buffer (CONOUT$),
// starts PROGRAM with those two as its standard handles, and answers commands, one line
// each:
//
//   keys VK:SCAN:CHAR:STATE ...   writes a key-down and a key-up record for each key, all
//                                 in one write, in the order given (numbers in hex;
//                                 CHAR is the UTF-16 character, 0 for none; STATE the
//                                 control key state, e.g. 100 for an enhanced key)
//                                 -> "ok N" (records written)
//   screen                        reads the whole screen buffer until two reads in a row
//                                 are equal -> "screen COLUMNS ROWS CURSORX CURSORY ATTR
//                                 STATUS WAITING", then one line per row: the row's
//                                 characters as 4-digit hex UTF-16 units, a space, and
//                                 their attributes the same way. CURSORX and CURSORY are
//                                 0-based, ATTR is the attribute in force, STATUS "running"
//                                 or "exited=N", WAITING the number of input records not yet
//                                 read by the program, counted before the first of the two
//                                 reads.
//   wait MILLISECONDS             waits up to that long for the program to end
//                                 -> "running" or "exited N"
//   end                           ends the program if it still runs, then the driver
//
// The first line the inner half writes is "started PID OUTPUTCODEPAGE ANSICODEPAGE": the
// console's output code page and the system's ANSI code page.
// Errors are answered with a line beginning "error".
//
// Why two halves: a program started directly in a pseudo console with the pseudo console
// attribute gets, under Wine, the standard handles of its parent or none at all, and its
// output goes nowhere. Started from a process inside the console, with handles that name
// the console's own buffers, it writes into the console's screen buffer as it would in a
// console window.

// Pseudo consoles came with Windows 10 1809.
#define _WIN32_WINNT 0x0A00
#define NTDDI_VERSION 0x0A000006
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace {

const wchar_t kInnerFlag[] = L"--inner";

// How long the screen must stay unchanged between two reads to count as drawn.
const DWORD kSteadyMilliseconds = 30;
// How long a screen that keeps changing is read before it is given up on: a game draws
// for a fraction of a second, and for some seconds on a machine that is very busy.
const ULONGLONG kSteadyLimitMilliseconds = 60000;

void fail(const char* what) {
    fprintf(stderr, "console_driver: %s (error %lu)\n", what, GetLastError());
    exit(2);
}

// Quotes one argument for a command line, as the C runtime's parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring result = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            result.append(backslashes * 2 + 1, L'\\');
        } else {
            result.append(backslashes, L'\\');
        }
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    result += L'"';
    return result;
}

std::wstring commandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) {
            line += L' ';
        }
        line += quoted(argument);
    }
    return line;
}

bool writeAll(HANDLE handle, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                       nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// Reads lines from a handle, one at a time.
class LineReader {
public:
    explicit LineReader(HANDLE handle) : m_handle(handle) {}

    bool next(std::string& line) {
        for (;;) {
            size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return true;
            }
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(m_handle, buffer, sizeof buffer, &got, nullptr) || got == 0) {
                return false;
            }
            m_pending.append(buffer, got);
        }
    }

private:
    HANDLE m_handle;
    std::string m_pending;
};

// ---- the inner half: inside the console, next to the program ----

struct Screen {
    SHORT columns = 0;
    SHORT rows = 0;
    COORD cursor = {0, 0};
    WORD attribute = 0;
    std::vector<WCHAR> characters;
    std::vector<WORD> attributes;

    bool operator==(const Screen& other) const {
        return columns == other.columns && rows == other.rows && cursor.X == other.cursor.X &&
               cursor.Y == other.cursor.Y && attribute == other.attribute &&
               characters == other.characters && attributes == other.attributes;
    }
};

bool readScreen(HANDLE output, Screen& screen) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) {
        return false;
    }
    screen.columns = info.dwSize.X;
    screen.rows = info.dwSize.Y;
    screen.cursor = info.dwCursorPosition;
    screen.attribute = info.wAttributes;
    DWORD cells = static_cast<DWORD>(screen.columns) * static_cast<DWORD>(screen.rows);
    screen.characters.assign(cells, 0);
    screen.attributes.assign(cells, 0);
    COORD origin = {0, 0};
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(output, screen.characters.data(), cells, origin, &read) ||
        read != cells) {
        return false;
    }
    if (!ReadConsoleOutputAttribute(output, screen.attributes.data(), cells, origin, &read) ||
        read != cells) {
        return false;
    }
    return true;
}

std::string programStatus(HANDLE process) {
    DWORD code = 0;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code)) {
        return "exited=" + std::to_string(code);
    }
    return "running";
}

std::string describeScreen(const Screen& screen, const std::string& status, DWORD waiting) {
    char head[128];
    snprintf(head, sizeof head, "screen %d %d %d %d %u %s %lu\n", screen.columns, screen.rows,
             screen.cursor.X, screen.cursor.Y, screen.attribute, status.c_str(), waiting);
    std::string text = head;
    for (SHORT row = 0; row < screen.rows; ++row) {
        size_t first = static_cast<size_t>(row) * static_cast<size_t>(screen.columns);
        char unit[8];
        for (SHORT column = 0; column < screen.columns; ++column) {
            snprintf(unit, sizeof unit, "%04x", screen.characters[first + column]);
            text += unit;
        }
        text += ' ';
        for (SHORT column = 0; column < screen.columns; ++column) {
            snprintf(unit, sizeof unit, "%04x", screen.attributes[first + column]);
            text += unit;
        }
        text += '\n';
    }
    return text;
}

DWORD waitingInput(HANDLE input) {
    DWORD waiting = 0;
    return GetNumberOfConsoleInputEvents(input, &waiting) ? waiting : 0;
}

// The screen once two reads in a row, kSteadyMilliseconds apart, are equal.
std::string steadyScreen(HANDLE input, HANDLE output, HANDLE process) {
    DWORD waiting = waitingInput(input);
    Screen last;
    if (!readScreen(output, last)) {
        return "error cannot read the screen buffer\n";
    }
    ULONGLONG deadline = GetTickCount64() + kSteadyLimitMilliseconds;
    while (GetTickCount64() < deadline) {
        Sleep(kSteadyMilliseconds);
        // The status is taken before the second read, so that "exited" comes with the
        // screen the program left.
        std::string status = programStatus(process);
        DWORD waitingNow = waitingInput(input);
        Screen now;
        if (!readScreen(output, now)) {
            return "error cannot read the screen buffer\n";
        }
        if (now == last) {
            return describeScreen(now, status, waiting);
        }
        last = now;
        waiting = waitingNow;
    }
    return "error the screen kept changing\n";
}

bool parseKey(const std::string& word, INPUT_RECORD records[2]) {
    unsigned long fields[4];
    const char* position = word.c_str();
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        fields[i] = strtoul(position, &end, 16);
        if (end == position || (i < 3 && *end != ':') || (i == 3 && *end != '\0')) {
            return false;
        }
        position = end + 1;
    }
    for (int i = 0; i < 2; ++i) {
        INPUT_RECORD& record = records[i];
        memset(&record, 0, sizeof record);
        record.EventType = KEY_EVENT;
        KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        key.bKeyDown = i == 0;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = static_cast<WORD>(fields[0]);
        key.wVirtualScanCode = static_cast<WORD>(fields[1]);
        key.uChar.UnicodeChar = static_cast<WCHAR>(fields[2]);
        key.dwControlKeyState = static_cast<DWORD>(fields[3]);
    }
    return true;
}

std::string writeKeys(HANDLE input, const std::string& arguments) {
    std::vector<INPUT_RECORD> records;
    size_t start = 0;
    while (start < arguments.size()) {
        size_t end = arguments.find(' ', start);
        if (end == std::string::npos) {
            end = arguments.size();
        }
        if (end > start) {
            INPUT_RECORD pair[2];
            if (!parseKey(arguments.substr(start, end - start), pair)) {
                return "error bad key " + arguments.substr(start, end - start) + "\n";
            }
            records.push_back(pair[0]);
            records.push_back(pair[1]);
        }
        start = end + 1;
    }
    if (records.empty()) {
        return "error no keys\n";
    }
    DWORD written = 0;
    if (!WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written)) {
        return "error WriteConsoleInputW failed\n";
    }
    return "ok " + std::to_string(written) + "\n";
}

int runInner(const std::wstring& pipeBase, const std::wstring& program) {
    HANDLE commands = CreateFileW((pipeBase + L"-commands").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    HANDLE answers = CreateFileW((pipeBase + L"-answers").c_str(), GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (commands == INVALID_HANDLE_VALUE || answers == INVALID_HANDLE_VALUE) {
        fail("the inner half cannot open the outer half's pipes");
    }

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_EXISTING, 0, nullptr);
    HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
        writeAll(answers, "error cannot open the console's buffers\n");
        return 2;
    }

    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION started;
    std::wstring line = program;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
        writeAll(answers,
                 "error cannot start the program (error " + std::to_string(GetLastError()) + ")\n");
        return 2;
    }
    CloseHandle(started.hThread);
    HANDLE process = started.hProcess;

    writeAll(answers, "started " + std::to_string(started.dwProcessId) + " " +
                          std::to_string(GetConsoleOutputCP()) + " " + std::to_string(GetACP()) +
                          "\n");

    LineReader reader(commands);
    std::string command;
    while (reader.next(command)) {
        std::string answer;
        if (command.rfind("keys ", 0) == 0) {
            answer = writeKeys(input, command.substr(5));
        } else if (command == "screen") {
            answer = steadyScreen(input, output, process);
        } else if (command.rfind("wait ", 0) == 0) {
            DWORD milliseconds = static_cast<DWORD>(strtoul(command.c_str() + 5, nullptr, 10));
            DWORD code = 0;
            if (WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(process, &code)) {
                answer = "exited " + std::to_string(code) + "\n";
            } else {
                answer = "running\n";
            }
        } else if (command == "end") {
            break;
        } else {
            answer = "error unknown command: " + command + "\n";
        }
        if (!writeAll(answers, answer)) {
            break;
        }
    }
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
    CloseHandle(process);
    return 0;
}

// ---- the outer half: owns the pseudo console, relays between the test and the inner half ----

// What the pseudo console renders for a terminal: read so that it never blocks, and dropped.
DWORD WINAPI drain(LPVOID argument) {
    HANDLE from = static_cast<HANDLE>(argument);
    char buffer[8192];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    return 0;
}

HANDLE makePipe(const std::wstring& name, DWORD direction) {
    HANDLE pipe = CreateNamedPipeW(name.c_str(), direction | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536,
                                   0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        fail("cannot create a pipe for the inner half");
    }
    return pipe;
}

// Waits until the inner half has opened the pipe; false when it ended before.
bool awaitConnection(HANDLE pipe, HANDLE inner) {
    OVERLAPPED overlapped;
    memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool connected = ConnectNamedPipe(pipe, &overlapped) != 0;
    if (!connected) {
        DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            connected = true;
        } else if (error == ERROR_IO_PENDING) {
            HANDLE events[2] = {overlapped.hEvent, inner};
            DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            DWORD transferred = 0;
            connected = which == WAIT_OBJECT_0 &&
                        GetOverlappedResult(pipe, &overlapped, &transferred, FALSE);
            if (!connected) {
                CancelIo(pipe);
            }
        }
    }
    CloseHandle(overlapped.hEvent);
    return connected;
}

// Overlapped pipe handles are read and written synchronously here: each call waits.
bool readWhole(HANDLE pipe, char* buffer, DWORD size, DWORD* got) {
    OVERLAPPED overlapped;
    memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool done = ReadFile(pipe, buffer, size, got, &overlapped) != 0;
    if (!done && GetLastError() == ERROR_IO_PENDING) {
        done = GetOverlappedResult(pipe, &overlapped, got, TRUE) != 0;
    }
    CloseHandle(overlapped.hEvent);
    return done && *got > 0;
}

bool writeWhole(HANDLE pipe, const char* data, DWORD size) {
    OVERLAPPED overlapped;
    memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    bool done = WriteFile(pipe, data, size, &written, &overlapped) != 0;
    if (!done && GetLastError() == ERROR_IO_PENDING) {
        done = GetOverlappedResult(pipe, &overlapped, &written, TRUE) != 0;
    }
    CloseHandle(overlapped.hEvent);
    return done && written == size;
}

// The test's commands, from our standard input to the inner half.
DWORD WINAPI relayCommands(LPVOID argument) {
    HANDLE pipe = static_cast<HANDLE>(argument);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[8192];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0 &&
           writeWhole(pipe, buffer, got)) {
    }
    // The end of our input ends the inner half's commands, and so the inner half.
    DisconnectNamedPipe(pipe);
    return 0;
}

// The inner half's answers, to our standard output, until the inner half ends.
void relayAnswers(HANDLE pipe) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[8192];
    DWORD got = 0;
    while (readWhole(pipe, buffer, sizeof buffer, &got) &&
           writeAll(output, std::string(buffer, got))) {
    }
}

int runOuter(COORD size, const std::vector<std::wstring>& program) {
    HANDLE consoleInputRead, consoleInputWrite, consoleOutputRead, consoleOutputWrite;
    if (!CreatePipe(&consoleInputRead, &consoleInputWrite, nullptr, 0) ||
        !CreatePipe(&consoleOutputRead, &consoleOutputWrite, nullptr, 0)) {
        fail("cannot create the pseudo console's pipes");
    }
    HPCON console;
    if (FAILED(CreatePseudoConsole(size, consoleInputRead, consoleOutputWrite, 0, &console))) {
        fail("cannot create a pseudo console");
    }
    CloseHandle(consoleInputRead);
    CloseHandle(consoleOutputWrite);
    HANDLE drainer = CreateThread(nullptr, 0, drain, consoleOutputRead, 0, nullptr);

    std::wstring pipeBase =
        L"\\\\.\\pipe\\blockfall-console-driver-" + std::to_wstring(GetCurrentProcessId());
    HANDLE commands = makePipe(pipeBase + L"-commands", PIPE_ACCESS_OUTBOUND);
    HANDLE answers = makePipe(pipeBase + L"-answers", PIPE_ACCESS_INBOUND);

    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) {
        fail("cannot find the driver's own path");
    }
    std::wstring innerLine = commandLine({self, kInnerFlag, pipeBase, commandLine(program)});

    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listStorage(listSize);
    LPPROC_THREAD_ATTRIBUTE_LIST list =
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console,
                                   sizeof console, nullptr, nullptr)) {
        fail("cannot give the inner half the pseudo console");
    }
    STARTUPINFOEXW startup;
    memset(&startup, 0, sizeof startup);
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION inner;
    if (!CreateProcessW(nullptr, &innerLine[0], nullptr, nullptr, FALSE,
                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                        &inner)) {
        fail("cannot start the inner half");
    }
    CloseHandle(inner.hThread);

    int status = 2;
    if (awaitConnection(commands, inner.hProcess) && awaitConnection(answers, inner.hProcess)) {
        // The thread that waits on our standard input ends with the process.
        CloseHandle(CreateThread(nullptr, 0, relayCommands, commands, 0, nullptr));
        relayAnswers(answers);
        WaitForSingleObject(inner.hProcess, INFINITE);
        DWORD code = 2;
        GetExitCodeProcess(inner.hProcess, &code);
        status = static_cast<int>(code);
    } else {
        fprintf(stderr, "console_driver: the inner half ended before it connected\n");
    }
    ClosePseudoConsole(console);
    WaitForSingleObject(drainer, 2000);
    DeleteProcThreadAttributeList(list);
    return status;
}

int usage() {
    fprintf(stderr, "usage: console_driver.exe [--size COLUMNSxROWS] PROGRAM.exe [ARGUMENT...]\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && wcscmp(argv[1], kInnerFlag) == 0) {
        return runInner(argv[2], argv[3]);
    }
    COORD size = {80, 25};
    int first = 1;
    if (argc > 2 && wcscmp(argv[1], L"--size") == 0) {
        int columns = 0, rows = 0;
        if (swscanf(argv[2], L"%dx%d", &columns, &rows) != 2 || columns < 1 || rows < 1 ||
            columns > 1000 || rows > 1000) {
            return usage();
        }
        size.X = static_cast<SHORT>(columns);
        size.Y = static_cast<SHORT>(rows);
        first = 3;
    }
    if (first >= argc) {
        return usage();
    }
    std::vector<std::wstring> program(argv + first, argv + argc);
    return runOuter(size, program);
}
