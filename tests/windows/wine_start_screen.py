#!/usr/bin/env python3
"""Runs the Windows build of blockfall under Wine and the POSIX build, each in tmux at
80 x 25, and compares their start screens (the game waiting in Ready) cell by cell and
colour by colour: the frame, the empty well, every text of the side panel and the colours
of its keys and numbers, and where the cursor is parked.

Two things legitimately differ and are left out of the comparison:
  - the falling piece's cells: its type comes from the C runtime's rand(), and Windows'
    runtime has another generator than glibc. Each screen must still show one piece of
    four letters in the well, drawn in the same colour on both.
  - the characters of the four arrows in the panel: the game writes them as two-byte Big5
    characters; the POSIX console shows each as one arrow over its two cells, while Wine's
    C runtime hands the console the two bytes one by one, which shows two other characters.
    Their colours are still compared.

No keys are sent: the check only needs the start screen. Every Wine process runs in a
fresh prefix made for this run, and they are all ended by their pids at the end.

  tests/windows/wine_start_screen.py --posix build/blockfall --exe build-windows/blockfall.exe
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata

COLUMNS, ROWS = 80, 25

# The game's geometry: the well's cells, 1-based console columns and rows.
WELL_COLUMNS = range(10, 23)
WELL_ROWS = range(5, 20)
PIECE_LETTERS = "abcdef"
SCORE_ROW, PANEL_COLUMN = 18, 28
ARROWS = 4


class Cell:
    __slots__ = ("ch", "fg", "bg", "flags")

    def __init__(self, ch=" ", fg=None, bg=None, flags=frozenset()):
        self.ch, self.fg, self.bg, self.flags = ch, fg, bg, flags

    def is_blank(self):
        return self.ch in (" ", "")

    def look(self):
        """What can be seen of the cell's colours: all of them on a character, only the
        background (and what shows on a blank) on a blank cell.

        Both consoles show the console's starting attribute 7 (grey on black) in the
        terminal's default colours; Wine's also shows every black background and every grey
        foreground so, where ours sets them explicitly. The terminal's default foreground
        thus stands for grey (colour 7) and its default background for black (colour 0) on
        both screens. Ours shows bright white (15) as the default foreground in bold, so that
        it stays legible on a light theme: that stands for colour 15."""
        fg = 7 if self.fg is None else self.fg
        bg = 0 if self.bg is None else self.bg
        flags = self.flags
        if self.fg is None and "bold" in flags:
            fg, flags = 15, flags - {"bold"}
        if self.is_blank():
            return (bg, frozenset(flags & {"reverse", "underline"}))
        return (fg, bg, flags)

    def describe(self):
        parts = [repr(self.ch if self.ch else "(second half)")]
        parts.append("fg=" + ("default" if self.fg is None else str(self.fg)))
        parts.append("bg=" + ("default" if self.bg is None else str(self.bg)))
        if self.flags:
            parts.append("+".join(sorted(self.flags)))
        return " ".join(parts)


FLAG_ON = {1: "bold", 2: "dim", 3: "italic", 4: "underline", 5: "blink", 7: "reverse", 8: "hidden", 9: "strike"}
FLAG_OFF = {22: ("bold", "dim"), 23: ("italic",), 24: ("underline",), 25: ("blink",), 27: ("reverse",),
            28: ("hidden",), 29: ("strike",)}


def apply_sgr(params, state):
    fg, bg, flags = state
    flags = set(flags)
    codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            fg, bg, flags = None, None, set()
        elif code in FLAG_ON:
            flags.add(FLAG_ON[code])
        elif code in FLAG_OFF:
            flags.difference_update(FLAG_OFF[code])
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


ESCAPE = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])|\x1b[()][0-9A-Za-z]|\x1b.")


def parse_capture(text):
    """Turns `capture-pane -p -e -N` output into ROWS rows of COLUMNS cells. The colours carry
    over from one line to the next, as tmux writes them."""
    state = (None, None, frozenset())
    grid = []
    for line in text.split("\n")[:ROWS]:
        row = []
        pos = 0
        while pos < len(line):
            match = ESCAPE.match(line, pos)
            if match:
                if match.group(2) == "m":
                    state = apply_sgr(match.group(1), state)
                pos = match.end()
                continue
            ch = line[pos]
            pos += 1
            row.append(Cell(ch, *state))
            if unicodedata.east_asian_width(ch) in ("W", "F"):
                row.append(Cell("", *state))
        row = row[:COLUMNS]
        while len(row) < COLUMNS:
            row.append(Cell())
        grid.append(row)
    while len(grid) < ROWS:
        grid.append([Cell() for _ in range(COLUMNS)])
    return grid


def screen_text(grid):
    return "\n".join("".join(cell.ch for cell in row).rstrip() for row in grid)


def cell(grid, column, row):
    """The cell at a 1-based console column and row."""
    return grid[row - 1][column - 1]


def piece_cells(grid):
    return [(c, r) for r in WELL_ROWS for c in WELL_COLUMNS if cell(grid, c, r).ch in PIECE_LETTERS]


def start_screen_shown(grid):
    """The start screen is complete once the panel's last row and the first piece are there."""
    score = "".join(cell(grid, c, SCORE_ROW).ch for c in range(PANEL_COLUMN, PANEL_COLUMN + 18))
    return score == "Current score is 0" and len(piece_cells(grid)) == 4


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

    def capture(self, name):
        return self.run("capture-pane", "-p", "-e", "-N", "-t", name).stdout

    def kill_server(self):
        if self.started:
            self.run("kill-server", check=False)
            self.started = False


