"""The POSIX build of blockfall in a tmux server of our own, its screen read back as a
console would hold it: each cell's character and the console attribute its colours stand
for.

The POSIX console shows the console's attributes in the terminal's 16 colours, and
may show them in more than one way: grey (7) as the terminal's default foreground, white
(15) as bright white or as the default foreground in bold, black backgrounds as black or as
the terminal's default background, bright green and cyan as the bright colours or as bold
green and cyan. Every such way reads back as the same attribute here, so that a comparison
with a real console holds whichever of them the POSIX console uses.
"""

import os
import re
import subprocess
import time
import unicodedata

COLUMNS, ROWS = 80, 25

# ANSI colour index (red 1, green 2, blue 4) to the console's (blue 1, green 2, red 4).
_CONSOLE_COLOUR = (0, 4, 2, 6, 1, 5, 3, 7)
REVERSE_VIDEO = 0x4000
UNDERSCORE = 0x8000


def console_attribute(fg, bg, flags):
    """The console attribute that a terminal cell's colours show, or None when no console
    attribute looks like that (a colour beyond the 16, say)."""
    bold = "bold" in flags
    if fg is None:
        foreground = 15 if bold else 7
    elif isinstance(fg, int) and fg < 8:
        foreground = _CONSOLE_COLOUR[fg] | (8 if bold else 0)
    elif isinstance(fg, int) and fg < 16:
        foreground = _CONSOLE_COLOUR[fg - 8] | 8
    else:
        return None
    if bg is None:
        background = 0
    elif isinstance(bg, int) and bg < 8:
        background = _CONSOLE_COLOUR[bg]
    elif isinstance(bg, int) and bg < 16:
        background = _CONSOLE_COLOUR[bg - 8] | 8
    else:
        return None
    attribute = foreground | background << 4
    if "reverse" in flags:
        attribute |= REVERSE_VIDEO
    if "underline" in flags:
        attribute |= UNDERSCORE
    return attribute


_FLAG_ON = {1: "bold", 2: "dim", 3: "italic", 4: "underline", 5: "blink", 7: "reverse", 8: "hidden", 9: "strike"}
_FLAG_OFF = {22: ("bold", "dim"), 23: ("italic",), 24: ("underline",), 25: ("blink",), 27: ("reverse",),
             28: ("hidden",), 29: ("strike",)}


def _apply_sgr(params, state):
    fg, bg, flags = state
    flags = set(flags)
    codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            fg, bg, flags = None, None, set()
        elif code in _FLAG_ON:
            flags.add(_FLAG_ON[code])
        elif code in _FLAG_OFF:
            flags.difference_update(_FLAG_OFF[code])
        elif 30 <= code <= 37:
            fg = code - 30
        elif 90 <= code <= 97:
            fg = code - 90 + 8
        elif code == 39:
            fg = None
        elif 40 <= code <= 47:
            bg = code - 40
        elif 100 <= code <= 107:
            bg = code - 100 + 8
        elif code == 49:
            bg = None
        elif code in (38, 48) and i + 1 < len(codes):
            if codes[i + 1] == 5 and i + 2 < len(codes):
                colour = codes[i + 2]
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                colour = "#%02x%02x%02x" % tuple(codes[i + 2:i + 5])
                i += 4
            else:
                colour = None
            if code == 38:
                fg = colour
            else:
                bg = colour
        i += 1
    return fg, bg, frozenset(flags)


_ESCAPE = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])|\x1b[()][0-9A-Za-z]|\x1b.")


class TerminalScreen:
    """A tmux capture as console cells: (character, attribute) row after row, the second
    cell of a wide character as "", and the cursor (1-based)."""

    def __init__(self, text, cursor):
        self.columns, self.rows = COLUMNS, ROWS
        self.cursor = cursor
        self.cells = []
        state = (None, None, frozenset())
        lines = text.split("\n")[:ROWS]
        lines += [""] * (ROWS - len(lines))
        for line in lines:
            row = []
            pos = 0
            while pos < len(line):
                match = _ESCAPE.match(line, pos)
                if match:
                    if match.group(2) == "m":
                        state = _apply_sgr(match.group(1), state)
                    pos = match.end()
                    continue
                ch = line[pos]
                pos += 1
                attribute = console_attribute(*state)
                row.append((ch, attribute))
                if unicodedata.east_asian_width(ch) in ("W", "F"):
                    row.append(("", attribute))
            row = row[:COLUMNS]
            # tmux leaves out the blanks at the end of a row: they show the default colours.
            row += [(" ", 7)] * (COLUMNS - len(row))
            self.cells.extend(row)

    def cell(self, x, y):
        return self.cells[(y - 1) * COLUMNS + (x - 1)]

    def text(self):
        lines = ["".join(self.cell(x, y)[0] for x in range(1, COLUMNS + 1)).rstrip() for y in range(1, ROWS + 1)]
        while lines and not lines[-1]:
            lines.pop()
        return "\n".join(lines)


class Tmux:
    """A tmux server of our own, so nothing of the user's sessions or configuration is touched."""

    def __init__(self, workdir):
        self.socket = os.path.join(workdir, "tmux.sock")
        self.config = os.path.join(workdir, "tmux.conf")
        with open(self.config, "w") as f:
            f.write("set -g remain-on-exit on\nset -g status off\nset -g escape-time 0\n")
        self.env = dict(os.environ)
        self.env.pop("TMUX", None)
        self.env.pop("LC_ALL", None)
        self.env["LANG"] = "C.UTF-8"
        self.started = False

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-u", "-S", self.socket, "-f", self.config, *args], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, check=check)

    def start(self, name, command):
        self.run("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-s", name, command)
        self.started = True
        return int(self.query(name, "#{pane_pid}"))

    def query(self, name, fmt):
        return self.run("display-message", "-p", "-t", name, fmt).stdout.strip()

    def send(self, name, *keys):
        self.run("send-keys", "-t", name, *keys)

    def screen(self, name):
        text = self.run("capture-pane", "-p", "-e", "-N", "-t", name).stdout
        x, y = self.query(name, "#{cursor_x} #{cursor_y}").split()
        return TerminalScreen(text, (int(x) + 1, int(y) + 1)), text

    def dead(self, name):
        return self.query(name, "#{pane_dead}") == "1"

    def kill(self, name):
        self.run("kill-session", "-t", name, check=False)

    def kill_server(self):
        if self.started:
            self.run("kill-server", check=False)
            self.started = False


class GameEnded(Exception):
    """The POSIX game is no longer running."""


def wait_for(tmux, name, condition, timeout, what):
    """Polls the session's screen until `condition(screen)` holds and the screen stays the
    same between two captures. Returns the screen; raises TimeoutError with the last one."""
    deadline = time.monotonic() + timeout
    previous = None
    screen = None
    while time.monotonic() < deadline:
        if tmux.dead(name):
            status = tmux.query(name, "#{pane_dead_status}")
            screen, _ = tmux.screen(name)
            raise GameEnded("the POSIX game ended (status %s) before %s:\n%s" % (status, what, screen.text()))
        screen, text = tmux.screen(name)
        if text == previous and condition(screen):
            return screen
        previous = text
        time.sleep(0.1)
    raise TimeoutError("the POSIX game did not show %s within %d s; it shows:\n%s"
                       % (what, timeout, screen.text() if screen else "(nothing)"))
