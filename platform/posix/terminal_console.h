// The console on a real terminal: the screen buffer shown through the renderer, keys read
// from the keyboard terminal, and the terminal handed back as it was found on every way
// out of the program (its end, exit, the signals that end it, a failed assertion, a fault),
// and across a stop with Ctrl-Z.
//
// What each signal does, and where, is in terminal_signals.h: handlers only take note, and
// the console acts on what they noted at its safe points, which its one loop
// (console_loop.h) decides; so rendering never runs inside an asynchronous handler. On
// every way out but the program's own end, and before a stop, the cursor is put below the
// picture, where the shell's next words belong.
//
// The picture goes to the terminal through a descriptor of the console's own, opened
// non-blocking (the shell's descriptors keep their flags): a terminal that takes nothing
// (a frozen link, a stopped terminal window) is waited for at most StallBudget::kStallMs
// (terminal_writer.h), once, and what it has not taken is kept and sent first when it
// takes bytes again; meanwhile the program plays on, and a request to end is carried out
// within that one wait. Handing the
// terminal over to the shell (the way out, a stop), whatever it has still not taken is
// thrown away, and the terminal made whole again before it is handed back (handOver).
//
// The terminal is the one TERM names, as its terminfo entry describes it; one that can't
// place the cursor is refused before anything is drawn.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "posix/charset.h"
#include "posix/console_host.h"
#include "posix/console_loop.h"
#include "posix/console_profile.h"
#include "posix/key_reader.h"
#include "posix/renderer.h"
#include "posix/terminal_modes.h"
#include "posix/terminal_writer.h"

namespace platform {

class TerminalConsole : public ConsoleHost, private ConsoleLoop::Console {
public:
    // Puts the process on its terminal and makes this its console, as the program's profile
    // asks. Without a terminal to read keys from, says so on standard error and exits with
    // a non-zero status before anything is drawn.
    static TerminalConsole& start(const ConsoleProfile& profile = {});

    bool outputIsConsole() const override { return m_outputIsTerminal; }
    int keyWaiting() override;
    int readKey() override;
    void sleep(DWORD milliseconds) override;

    // Sends what changed since the last render to the terminal, in one write (or, when
    // standard output is not a terminal, the text written since).
    void render() override;

    // Hands the terminal back: the last frame (when asked for), default colours, cursor
    // visible, the modes as they were found. The cursor is left where the program has it,
    // or put at the first column below the picture: a way out the program didn't choose
    // (a signal, a failed assertion, a lost terminal) mustn't have the shell write its
    // prompt into the picture. Later calls do nothing.
    using Cursor = Renderer::Cursor;
    void leaveTerminal(bool renderLastFrame, Cursor cursor);
    // A way out the program didn't choose (a signal that ends it, a failed assertion): the
    // last frame, and the cursor below the picture.
    void renderAndLeave();

    // The program's normal end (run at exit): leaves the terminal and puts the standard
    // streams back on it.
    void finish();

private:
    // The terminal's life cycle (terminal_lifecycle.cpp).
    struct Setup;
    explicit TerminalConsole(const Setup& setup);
    void enterInputMode();
    // Waits, stopped, while another job has the terminal; ends the program when asked to.
    void waitForTheTerminal();
    // A request to end that is waiting: the terminal handed back, then the end as the
    // request's signal would have made it.
    void endIfRequested();
    [[noreturn]] void leaveAndDie(int sig);
    void updateWindow();
    // The window's size asked for, and taken when it has changed: where no SIGWINCH comes.
    void askWindowSize();
    // The terminal handed over to whoever comes next (the shell, when the program ends or
    // stops): the last frame where asked for, then the hand-back. What the terminal shows
    // may have been cut off: by its own interrupt, quit or suspend character, which throws
    // away the output it has not passed on (cut), or when it takes nothing within the
    // console's one wait. Then what it has not passed on is thrown away, the sequence it
    // was cut in is ended (CAN), and the whole picture is painted again before the
    // hand-back.
    WriteResult handOver(bool renderLastFrame, Cursor cursor, bool cut);
    void throwAwayOutput();
    void suspend();
    void resume();
    [[noreturn]] void endForLostTerminal();

    // The console at work (terminal_console.cpp): what its loop does its work through, and
    // its output.
    void actOnSignals() override;
    void repaintAll() override;
    void takeStop() override;
    void signalFromKey(int sig) override;
    void terminalGone() override;
    // Sends the text waiting for a standard output that is not a terminal.
    void flushText();
    // Keeps the bytes that hand the terminal back from a fault up to date with what the
    // terminal shows.
    void prepareHandBack();

    // A descriptor written without ever waiting long: what it has not taken is kept, in
    // order, and goes out first the next time. The wait for a descriptor that takes nothing
    // is the console's one wait (StallBudget).
    class Output {
    public:
        // handedBack: a signal handler writes what is kept before it hands the terminal
        // back.
        void open(int fd, bool mayBlock, bool handedBack);
        int fd() const { return m_fd; }
        bool mayBlock() const { return m_mayBlock; }
        // Whether bytes are kept that the descriptor has not taken.
        bool holding() const { return !m_unsent.empty(); }
        // Sends what is kept and then bytes.
        WriteResult send(const std::string& bytes);
        // Forgets what is kept: the terminal threw it away.
        void discard();

    private:
        void publish();

        int m_fd = -1;
        bool m_mayBlock = false;
        bool m_handedBack = false;
        std::string m_unsent;
        StallBudget m_budget;
    };

    int m_keyboardFd;
    // What the keyboard terminal's modes, as found, decide.
    const TerminalModes m_modes;
    // Whether no SIGWINCH comes when the window changes (the picture's terminal is not the
    // program's controlling terminal), so that its size is asked for every pass.
    bool m_askWindowSize;
    bool m_outputIsTerminal;
    bool m_leaving = false;
    Renderer m_renderer;
    KeyReader m_keys;
    ConsoleLoop m_loop;
    // The terminal the picture goes to, or standard output that is not a terminal.
    Output m_out;

    // Standard output that is not a terminal: the text written to it, converted, waits in
    // m_textPending until the end of the pass (or until there is a chunk of it).
    static constexpr std::size_t kTextChunk = 4096;
    std::unique_ptr<TextConverter> m_text;
    std::unique_ptr<StreamRoute> m_textRoute;
    std::string m_textPending;
};

}  // namespace platform