def wait_for_start_screen(tmux, name, timeout):
    """Polls until the start screen is shown and stays the same between two captures."""
    deadline = time.monotonic() + timeout
    previous = None
    grid = None
    while time.monotonic() < deadline:
        if tmux.query(name, "#{pane_dead}") == "1":
            status = tmux.query(name, "#{pane_dead_status}")
            raise CheckFailed("%s ended (status %s) before showing its start screen:\n%s"
                              % (name, status, screen_text(parse_capture(tmux.capture(name)))))
        text = tmux.capture(name)
        grid = parse_capture(text)
        if start_screen_shown(grid) and text == previous:
            x, y = tmux.query(name, "#{cursor_x} #{cursor_y}").split()
            return grid, (int(x) + 1, int(y) + 1)
        previous = text
        time.sleep(0.25)
    raise CheckFailed("%s showed no start screen within %d s; it shows:\n%s"
                      % (name, timeout, screen_text(grid) if grid else "(nothing)"))


class CheckFailed(Exception):
    pass


def compare(posix, wine, posix_cursor, wine_cursor):
    """Returns the list of differences between the two start screens."""
    differences = []

    posix_piece, wine_piece = piece_cells(posix), piece_cells(wine)
    for name, grid, cells in (("POSIX", posix, posix_piece), ("Wine", wine, wine_piece)):
        letters = {cell(grid, c, r).ch for c, r in cells}
        if len(cells) != 4 or len(letters) != 1:
            differences.append("%s: the well shows %s, not one piece of four letters" %
                               (name, [(c, r, cell(grid, c, r).ch) for c, r in cells]))
    if posix_piece and wine_piece:
        a, b = cell(posix, *posix_piece[0]), cell(wine, *wine_piece[0])
        if a.look() != b.look():
            differences.append("the piece's colour: POSIX %s, Wine %s" % (a.describe(), b.describe()))
    left_out = set(posix_piece) | set(wine_piece)

    # The arrows: a non-ASCII character with its padding on the POSIX screen where Wine
    # shows two non-ASCII characters.
    arrow_chars = set()
    arrows = 0
    for r in range(1, ROWS + 1):
        for c in range(1, COLUMNS):
            p1, p2 = cell(posix, c, r), cell(posix, c + 1, r)
            w1, w2 = cell(wine, c, r), cell(wine, c + 1, r)
            if (ord(p1.ch[:1] or "a") > 127 and p2.ch in ("", " ") and ord(w1.ch[:1] or "a") > 127 and
                    ord(w2.ch[:1] or "a") > 127):
                arrow_chars.update({(c, r), (c + 1, r)})
                arrows += 1
    if arrows != ARROWS:
        differences.append("found %d arrows shown as one character on POSIX and two bytes on Wine, not %d"
                           % (arrows, ARROWS))

    for r in range(1, ROWS + 1):
        for c in range(1, COLUMNS + 1):
            if (c, r) in left_out:
                continue
            a, b = cell(posix, c, r), cell(wine, c, r)
            if (c, r) in arrow_chars:
                # Only the colours: in full where both show a character, else what shows of a blank.
                if a.is_blank() or b.is_blank():
                    same = Cell(" ", a.fg, a.bg, a.flags).look() == Cell(" ", b.fg, b.bg, b.flags).look()
                else:
                    same = a.look() == b.look()
            else:
                same = a.ch == b.ch and a.look() == b.look()
            if not same:
                differences.append("column %d, row %d: POSIX %s, Wine %s" % (c, r, a.describe(), b.describe()))

    if posix_cursor != wine_cursor:
        differences.append("cursor: POSIX at column %d, row %d; Wine at column %d, row %d"
                           % (posix_cursor + wine_cursor))
    return differences, len(left_out), arrows


