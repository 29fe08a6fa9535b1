// The game's pace with no console at all: a pass of two looks at the keyboard (poll with a
// zero timeout) and a 15 ms sleep, as the bare loop makes on the console, but straight on
// the system. The bench takes its CPU time beside the game's: what a loop at this pace
// costs at the least. It shows one line; q ends it.
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main() {
    // Keys one at a time, unechoed, so that q is seen when it is typed.
    termios found;
    const bool terminal = tcgetattr(STDIN_FILENO, &found) == 0;
    if (terminal) {
        termios raw = found;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    std::printf("plain loop: two polls and a 15 ms sleep a pass, no console; q ends it");
    std::fflush(stdout);
    const timespec pass = {0, 15 * 1000 * 1000};
    for (bool quit = false; !quit;) {
        for (int look = 0; look < 2 && !quit; ++look) {
            pollfd keyboard = {STDIN_FILENO, POLLIN, 0};
            char key = 0;
            if (poll(&keyboard, 1, 0) > 0 && read(STDIN_FILENO, &key, 1) == 1) {
                quit = key == 'q';
            }
        }
        if (!quit) {
            nanosleep(&pass, nullptr);
        }
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &found);
    }
    return 0;
}
