// The console services over the process's console (console_host.h).
#include "posix/wincon.h"

#include <time.h>

#include <cerrno>

#include "posix/clock.h"
#include "posix/console_host.h"

namespace {

// The handles handed out: the console's screen buffer, a redirected stream (which every
// console service refuses), and the console's input.
char g_screenHandle;
// Only the addresses of these objects matter: a handle is compared with them and nothing is ever
// stored in them.
char g_redirectedOutputHandle;
char g_redirectedErrorHandle;
char g_inputHandle;

// Guards the casts to SHORT in GetConsoleScreenBufferInfo: a width of 40000 would otherwise come
// out as -25536.
bool insideShort(int value) {
    return value >= -32768 && value <= 32767;
}

// The screen buffer behind a handle, or nullptr when the handle is not a console screen
// buffer (every service then refuses it).
platform::ScreenBuffer* screenBehind(HANDLE handle) {
    // Looked up afresh on every call, so a screen handle kept from earlier is refused once no
    // console is active or output isn't a console.
    platform::ConsoleHost* host = platform::activeConsole();
    if (host == nullptr || handle != &g_screenHandle || !host->outputIsConsole()) {
        return nullptr;
    }
    return &host->screen();
}

}  // namespace

extern "C" {

HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
    platform::ConsoleHost* host = platform::activeConsole();
    // The host hears of every fetch, even for a device number that the switch then answers with
    // INVALID_HANDLE_VALUE.
    if (host != nullptr) {
        host->handleFetched(nStdHandle);
    }
    // Without an active console this is false, so both output devices get handles that
    // screenBehind refuses.
    bool console = host != nullptr && host->outputIsConsole();
    switch (nStdHandle) {
        case STD_OUTPUT_HANDLE:
            return console ? &g_screenHandle : &g_redirectedOutputHandle;
        case STD_ERROR_HANDLE:
            return console ? &g_screenHandle : &g_redirectedErrorHandle;
        case STD_INPUT_HANDLE:
            return &g_inputHandle;
        default:
            return INVALID_HANDLE_VALUE;
    }
}

BOOL WINAPI SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition) {
    platform::ScreenBuffer* screen = screenBehind(hConsoleOutput);
    if (screen == nullptr) {
        return FALSE;
    }
    return screen->setCursor(dwCursorPosition.X, dwCursorPosition.Y) ? TRUE : FALSE;
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                       CONSOLE_SCREEN_BUFFER_INFO* lpConsoleScreenBufferInfo) {
    platform::ScreenBuffer* screen = screenBehind(hConsoleOutput);
    // The order matters: a non-null screen means screenBehind found an active console, so
    // activeConsole() can be dereferenced after that test. On refusal the caller's structure is
    // left untouched.
    if (screen == nullptr || lpConsoleScreenBufferInfo == nullptr ||
        !platform::activeConsole()->answersBufferQueries() || !insideShort(screen->width()) ||
        !insideShort(screen->height())) {
        return FALSE;
    }
    CONSOLE_SCREEN_BUFFER_INFO& info = *lpConsoleScreenBufferInfo;
    info.dwSize = {static_cast<SHORT>(screen->width()), static_cast<SHORT>(screen->height())};
    info.dwCursorPosition = {static_cast<SHORT>(screen->cursorX()),
                             static_cast<SHORT>(screen->cursorY())};
    info.wAttributes = screen->attribute();
    // Right and Bottom are inclusive, hence the - 1: a window of 80 by 25 cells gives {0, 0, 79,
    // 24}. The window is always reported at the buffer's top left corner.
    info.srWindow = {0, 0, static_cast<SHORT>(screen->windowWidth() - 1),
                     static_cast<SHORT>(screen->windowHeight() - 1)};
    info.dwMaximumWindowSize = info.dwSize;
    return TRUE;
}

BOOL WINAPI FillConsoleOutputCharacterA(HANDLE hConsoleOutput, CHAR cCharacter, DWORD nLength,
                                        COORD dwWriteCoord, LPDWORD lpNumberOfCharsWritten) {
    platform::ScreenBuffer* screen = screenBehind(hConsoleOutput);
    // A start cell outside the buffer fails the call before anything is written, and the caller's
    // count keeps its old value.
    if (screen == nullptr || !screen->contains(dwWriteCoord.X, dwWriteCoord.Y)) {
        return FALSE;
    }
    // Through unsigned char, because CHAR may be signed: byte 0xA1 must arrive as 161, not -95.
    DWORD written = screen->fillCharacter(static_cast<unsigned char>(cCharacter), nLength,
                                          dwWriteCoord.X, dwWriteCoord.Y);
    if (lpNumberOfCharsWritten != nullptr) {
        *lpNumberOfCharsWritten = written;
    }
    return TRUE;
}

BOOL WINAPI FillConsoleOutputAttribute(HANDLE hConsoleOutput, WORD wAttribute, DWORD nLength,
                                       COORD dwWriteCoord, LPDWORD lpNumberOfAttrsWritten) {
    platform::ScreenBuffer* screen = screenBehind(hConsoleOutput);
    if (screen == nullptr || !screen->contains(dwWriteCoord.X, dwWriteCoord.Y)) {
        return FALSE;
    }
    DWORD written = screen->fillAttribute(wAttribute, nLength, dwWriteCoord.X, dwWriteCoord.Y);
    // The count is optional; a null pointer just drops it.
    if (lpNumberOfAttrsWritten != nullptr) {
        *lpNumberOfAttrsWritten = written;
    }
    return TRUE;
}

BOOL WINAPI SetConsoleTextAttribute(HANDLE hConsoleOutput, WORD wAttributes) {
    platform::ScreenBuffer* screen = screenBehind(hConsoleOutput);
    if (screen == nullptr) {
        return FALSE;
    }
    screen->setAttribute(wAttributes);
    return TRUE;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (platform::ConsoleHost* host = platform::activeConsole()) {
        host->sleep(dwMilliseconds);
        return;
    }
    // nanosleep wants the nanoseconds below one second, so the time is split: 1500 ms becomes 1 s
    // and 500 ms' worth of nanoseconds.
    timespec left = {static_cast<time_t>(dwMilliseconds / 1000),
                     static_cast<long>(dwMilliseconds % 1000 * platform::kNsPerMs)};
    // A signal cuts nanosleep short and leaves the remaining time in left, so the next round waits
    // only for the rest. Any other error ends the wait.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // extern "C"
