// The types, constants and structures of the Windows console API, as the console services
// and the consoles behind them speak of handles, cells, attributes and milliseconds.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef char CHAR;
typedef short SHORT;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef DWORD* LPDWORD;
typedef void* HANDLE;

#define TRUE 1
#define FALSE 0
#define WINAPI

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
#define INVALID_HANDLE_VALUE ((HANDLE)(std::intptr_t)-1)

// Character attribute bits.
#define FOREGROUND_BLUE 0x0001
#define FOREGROUND_GREEN 0x0002
#define FOREGROUND_RED 0x0004
#define FOREGROUND_INTENSITY 0x0008
#define BACKGROUND_BLUE 0x0010
#define BACKGROUND_GREEN 0x0020
#define BACKGROUND_RED 0x0040
#define BACKGROUND_INTENSITY 0x0080

// A cell of the screen buffer, 0-based.
struct COORD {
    SHORT X;
    SHORT Y;
};

struct SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
};

struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;               // columns and rows of the whole buffer
    COORD dwCursorPosition;     // where the next character lands
    WORD wAttributes;           // the attribute written characters take
    SMALL_RECT srWindow;        // the part of the buffer the window shows
    COORD dwMaximumWindowSize;  // the largest window the buffer allows
};