def prefix_processes(prefix):
    """The pids of this user's processes that run in our Wine prefix."""
    marker = ("WINEPREFIX=" + prefix).encode()
    uid = os.getuid()
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            if os.stat("/proc/" + entry).st_uid != uid:
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if marker in f.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def end_processes(pids, prefix, grace):
    """Ends the given processes, waits for the rest of the prefix's processes (the Wine server
    and its services) to leave by themselves, then ends whatever is left, all by pid."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline and prefix_processes(prefix):
        time.sleep(0.2)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        left = prefix_processes(prefix)
        if not left:
            return []
        for pid in left:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        time.sleep(1)
    return prefix_processes(prefix)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--posix", default="build/blockfall", help="the POSIX build of the game")
    parser.add_argument("--exe", default="build-windows/blockfall.exe", help="the Windows build of the game")
    parser.add_argument("--workdir", default="build-windows/wine-check",
                        help="where the Wine prefix is made (emptied first) and the two screens are kept")
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for each start screen")
    args = parser.parse_args()

    for tool in ("wine", "wineboot", "tmux"):
        if not shutil.which(tool):
            print("wine_start_screen: %s is not installed (Debian: apt-get install wine tmux)" % tool, file=sys.stderr)
            return 2
    for path in (args.posix, args.exe):
        if not os.path.isfile(path):
            print("wine_start_screen: %s does not exist; build it first" % path, file=sys.stderr)
            return 2

    workdir = os.path.abspath(args.workdir)
    prefix = os.path.join(workdir, "prefix")
    if prefix_processes(prefix):
        print("wine_start_screen: processes of an earlier run still use %s" % prefix, file=sys.stderr)
        return 2
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    # The tmux socket goes in a short directory of its own: socket paths are limited in length.
    sockdir = tempfile.mkdtemp(prefix="blockfall-wine-")

    wine_env = {
        "WINEPREFIX": prefix,
        "WINEDEBUG": "-all",
        # No Mono or Gecko installer, no desktop menu entries.
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        "WINEARCH": "win64",
    }

    tmux = Tmux(sockdir)
    wine_pid = None
    try:
        started = time.monotonic()
        boot = subprocess.run(["wineboot", "-i"], env={**tmux.env, **wine_env}, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=300)
        if boot.returncode != 0:
            raise CheckFailed("wineboot failed (%d):\n%s" % (boot.returncode, boot.stdout + boot.stderr))
        print("wine_start_screen: prefix made in %.1f s" % (time.monotonic() - started))

        posix_pid = tmux.start("posix", "exec env LANG=C.UTF-8 " + shlex.quote(os.path.abspath(args.posix)))
        wine_command = " ".join(["exec env LANG=C.UTF-8"] + ["%s=%s" % (k, shlex.quote(v)) for k, v in wine_env.items()] +
                                ["wine", shlex.quote(os.path.abspath(args.exe))])
        wine_pid = tmux.start("wine", wine_command)

        posix, posix_cursor = wait_for_start_screen(tmux, "posix", args.timeout)
        wine, wine_cursor = wait_for_start_screen(tmux, "wine", args.timeout)
        with open(os.path.join(workdir, "posix.screen"), "w") as f:
            f.write(tmux.capture("posix"))
        with open(os.path.join(workdir, "wine.screen"), "w") as f:
            f.write(tmux.capture("wine"))

        os.kill(posix_pid, signal.SIGTERM)
        differences, piece, arrows = compare(posix, wine, posix_cursor, wine_cursor)
        if differences:
            raise CheckFailed("the start screens differ:\n  " + "\n  ".join(differences) +
                              "\nPOSIX:\n" + screen_text(posix) + "\nWine:\n" + screen_text(wine))
        compared = COLUMNS * ROWS - piece
        print("wine_start_screen: the start screens match: %d cells (characters and colours) and the cursor; "
              "left out: %d cells of the two pieces, the characters of %d arrows" % (compared, piece, arrows))
        print(screen_text(wine))
        return 0
    except CheckFailed as failure:
        print("wine_start_screen: FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        left = end_processes([wine_pid] if wine_pid else [], prefix, grace=10)
        tmux.kill_server()
        shutil.rmtree(sockdir, ignore_errors=True)
        if left:
            print("wine_start_screen: could not end the Wine processes %s" % left, file=sys.stderr)
        else:
            # The prefix is some 700 MB of Windows files; only the captured screens are kept.
            shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
