#!/usr/bin/env python3
"""Plays whole games of the Windows build of blockfall under Wine, by keys alone, in a real
Windows console implementation (Wine's), and checks the whole screen after every key: all
80 x 25 cells, their attributes and the cursor, read straight from the console's screen
buffer by console_driver.exe.

Every screen is compared with what the game must show (game_model.py draws it): moves both
ways, turns, a turn refused at a wall, drops, landing and the next piece coming in, pause
and resume, speed up and down with the panel's number, preview on and off, keys that must
do nothing, a row filled and removed (the well redrawn, the score on the panel), a game
played until it is lost, and both ways out (q and Escape), each ending with "Game over!!!"
at column 1 of row 23 in bright white and exit status 0.

Gravity goes on while the keys are typed, so a screen may show a key's effect with a few
gravity steps before or after it: a screen is taken when it is the same in two reads in a
row and is what the game shows after the keys, in their order, with some gravity steps
between them. A key whose effect cannot be seen (a refused turn, a key the game drops) is
followed by v, which switches the preview and always redraws the panel, so that the screen
shows that the key was read. The pieces come from the Windows C library's rand(), so the
type of each new piece is taken from the screen: each of the six is tried.

The POSIX build is the reference for the look of the screen: its start screen, read through
tmux, must match the Windows build's (frame, empty well, every panel text and colour, the
cursor; the pieces and the characters of the panel's two-byte arrows aside), and so must its
panel in every state, speed and preview setting the Windows games went through.

  tests/windows/wine_games.py --posix build/blockfall --exe build-windows/blockfall.exe \\
      --driver build-windows/tests/console_driver.exe [--broken build-windows/tests/broken.tsv]

With --broken, each deliberately broken executable listed there is played too, and must fail
the check where its fault shows. Exit status: 0 all passed, 1 a check failed, 2 the check
could not run.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import game_model as model  # noqa: E402
import placement  # noqa: E402
import posix_screen  # noqa: E402
from wine_console import ConsoleDriver, WineError, WinePrefix  # noqa: E402
from wine_console import key as console_key  # noqa: E402

# The game's keys and what each does; every other key is read and dropped.
COMMANDS = {
    "4": "left", "Left": "left",
    "6": "right", "Right": "right",
    "2": "drop", "Down": "drop",
    "5": "turn", "8": "turn", "Up": "turn",
    "i": "faster", "I": "faster",
    "d": "slower", "D": "slower",
    "p": "pause", "P": "pause",
    "v": "preview", "V": "preview",
    "q": "quit", "Q": "quit", "Escape": "quit",
    "g": "go", "G": "go",
    "r": "reset", "R": "reset",
}

# Wine's _kbhit counts neither the last record in the console's input buffer nor a key-down
# without a character, so an arrow alone is never seen by the game. Each arrow is followed
# by this key, which the game reads and drops; then the arrow is delivered. (On Windows an
# arrow is seen on its own.)
FOLLOWER = "x"
# Switches the preview: always redraws the panel, so it shows that the keys before it were read.
SHOWN_KEY = "v"

# A pass lasts at least its 15 ms sleep (14 here, for a timer that ends a sleep early):
# the most gravity steps there can have been in a given time.
SHORTEST_PASS = 0.014
# Gravity steps a screen is first looked for with, and a bound on the search.
FEWEST_STEPS, MOST_STEPS = 3, 40
# Pieces landing in one step's search: more would take much longer than a step does.
MOST_LANDINGS = 2
# Seconds a step's screen is waited for once the game has read its keys (a key takes 60 to
# 150 ms under Wine; on a machine that is very busy, a redraw of the panel takes seconds),
# the keys waited for to be read, and the start screen waited for. A broken build gets the
# same: a fault must show where it is, not where a busy machine made a step slow.
STEP_TIMEOUT, KEYS_TIMEOUT, START_TIMEOUT = 30, 300, 300


class CheckFailed(Exception):
    pass


def code_page_decoder(code_page):
    codec = "cp%d" % code_page
    try:
        "".encode(codec)
    except LookupError:
        return None
    return lambda byte: bytes([byte]).decode(codec, "replace")


# ---- screens ----


def describe(cell):
    ch, attribute = cell
    return "%r in %s" % (ch, attribute)


def differences(expected, observed):
    """(column, row, expected cell, observed cell) for every cell that differs, and the
    cursor's places when they differ."""
    cells = []
    for i, (a, b) in enumerate(zip(expected.cells, observed.cells)):
        if a != b:
            cells.append((i % model.COLUMNS + 1, i // model.COLUMNS + 1, a, b))
    cursor = None if expected.cursor == observed.cursor else (expected.cursor, observed.cursor)
    return cells, cursor


def report_differences(expected, observed, limit=12):
    cells, cursor = differences(expected, observed)
    lines = ["column %d, row %d: expected %s, shown %s" % (x, y, describe(a), describe(b))
             for x, y, a, b in cells[:limit]]
    if len(cells) > limit:
        lines.append("... %d cells in all" % len(cells))
    if cursor:
        lines.append("cursor: expected at column %d, row %d; shown at column %d, row %d" % (cursor[0] + cursor[1]))
    return lines


# ---- one game on the Windows console ----


class Player:
    """Plays one game of the Windows build: types keys, and takes each screen only when it
    is one that the game can show after them."""

    def __init__(self, driver, name, log, verbose=False):
        self.driver = driver
        self.verbose = verbose
        self.name = name
        self.log = log
        self.game = None
        self.steps = 0
        self.keys_typed = 0
        self.panels = {}  # (state, speed, preview, score) -> the panel's cells as shown
        self.accepted_at = None
        self.events = []

    def since(self, game, event):
        """How often the event happened in `game` since the game last taken."""
        return game.log[len(self.game.log) if self.game else 0:].count(event)

    # -- finding the screen --

    def explore(self, commands, most_steps):
        """Every game that the commands, in order, can give with up to most_steps gravity
        steps between and after them, by their screens."""
        found = {}

        def visit(game, i, steps):
            if i == len(commands):
                found.setdefault(game.screen_key(), game)
            if i < len(commands):
                for after in model.branches(game, lambda g: g.command(commands[i])):
                    visit(after, i + 1, steps)
            if steps > 0 and game.state == model.RUNNING and self.since(game, "landed") < MOST_LANDINGS:
                for after in model.branches(game, lambda g: g.gravity()):
                    visit(after, i, steps - 1)

        visit(self.game, 0, most_steps)
        return found

    def gravity_steps_possible(self, elapsed, fastest):
        steps = int(elapsed / ((150 // fastest + 1) * SHORTEST_PASS)) + FEWEST_STEPS
        return max(FEWEST_STEPS, min(MOST_STEPS, steps))

    def await_screen(self, label, commands, accept=lambda game: True, fastest=None):
        """Reads the screen until it is one of the games that the commands can give (and
        that `accept` takes); that game is then the one played on."""
        fastest = fastest or self.game.speed
        started = time.monotonic()
        read_at = started if not commands else None
        searched = {}
        last = None
        while True:
            screen = self.driver.screen()
            now = time.monotonic()
            if read_at is None and screen.waiting_input <= 1:
                read_at = now
            elapsed = now - self.accepted_at
            most = self.gravity_steps_possible(elapsed, fastest)
            if most not in searched:
                searched[most] = {k: g for k, g in self.explore(commands, most).items() if accept(g)}
            candidates = searched[most]
            match = candidates.get(screen.key())
            # Only the last key-up record may still wait: every key-down has been read. A
            # key is carried out in the pass after it was read, so every key but the last
            # has been carried out; the last one shows on every screen that may be taken.
            if match is not None and screen.waiting_input <= 1:
                self.game = match
                self.accepted_at = now
                self.note_panel(screen)
                return screen, match, now
            last = screen
            deadline = read_at + STEP_TIMEOUT if read_at is not None else started + KEYS_TIMEOUT
            if screen.exit_status is not None or now > deadline:
                break
            time.sleep(0.02)
        self.fail(label, last, candidates.values(),
                  "the game ended" if last.exit_status is not None else
                  "none for %d s after the game read the keys" % STEP_TIMEOUT if read_at is not None else
                  "the game did not read the keys in %d s" % KEYS_TIMEOUT)

    def fail(self, label, screen, candidates, why):
        closest = min(candidates, key=lambda g: len(differences(g, screen)[0]), default=None)
        lines = ["%s: %s: the screen is not one the game can show (%s)" % (self.name, label, why)]
        if closest is not None:
            lines.append("closest expected screen (%d gravity steps), against the one shown:"
                         % self.since(closest, "gravity"))
            lines += ["  " + line for line in report_differences(closest, screen)]
            lines.append("expected:\n" + model.screen_text(closest))
        lines.append("shown:\n" + model.screen_text(screen))
        raise CheckFailed("\n".join(lines))

    def note_panel(self, screen):
        # The panel's first drawing takes the console's own attribute for its first rows;
        # the start screens are compared for it.
        g = self.game
        if g.state in (model.READY, model.RUNNING, model.PAUSED) and g.panel_drawings > 1:
            self.panels.setdefault((g.state, g.speed, g.preview, g.score), screen)

    # -- what a test does --

    def start(self, decoders):
        """The start screen: the frame, the empty well, the panel and the first piece."""
        candidates = {}
        for name, decode in decoders:
            for game in model.branches(model.Game(decode), lambda g: g.construct()):
                game.decoder_name = name
                candidates.setdefault(game.screen_key(), game)
        # Once every character and the cursor are as drawn, the drawing is over: nothing is
        # drawn before the first key, and each character took its attribute as it was written.
        texts = {(tuple(ch for ch, _ in g.cells), g.cursor) for g in candidates.values()}
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            screen = self.driver.screen()
            match = candidates.get(screen.key())
            if match is not None:
                break
            drawn = (tuple(ch for ch, _ in screen.cells), screen.cursor) in texts
            if drawn or screen.exit_status is not None or time.monotonic() > deadline:
                self.fail("the start screen", screen, candidates.values(),
                          "drawn to its end" if drawn else "the game ended" if screen.exit_status is not None
                          else "none for %d s" % START_TIMEOUT)
            time.sleep(0.05)
        self.game = match
        self.accepted_at = time.monotonic()
        self.note_panel(screen)
        self.log("%s: start screen as drawn, first piece %s, the arrows' bytes shown as %s"
                 % (self.name, model.letter(match.current.type), match.decoder_name))
        return screen

    def would_be_seen(self, commands):
        """Whether every screen the commands can give differs from every screen the game
        can show without the last of them."""
        without = {}
        for i in range(len(commands)):
            without.update(self.explore(commands[:i], FEWEST_STEPS))
        return not any(k in without for k in self.explore(commands, FEWEST_STEPS))

    def press(self, label, names):
        """Types the keys and waits for the screen that shows them. Returns that screen."""
        names = list(names)
        commands = [COMMANDS.get(n) for n in names]
        commands = [c for c in commands if c is not None]
        if not commands or not self.would_be_seen(commands):
            names.append(SHOWN_KEY)
            commands.append(COMMANDS[SHOWN_KEY])
        typed = []
        for n in names:
            typed.append(n)
            if n in ("Left", "Right", "Up", "Down"):
                typed.append(FOLLOWER)
        self.steps += 1
        self.keys_typed += len(typed)
        step = "step %d, keys [%s] (%s)" % (self.steps, " ".join(names), label)
        sent = time.monotonic()
        fastest = 10 if {"faster", "slower"} & set(commands) else None
        self.driver.type([console_key(n) for n in typed])
        gravity = len(self.game.log)
        screen, game, seen = self.await_screen(step, commands, fastest=fastest)
        self.note_step(step, seen - sent, game.log[gravity:].count("gravity"))
        return screen

    def note_step(self, step, took, gravity):
        self.events.append((step, took, gravity))
        if self.verbose:
            self.log("%s: %s: %.2f s, %d gravity steps" % (self.name, step, took, gravity))

    def await_landing(self, label):
        """Waits, typing nothing, until the falling piece has landed and the next one come in
        (or the game is lost)."""
        self.steps += 1
        step = "step %d, no key (%s)" % (self.steps, label)
        sent = time.monotonic()
        gravity = len(self.game.log)
        screen, game, seen = self.await_screen(step, [], accept=lambda g: self.since(g, "landed") > 0)
        self.note_step(step, seen - sent, game.log[gravity:].count("gravity"))
        return screen

    def hold(self, label, seconds):
        """Waits, typing nothing, and checks that the screen stayed as it was."""
        assert self.game.state != model.RUNNING
        time.sleep(seconds)
        self.steps += 1
        step = "step %d, no key (%s)" % (self.steps, label)
        screen = self.driver.screen()
        if screen.key() != self.game.screen_key():
            self.fail(step, screen, [self.game], "after %.1f s" % seconds)
        self.note_step(step, seconds, 0)

    def finish(self, how):
        """The game is over: the closing message, the last picture and exit status 0."""
        assert self.game.state == model.STOPPED
        status = self.driver.wait(30)
        if status is None:
            raise CheckFailed("%s: %s: the game still runs 30 s after it showed \"Game over!!!\"" % (self.name, how))
        screen = self.driver.screen()
        if status != 0:
            raise CheckFailed("%s: %s: exit status %d, not 0" % (self.name, how, status))
        message = [screen.cell(x, model.GAME_OVER[1]) for x in range(1, 1 + len(model.GAME_OVER_TEXT))]
        if "".join(ch for ch, _ in message) != model.GAME_OVER_TEXT or {a for _, a in message} != {model.TEXT_ATTRIBUTE}:
            raise CheckFailed("%s: %s: row 23 does not begin with \"Game over!!!\" in bright white (15): %s"
                              % (self.name, how, [describe(c) for c in message]))
        if screen.key() != self.game.screen_key():
            self.fail("after the end (%s)" % how, screen, [self.game], "the last one")
        self.log("%s: %s; \"Game over!!!\" at column 1, row 23 in 15, exit status 0, the last picture as drawn"
                 % (self.name, how))


# ---- the games ----


def drop_and_land(player, name, label):
    """Drops the falling piece (unless it already rests) and waits until it has landed and
    the next one come in, or the game is lost."""
    landed = player.game.log.count("landed")
    piece = player.game.current
    if not player.game.collides(piece.cells(piece.x, piece.y + 1)):
        player.press(label, [name])
    # Gravity may have landed it right after the drop, in the same step.
    if player.game.log.count("landed") == landed:
        player.await_landing("the piece lands, and the next comes in or has no room")


def push_to_wall(player, name, dx):
    """Moves the falling piece to a wall, and then once more: that move is refused."""
    while True:
        piece = player.game.current
        free = not player.game.collides(piece.cells(piece.x + dx, piece.y))
        player.press("to the wall" if free else "refused at the wall", [name])
        if not free:
            return


def turn_refused_at_wall(player, turn_key, move_key, dx):
    """Turns the piece against a wall until a turn there must be refused, and types that turn."""
    for _ in range(4):
        push_to_wall(player, move_key, dx)
        if player.game.turn_refused_by_wall():
            # A wall refuses it in every row: the screen must show it refused.
            player.press("a turn refused at the wall", [turn_key])
            return True
        player.press("a turn at the wall", [turn_key])
    return False


def play_keys_game(player):
    """Every key, in every state where it means something, then q."""
    player.press("moves, turns and drops do nothing before the start",
                 ["4", "6", "Left", "Right", "5", "8", "Up", "2", "Down"])
    if not player.game.preview:
        player.press("preview on", ["v"])
    player.press("preview off: the next piece's cells blanked", ["V"])
    player.press("preview on: the next piece shown", ["v"])
    player.press("speed up", ["i"])
    player.press("speed down", ["D"])
    player.press("speed down", ["d"])
    player.press("speed down", ["d"])
    player.press("speed 1 is the slowest", ["d"])
    player.press("pause before the start does nothing", ["p"])
    player.press("r does nothing", ["r"])
    player.press("keys the game drops", ["0", "1", "3", "7", "9", "x", "w", "Space", "Enter"])
    player.press("start", ["g"])
    player.press("left", ["4"])
    player.press("right", ["6"])
    player.press("left arrow", ["Left"])
    player.press("right arrow", ["Right"])
    player.press("turn", ["5"])
    player.press("turn", ["8"])
    player.press("up arrow: turn", ["Up"])
    player.press("go while running", ["G"])
    refused = (turn_refused_at_wall(player, "5", "4", -1) or turn_refused_at_wall(player, "Up", "Right", 1))
    # Every piece has a turn that one of the walls refuses.
    assert refused, "no turn refused at a wall for piece %s" % model.letter(player.game.current.type)
    drop_and_land(player, "2", "drop")
    push_to_wall(player, "Right", 1)
    drop_and_land(player, "Down", "down arrow: drop")
    player.press("pause", ["p"])
    player.press("moves, turns and drops do nothing while paused", ["4", "Left", "Up", "5", "2"])
    for _ in range(9):
        player.press("speed up while paused", ["I"])
    player.press("speed 10 is the fastest", ["i"])
    player.hold("nothing falls while paused", 1.5)
    player.press("speed down from 10: no digit left over", ["d"])
    player.press("preview off while paused", ["v"])
    player.press("resume", ["P"])
    player.press("pause", ["p"])
    player.press("go resumes", ["g"])
    player.press("stop", ["q"])
    player.finish("stopped by q")


def place_piece(player):
    """Brings the falling piece where it best helps to fill a row, by turns, moves and a
    drop, and waits for it to land."""
    landed = player.game.log.count("landed")
    turns, shift = placement.best(player.game)
    for name in ["5"] * turns + ["4" if shift < 0 else "6"] * abs(shift):
        if player.game.log.count("landed") != landed:
            return  # gravity has landed it meanwhile
        player.press("placing the piece to fill a row", [name])
    if player.game.log.count("landed") == landed:
        drop_and_land(player, "2", "drop")


def play_lost_game(player):
    """A row filled and removed, then the pieces dropped where they come in until there is
    no room for the next."""
    player.press("start", ["g"])
    player.press("preview on while running", ["V"])
    pieces = 0
    while player.game.score == 0 and player.game.state != model.STOPPED:
        pieces += 1
        # Placed for it, some nine pieces fill a row.
        assert pieces <= 40, "no row filled with 40 pieces"
        place_piece(player)
    assert player.game.score > 0, "lost before a row was filled"
    player.log("%s: a row filled and removed with %d pieces" % (player.name, pieces))
    while player.game.state != model.STOPPED:
        pieces += 1
        # Dropped where they come in, the pieces pile up in the middle: a few fill the well.
        assert pieces <= 80, "still not lost after 80 pieces"
        drop_and_land(player, "2" if pieces % 2 else "Down", "drop")
    player.log("%s: lost after %d pieces" % (player.name, pieces))
    player.finish("lost")


def play_escape_game(player):
    player.press("start", ["g"])
    player.press("pause", ["p"])
    player.press("Escape stops the game", ["Escape"])
    player.finish("stopped by Escape")


GAMES = (("keys game", play_keys_game), ("lost game", play_lost_game), ("Escape game", play_escape_game))


# ---- the POSIX build as the reference ----


def is_blank(ch):
    return ch in (" ", "")


def compare_cells(posix, wine, positions, arrows):
    """Differences between the two screens at the given cells: a character and its
    attribute where both show one, the background where both are blank (the foreground of
    a blank cannot be seen on a terminal); only the attributes of the arrows' cells."""
    found = []
    for x, y in positions:
        p_ch, p_attr = posix.cell(x, y)
        w_ch, w_attr = wine.cell(x, y)
        if (x, y) in arrows:
            # The first cell of an arrow shows a character on both; on the POSIX console
            # the second is the arrow's padding.
            same = p_attr is not None and (
                p_attr == w_attr if not is_blank(p_ch) and not is_blank(w_ch)
                else (p_attr >> 4) == (w_attr >> 4))
        elif is_blank(p_ch) and is_blank(w_ch):
            same = p_attr is not None and (p_attr >> 4) == (w_attr >> 4)
        else:
            same = p_ch == w_ch and p_attr == w_attr
        if not same:
            found.append("column %d, row %d: POSIX %s, Windows %s"
                         % (x, y, describe((p_ch, p_attr)), describe((w_ch, w_attr))))
    return found


def arrow_cells():
    return {(model.PANEL_X + 9 + i, model.WELL_Y + k) for k in range(1, 5) for i in (0, 1)}


def piece_cells(screen):
    return [(x, y) for y in range(model.WELL_Y, model.WELL_Y + model.WELL_HEIGHT)
            for x in range(model.WELL_X, model.WELL_X + model.WELL_WIDTH) if screen.cell(x, y)[0] in "abcdef"]


def posix_start_shown(screen):
    expected = model.panel_text(model.READY, False, model.SCORE_LINE, 0).rstrip()
    score = "".join(screen.cell(x, model.PANEL_ROWS[-1])[0]
                    for x in range(model.PANEL_X, model.PANEL_X + len(expected)))
    return score == expected and len(piece_cells(screen)) == 4


def compare_start_screens(posix, wine):
    """The two start screens: the same everywhere but in the pieces' cells (a piece of four
    letters in the well on both, in the same attribute) and the arrows' characters."""
    found = []
    posix_piece, wine_piece = piece_cells(posix), piece_cells(wine)
    for name, screen, cells in (("POSIX", posix, posix_piece), ("Windows", wine, wine_piece)):
        if len(cells) != 4 or len({screen.cell(x, y) for x, y in cells}) != 1:
            found.append("%s: the well shows %s, not one piece of four letters"
                         % (name, [screen.cell(*c) for c in cells]))
    if posix_piece and wine_piece and posix.cell(*posix_piece[0])[1] != wine.cell(*wine_piece[0])[1]:
        found.append("the piece's attribute: POSIX %s, Windows %s"
                     % (posix.cell(*posix_piece[0])[1], wine.cell(*wine_piece[0])[1]))
    left_out = set(posix_piece) | set(wine_piece)
    positions = [(x, y) for y in range(1, model.ROWS + 1) for x in range(1, model.COLUMNS + 1)
                 if (x, y) not in left_out]
    arrows = arrow_cells()
    for x, y in sorted(arrows):
        if x == model.PANEL_X + 9 and (is_blank(posix.cell(x, y)[0]) or ord(posix.cell(x, y)[0]) < 128):
            found.append("column %d, row %d: POSIX shows %r, not an arrow" % (x, y, posix.cell(x, y)[0]))
    found += compare_cells(posix, wine, positions, arrows)
    if posix.cursor != wine.cursor:
        found.append("cursor: POSIX at column %d, row %d; Windows at column %d, row %d" % (posix.cursor + wine.cursor))
    return found


def panel_positions():
    return [(x, y) for y in model.PANEL_ROWS for x in range(model.PANEL_X, model.COLUMNS + 1)]


class PosixPanels:
    """Brings the POSIX game into the states the Windows games went through, and compares
    its panel with theirs."""

    def __init__(self, tmux, exe):
        self.tmux = tmux
        self.exe = exe
        self.session = 0
        self.name = None

    def start(self):
        if self.name:
            self.tmux.kill(self.name)
        self.session += 1
        self.name = "posix%d" % self.session
        self.tmux.start(self.name, "exec env LANG=C.UTF-8 " + shlex.quote(os.path.abspath(self.exe)))
        self.state, self.speed, self.preview = model.READY, 3, False
        return posix_screen.wait_for(self.tmux, self.name, posix_start_shown, 60, "its start screen")

    def keys_to(self, state, speed, preview):
        keys = []
        current = self.state
        if current == model.RUNNING and (speed != self.speed or preview != self.preview):
            keys.append("p")
            current = model.PAUSED
        keys += ["i"] * max(0, speed - self.speed) + ["d"] * max(0, self.speed - speed)
        if preview != self.preview:
            keys.append("v")
        if state == model.RUNNING:
            keys += {model.READY: ["g"], model.PAUSED: ["p"], model.RUNNING: []}[current]
        elif state == model.PAUSED:
            keys += {model.READY: ["g", "p"], model.RUNNING: ["p"], model.PAUSED: []}[current]
        return keys

    def compare(self, target, wine_screen):
        """Differences between the POSIX game's panel in the target state and the Windows
        one's, with the POSIX screen, or ([], None)."""
        state, speed, preview, _ = target
        positions = panel_positions()
        arrows = arrow_cells()
        # A POSIX game that runs at a high speed may be lost meanwhile: a new one is started.
        for attempt in range(3):
            if self.name is None or self.tmux.dead(self.name) or (state == model.READY and self.state != model.READY):
                self.start()
            keys = self.keys_to(state, speed, preview)
            if keys:
                self.tmux.send(self.name, *keys)
            self.state, self.speed, self.preview = state, speed, preview
            try:
                posix_screen.wait_for(self.tmux, self.name,
                                      lambda s: not compare_cells(s, wine_screen, positions, arrows),
                                      15, "the same panel")
                return [], None
            except posix_screen.GameEnded:
                continue
            except TimeoutError:
                screen, _ = self.tmux.screen(self.name)
                return compare_cells(screen, wine_screen, positions, arrows), screen
        raise WineError("the POSIX game ended three times before it showed the panel")


# ---- the run ----


def run_game(prefix, args, name, play, exe, log, decoders_for):
    driver = ConsoleDriver(prefix, args.driver, exe)
    try:
        player = Player(driver, name, log, args.verbose)
        started = time.monotonic()
        start_screen = player.start(decoders_for(driver))
        play(player)
        took = time.monotonic() - started
        slowest = max((t for _, t, _ in player.events), default=0)
        log("%s: %d steps, %d keys, %.1f s; the slowest step's screen came %.2f s after its keys"
            % (name, player.steps, player.keys_typed, took, slowest))
        return player, start_screen
    finally:
        driver.close()


def load_broken(path):
    """The broken executables: name, executable, what is broken, where the check must fail."""
    broken = []
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, exe, what, where = line.rstrip("\n").split("\t")
                broken.append((name, exe, what, re.compile(where)))
    return broken


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--posix", default="build/blockfall", help="the POSIX build of the game")
    parser.add_argument("--cells", help="console_cells of the POSIX build, the observers' terminal and "
                        "layout sheet (default: tests/console_cells beside the POSIX build)")
    parser.add_argument("--exe", default="build-windows/blockfall.exe", help="the Windows build of the game")
    parser.add_argument("--driver", default="build-windows/tests/console_driver.exe", help="console_driver.exe")
    parser.add_argument("--broken", help="a list of deliberately broken executables that must fail the check")
    parser.add_argument("--games", default=",".join(name.split()[0] for name, _ in GAMES),
                        help="the games to play, of %(default)s")
    parser.add_argument("--verbose", action="store_true", help="tell every step and how long it took")
    parser.add_argument("--workdir", default="build-windows/wine-games",
                        help="where the Wine prefix is made, as prefix/: one left there is removed first, and the "
                        "new one once the run is over and Wine's processes have ended")
    args = parser.parse_args()

    for tool in ("wine", "wineboot", "tmux"):
        if not shutil.which(tool):
            print("wine_games: %s is not installed (Debian: apt-get install wine tmux)" % tool, file=sys.stderr)
            return 2
    cells = args.cells or os.path.join(os.path.dirname(args.posix), "tests", "console_cells")
    for path in (args.posix, cells, args.exe, args.driver) + ((args.broken,) if args.broken else ()):
        if not os.path.isfile(path):
            print("wine_games: %s does not exist; build it first" % path, file=sys.stderr)
            return 2

    model.use_layout(json.loads(subprocess.run([cells, "layout"], capture_output=True, text=True,
                                               check=True).stdout))

    workdir = os.path.abspath(args.workdir)
    prefix = WinePrefix(os.path.join(workdir, "prefix"))
    # The tmux socket goes in a short directory of its own: socket paths are limited in length.
    sockdir = tempfile.mkdtemp(prefix="blockfall-wine-")
    tmux = posix_screen.Tmux(sockdir, cells)

    def log(text):
        print("wine_games: " + text, flush=True)

    def decoders_for(driver):
        # The panel's bytes above 127 show as the console's output code page has them, as on
        # Windows, or as the Latin-1 characters of the same numbers, as under Wine: Wine's C
        # runtime turns the bytes a program writes to a console into those, whatever the
        # code page and whether they go out one at a time or in one write (a single _write
        # of 80 9F A1 F6 shows U+0080 U+009F U+00A1 U+00F6, where code page 1252 would give
        # the euro sign and Y with diaeresis).
        found = []
        decode = code_page_decoder(driver.output_code_page)
        if decode:
            found.append(("the console's output code page %d" % driver.output_code_page, decode))
        found.append(("Latin-1, as Wine's C runtime writes them (output code page %d, ANSI code "
                      "page %d)" % (driver.output_code_page, driver.ansi_code_page), chr))
        return found

    try:
        log("Wine prefix made in %.1f s" % prefix.boot())

        panels = PosixPanels(tmux, args.posix)
        posix_start = panels.start()

        all_panels = {}
        chosen = args.games.split(",")
        for name, play in GAMES:
            if name.split()[0] not in chosen:
                continue
            player, start_screen = run_game(prefix, args, name, play, args.exe, log, decoders_for)
            found = compare_start_screens(posix_start, start_screen)
            if found:
                raise CheckFailed("%s: the start screen differs from the POSIX build's:\n  %s\nPOSIX:\n%s\nWindows:\n%s"
                                  % (name, "\n  ".join(found), model.screen_text(posix_start),
                                     model.screen_text(start_screen)))
            for target, screen in player.panels.items():
                all_panels.setdefault(target, screen)
        log("the start screens match the POSIX build's, cell by cell and attribute by attribute, and the cursor")

        compared = 0
        order = sorted(all_panels, key=lambda t: (t[0] != model.READY, t[3], t[1], t[2], t[0]))
        for target in order:
            if target[3] != 0:
                continue  # the POSIX game scores nothing unless it is played for it
            found, screen = panels.compare(target, all_panels[target])
            if found:
                raise CheckFailed("the panel (%s, speed %d, preview %s) differs from the POSIX build's:"
                                  "\n  %s\nPOSIX:\n%s"
                                  % (target[0], target[1], "on" if target[2] else "off", "\n  ".join(found[:20]),
                                     model.screen_text(screen)))
            compared += 1
        log("the panel matches the POSIX build's in all %d states, speeds and preview settings the games went through"
            % compared)

        if args.broken:
            # The broken builds play at the same time, each in a console of its own.
            broken = load_broken(args.broken)

            def play_broken(entry):
                name, exe, _, _ = entry
                try:
                    run_game(prefix, args, "broken build %s" % name, play_keys_game, exe,
                             log if args.verbose else lambda text: None, decoders_for)
                except CheckFailed as failure:
                    return str(failure).split("\n", 1)[0]
                return None

            with concurrent.futures.ThreadPoolExecutor(max_workers=len(broken) or 1) as pool:
                outcomes = list(pool.map(play_broken, broken))
            for (name, _, what, where), first in zip(broken, outcomes):
                if first is None:
                    raise CheckFailed("the broken build %s (%s) passed the check" % (name, what))
                if not where.search(first):
                    raise CheckFailed("the broken build %s (%s) failed the check, but not where it should (%s): %s"
                                      % (name, what, where.pattern, first))
                log("the broken build %s (%s) fails the check: %s" % (name, what, first))
        log("all checks passed")
        return 0
    except CheckFailed as failure:
        print("wine_games: FAILED: %s" % failure, file=sys.stderr)
        return 1
    except (WineError, TimeoutError, posix_screen.GameEnded) as error:
        print("wine_games: could not run: %s" % error, file=sys.stderr)
        return 2
    finally:
        tmux.kill_server()
        shutil.rmtree(sockdir, ignore_errors=True)
        left = prefix.end()
        if left:
            print("wine_games: could not end the Wine processes %s" % left, file=sys.stderr)
        else:
            prefix.remove()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    sys.exit(main())
