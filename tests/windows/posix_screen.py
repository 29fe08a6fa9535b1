"""The POSIX build of blockfall in a tmux server of our own, its screen read back as a
console would hold it: each cell's character and the console attribute its colours stand
for.

The POSIX console shows the console's attributes in the terminal's colours, and may show
them in more than one way (grey as the terminal's default foreground, white as the default
foreground in bold, black backgrounds as the terminal's default background, bright colours
as plain ones in bold). The tests' own terminal in memory reads the pane (the program
console_cells of the POSIX build), and every such way reads back as the same attribute, so
that a comparison with a real console holds whichever of them the POSIX console uses.
"""

import json
import os
import subprocess
import time

from game_model import COLUMNS, ROWS, screen_text


class TerminalScreen:
    """A tmux capture as console cells: (character, attribute) row after row, the second
    cell of a wide character as "", and the cursor (1-based)."""

    def __init__(self, cells_tool, text, cursor):
        self.columns, self.rows = COLUMNS, ROWS
        self.cursor = cursor
        read = subprocess.run([cells_tool, "capture", str(COLUMNS), str(ROWS)], input=text,
                              capture_output=True, text=True, check=True)
        self.cells = [(ch, attribute) for row in json.loads(read.stdout)["rows"] for ch, attribute in row]

    def cell(self, x, y):
        return self.cells[(y - 1) * COLUMNS + (x - 1)]


class Tmux:
    """A tmux server of our own, so nothing of the user's sessions or configuration is touched."""

    def __init__(self, workdir, cells_tool):
        self.cells_tool = cells_tool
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

    def query(self, name, fmt):
        return self.run("display-message", "-p", "-t", name, fmt).stdout.strip()

    def send(self, name, *keys):
        self.run("send-keys", "-t", name, *keys)

    def screen(self, name):
        text = self.run("capture-pane", "-p", "-e", "-N", "-t", name).stdout
        x, y = self.query(name, "#{cursor_x} #{cursor_y}").split()
        return TerminalScreen(self.cells_tool, text, (int(x) + 1, int(y) + 1)), text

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
            raise GameEnded("the POSIX game ended (status %s) before %s:\n%s" % (status, what, screen_text(screen)))
        screen, text = tmux.screen(name)
        if text == previous and condition(screen):
            return screen
        previous = text
        time.sleep(0.1)
    raise TimeoutError("the POSIX game did not show %s within %d s; it shows:\n%s"
                       % (what, timeout, screen_text(screen) if screen else "(nothing)"))
