// Console services for POSIX terminals, with the names, shapes and effects of the Windows
// console API that console programs are written against. They operate on the process's
// console (see console_host.h): a screen buffer of character cells and attributes.
#pragma once

#include "posix/windows_types.h"

extern "C" {

// The handle of a standard device. For the output and error devices this is the
// console's screen buffer when the stream goes to the console, and a handle that every
// console service refuses when it has been redirected.
HANDLE WINAPI GetStdHandle(DWORD nStdHandle);

// Moves the cursor; refused (FALSE) outside the buffer.
BOOL WINAPI SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition);

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                       CONSOLE_SCREEN_BUFFER_INFO* lpConsoleScreenBufferInfo);

// Writes the character into nLength consecutive cells from dwWriteCoord, row after row,
// stopping at the end of the buffer; attributes and the cursor are left alone.
BOOL WINAPI FillConsoleOutputCharacterA(HANDLE hConsoleOutput, CHAR cCharacter, DWORD nLength,
                                        COORD dwWriteCoord, LPDWORD lpNumberOfCharsWritten);

// Sets the attribute of nLength consecutive cells from dwWriteCoord; characters and the
// cursor are left alone.
BOOL WINAPI FillConsoleOutputAttribute(HANDLE hConsoleOutput, WORD wAttribute, DWORD nLength,
                                       COORD dwWriteCoord, LPDWORD lpNumberOfAttrsWritten);

// The attribute that characters written from now on take.
BOOL WINAPI SetConsoleTextAttribute(HANDLE hConsoleOutput, WORD wAttributes);

// Suspends the calling thread for about that many milliseconds.
void WINAPI Sleep(DWORD dwMilliseconds);
}
