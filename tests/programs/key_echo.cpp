// Shows the key codes _getch reports, for the end-to-end keyboard tests.
//
// Polls _kbhit every few milliseconds, as the game does, and reads every waiting code.
// The screen shows how many codes came, their sum, and the last ones, one per row as
// "<ordinal>: <code>". When KEY_ECHO_LOG names a file, each code is also appended to it
// as a line "<code> <milliseconds>", the milliseconds on the CLOCK_MONOTONIC clock at the
// moment _getch returned it. "q" (a key of its own, not a special key's second code)
// ends the program once it is shown.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "keyboard.h"
#include "utilwin32.h"

namespace {

const int kShownCodes = 20;
const int kFirstCodeRow = 4;

long long monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Echo {
    long count = 0;
    long sum = 0;
    int last[kShownCodes] = {};

    void add(int code) {
        last[count % kShownCodes] = code;
        ++count;
        sum += code;
    }

    void show() const {
        gotoxy(1, 2);
        printf("count %-6ld sum %-10ld", count, sum);
        long first = count > kShownCodes ? count - kShownCodes : 0;
        for (long i = first; i < count; ++i) {
            gotoxy(1, kFirstCodeRow + static_cast<int>(i - first));
            printf("%6ld: %-3d", i + 1, last[i % kShownCodes]);
        }
    }
};

}  // namespace

int main() {
    FILE* log = nullptr;
    if (const char* path = getenv("KEY_ECHO_LOG")) {
        log = fopen(path, "w");
        if (log != nullptr) {
            setvbuf(log, nullptr, _IONBF, 0);
        }
    }

    clrscr();
    gotoxy(1, 1);
    printf("key_echo: the codes _getch reports; q quits");
    Echo echo;
    echo.show();

    bool secondCode = false;  // the next code completes a special key
    for (;;) {
        if (!_kbhit()) {
            delay(2);
            continue;
        }
        int code = _getch();
        long long atMs = monotonicMs();
        if (log != nullptr) {
            fprintf(log, "%d %lld\n", code, atMs);
        }
        echo.add(code);
        echo.show();
        bool quit = code == 'q' && !secondCode;
        secondCode = !secondCode && (code == 0 || code == 224);
        if (quit) {
            break;
        }
    }
    gotoxy(1, 3);
    printf("bye");
    if (log != nullptr) {
        fclose(log);
    }
    return 0;
}
