"""Windows programs under Wine, played through a Windows console: a Wine prefix of our own,
and console_driver.exe, which runs a program in an 80 x 25 pseudo console, types keys
into the console's input buffer and reads its screen buffer back (see console_driver.cpp).
"""

import os
import queue
import shutil
import signal
import subprocess
import threading
import time

# The driver's commands wait at most this long for an answer; a screen that keeps changing
# is given up on by the driver itself after 60 s.
ANSWER_TIMEOUT = 120


class WineError(Exception):
    """Wine or the driver did not do what was asked: the test could not run."""


# ---- the Wine prefix ----


class WinePrefix:
    """A Wine prefix made for one run. Every process that runs in it is ours, and all of
    them are ended by their pids when the run is over."""

    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": self.path,
            "WINEDEBUG": "-all",
            # No Mono or Gecko installer, no desktop menu entries.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "WINEARCH": "win64",
        })
        # Nothing of Wine's may open a window.
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)

    def boot(self, timeout=300):
        if self.processes():
            raise WineError("processes of an earlier run still use %s" % self.path)
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        started = time.monotonic()
        boot = subprocess.run(["wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)
        if boot.returncode != 0:
            raise WineError("wineboot failed (%d):\n%s" % (boot.returncode, boot.stdout + boot.stderr))
        return time.monotonic() - started

    def processes(self):
        """The pids of this user's processes that run in the prefix."""
        marker = ("WINEPREFIX=" + self.path).encode()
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

    def end(self, grace=10):
        """Waits for the prefix's processes (the Wine server and its services) to leave by
        themselves, then ends whatever is left by pid. Returns the pids that would not end."""
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline and self.processes():
            time.sleep(0.2)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            left = self.processes()
            if not left:
                return []
            for pid in left:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            time.sleep(1)
        return self.processes()

    def remove(self):
        # Some 700 MB of Windows files.
        shutil.rmtree(self.path, ignore_errors=True)


# ---- keys ----

ENHANCED_KEY = 0x100
SHIFT_PRESSED = 0x10


class Key:
    """One key press as the console's input buffer gets it."""

    __slots__ = ("name", "vk", "scan", "char", "state")

    def __init__(self, name, vk, scan, char, state=0):
        self.name, self.vk, self.scan, self.char, self.state = name, vk, scan, char, state

    def record(self):
        return "%x:%x:%x:%x" % (self.vk, self.scan, self.char, self.state)

    def __repr__(self):
        return self.name


# Scan codes (set 1) of the main keyboard.
_SCAN_ROWS = {"1234567890": 0x02, "qwertyuiop": 0x10, "asdfghjkl": 0x1E, "zxcvbnm": 0x2C}
_SCANS = {ch: first + i for row, first in _SCAN_ROWS.items() for i, ch in enumerate(row)}

# The arrows: no character, the enhanced key flag, and the virtual key codes VK_LEFT etc.
ARROWS = {
    "Left": Key("Left", 0x25, 0x4B, 0, ENHANCED_KEY),
    "Up": Key("Up", 0x26, 0x48, 0, ENHANCED_KEY),
    "Right": Key("Right", 0x27, 0x4D, 0, ENHANCED_KEY),
    "Down": Key("Down", 0x28, 0x50, 0, ENHANCED_KEY),
}
OTHER_KEYS = {
    "Escape": Key("Escape", 0x1B, 0x01, 0x1B),
    "Enter": Key("Enter", 0x0D, 0x1C, 0x0D),
    "Space": Key("Space", 0x20, 0x39, 0x20),
}


def key(name):
    """The key of a name: a letter or digit as typed ("q", "Q", "4"), or an arrow, Escape,
    Enter or Space."""
    if name in ARROWS:
        return ARROWS[name]
    if name in OTHER_KEYS:
        return OTHER_KEYS[name]
    if len(name) == 1 and name.lower() in _SCANS:
        lower = name.lower()
        vk = ord(lower.upper())  # VK_A..VK_Z and VK_0..VK_9 are the upper-case ASCII codes
        state = SHIFT_PRESSED if name.isupper() else 0
        return Key(name, vk, _SCANS[lower], ord(name), state)
    raise ValueError("no such key: %r" % name)


# ---- the screen ----


class ConsoleScreen:
    """The whole screen buffer: characters, attributes, the cursor (1-based) and whether the
    program still ran when it was read."""

    def __init__(self, columns, rows, cursor, cells, exit_status, waiting_input):
        self.columns, self.rows = columns, rows
        self.cursor = cursor
        self.cells = cells  # (character, attribute), row after row
        self.exit_status = exit_status  # None while the program runs
        # Input records the program had not read yet when the screen was read.
        self.waiting_input = waiting_input

    def cell(self, x, y):
        return self.cells[(y - 1) * self.columns + (x - 1)]

    def key(self):
        return (tuple(self.cells), self.cursor)


def _parse_screen(head, rows):
    words = head.split()
    columns, count, x, y, _ = (int(w) for w in words[1:6])  # then the attribute in force
    status, waiting = words[6], int(words[7])
    exit_status = int(status.split("=", 1)[1]) if status.startswith("exited=") else None
    cells = []
    for line in rows:
        chars, attrs = line.split(" ")
        if len(chars) != 4 * columns or len(attrs) != 4 * columns:
            raise WineError("the driver sent a row of the wrong length")
        cells.extend((chr(int(chars[i:i + 4], 16)), int(attrs[i:i + 4], 16)) for i in range(0, 4 * columns, 4))
    if len(rows) != count:
        raise WineError("the driver sent %d rows, not %d" % (len(rows), count))
    return ConsoleScreen(columns, count, (x + 1, y + 1), cells, exit_status, waiting)


# ---- the driver ----


class ConsoleDriver:
    """A program running in a console of its own under Wine, played by the driver."""

    def __init__(self, prefix, driver_exe, program_exe):
        self.process = subprocess.Popen(
            ["wine", os.path.abspath(driver_exe), "--size", "80x25", os.path.abspath(program_exe)],
            env=prefix.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True).start()
        threading.Thread(target=self._read_errors, daemon=True).start()
        # The driver's first line: "started PID OUTPUTCODEPAGE ANSICODEPAGE".
        started = self._answer().split()
        if len(started) != 4 or started[0] != "started":
            raise WineError("the driver did not start the program: %s" % " ".join(started))
        self.output_code_page = int(started[2])
        self.ansi_code_page = int(started[3])

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.put(line.decode("ascii", "replace").rstrip("\r\n"))
        lines.put(None)

    def _read_errors(self):
        for line in self.process.stderr:
            self.errors.append(line.decode("utf-8", "replace").rstrip())

    def _answer(self, timeout=ANSWER_TIMEOUT):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise WineError("the driver did not answer within %d s" % timeout)
        if line is None:
            raise WineError("the driver ended%s" % (": " + " / ".join(self.errors) if self.errors else ""))
        if line.startswith("error"):
            raise WineError("the driver: %s" % line)
        return line

    def _ask(self, command):
        try:
            self.process.stdin.write((command + "\n").encode("ascii"))
            self.process.stdin.flush()
        except (BrokenPipeError, OSError):
            raise WineError("the driver is gone%s" % (": " + " / ".join(self.errors) if self.errors else ""))
        return self._answer()

    def type(self, keys):
        """Puts the keys into the console's input buffer, a key-down and a key-up record
        each, in one write."""
        answer = self._ask("keys " + " ".join(k.record() for k in keys))
        if answer != "ok %d" % (2 * len(keys)):
            raise WineError("the driver wrote %s of %d records" % (answer, 2 * len(keys)))

    def screen(self):
        """The screen once two reads in a row are the same."""
        head = self._ask("screen")
        count = int(head.split()[2])
        rows = [self._answer() for _ in range(count)]
        return _parse_screen(head, rows)

    def wait(self, seconds):
        """The program's exit status once it has ended, or None if it still runs."""
        answer = self._ask("wait %d" % int(seconds * 1000))
        return int(answer.split()[1]) if answer.startswith("exited") else None

    def close(self):
        """Ends the program if it still runs, then the driver."""
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"end\n")
                self.process.stdin.close()
            except (BrokenPipeError, OSError):
                pass
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
