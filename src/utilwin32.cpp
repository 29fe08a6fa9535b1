// The console primitives over the Windows console services: cursor, clearing, colour, sleep.
#include "utilwin32.h"

#include "console.h"

// The console's output handle, fetched by the first primitive that needs it and kept
// for the rest of the run.
static HANDLE hConsole;
static int instanceCount = 0;

static void fetchConsoleHandle() {
    if (instanceCount == 0) {
        hConsole = GetStdHandle(STD_OUTPUT_HANDLE);
        instanceCount = 1;
    }
}

void gotoxy(int x, int y) {
    fetchConsoleHandle();
    COORD position;
    position.X = static_cast<SHORT>(x - 1);
    position.Y = static_cast<SHORT>(y - 1);
    SetConsoleCursorPosition(hConsole, position);
}

void clrscr() {
    fetchConsoleHandle();
    COORD start = {0, 0};
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(hConsole, &info)) {
        return;
    }
    DWORD count = static_cast<DWORD>(static_cast<int>(static_cast<SHORT>(info.dwSize.X)) *
                                     static_cast<int>(static_cast<SHORT>(info.dwSize.Y)));
    DWORD written;
    FillConsoleOutputCharacterA(hConsole, ' ', count, start, &written);
    GetConsoleScreenBufferInfo(hConsole, &info);
    FillConsoleOutputAttribute(hConsole, info.wAttributes, count, start, &written);
    SetConsoleCursorPosition(hConsole, start);
}

void delay(int milliseconds) {
    Sleep(static_cast<DWORD>(milliseconds));
}

unsigned short setTextColor(unsigned short attribute) {
    fetchConsoleHandle();
    unsigned short previous = 15;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(hConsole, &info)) {
        previous = info.wAttributes;
    }
    if (attribute == 0) {
        attribute = 15;
    }
    SetConsoleTextAttribute(hConsole, attribute);
    return previous;
}
