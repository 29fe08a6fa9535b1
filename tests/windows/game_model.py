"""The game as its screen shows it: a model of blockfall that draws what the game draws,
cell by cell and in the same attributes, into a console screen of its own, so that a test
can say what the console must show after any key or gravity step and compare it with what
a console really shows.

The model follows the game's rules: the well of 13 x 15 cells at column 10, row 5, the six
pieces and their quarter turns, gravity, landing, full rows, the side panel and its
colours, the closing message. It knows every piece it has seen; a piece whose type the
game drew from its random generator and has not shown yet has no type here (None), and
the operations that need it say so (NeedType), so that a caller can try all six.
"""

import copy

COLUMNS, ROWS = 80, 25

# The well's geometry and the places around it (1-based console columns and rows), and the
# side panel's texts, from the observers' sheet of the game's layout (console_cells layout,
# which prints tests/observer/game_layout.h): use_layout() sets them before any game is
# modelled. The sheet is the C++ tests' own, read from the program that prints it rather
# than parsed out of the header, so the model takes exactly what the C++ side compiled.
WELL_X = WELL_Y = WELL_WIDTH = WELL_HEIGHT = None
START_PIVOT = PREVIEW_PIVOT = PARK = GAME_OVER = GAME_OVER_TEXT = None
PANEL_X = PANEL_ROWS = None
SPEED_LINE = SCORE_LINE = None
# (state, preview) -> the panel's lines, each a list of stretches or None (never written):
# ("text", bytes as characters 0 to 255), ("key", k) or ("number",).
PANEL_TEXTS = None


def use_layout(sheet):
    """Takes the layout from the sheet (a dict, as console_cells layout prints it)."""
    global WELL_X, WELL_Y, WELL_WIDTH, WELL_HEIGHT, START_PIVOT, PREVIEW_PIVOT, PARK, GAME_OVER
    global PANEL_X, PANEL_ROWS, GAME_OVER_TEXT, SPEED_LINE, SCORE_LINE, PANEL_TEXTS
    WELL_X, WELL_Y = sheet["well_column"], sheet["well_row"]
    WELL_WIDTH, WELL_HEIGHT = sheet["well_width"], sheet["well_height"]
    START_PIVOT = (sheet["start_column"], sheet["start_row"])
    PREVIEW_PIVOT = (sheet["preview_column"], sheet["preview_row"])
    PANEL_X = sheet["panel_column"]
    PANEL_ROWS = range(sheet["panel_first_row"], sheet["panel_last_row"] + 1)
    PARK = (sheet["park_column"], sheet["park_row"])
    GAME_OVER = (1, sheet["game_over_row"])
    GAME_OVER_TEXT = sheet["game_over"]
    SPEED_LINE, SCORE_LINE = sheet["speed_line"], sheet["score_line"]
    PANEL_TEXTS = {(texts["state"], texts["preview"]): texts["lines"] for texts in sheet["panel"]}

# Console attributes: the console's own (grey on black), keys, numbers, other panel text.
CONSOLE_ATTRIBUTE = 7
KEY_ATTRIBUTE = 10
NUMBER_ATTRIBUTE = 11
TEXT_ATTRIBUTE = 15

PAUSED, RUNNING, READY, STOPPED = "Paused", "Running", "Ready", "Stopped"
SHAPE_TYPES = 6

# The (column, row) offsets of each type's four blocks from its pivot, as it comes in.
SHAPES = (
    ((0, -1), (0, 0), (0, 1), (0, 2)),  # a: the bar
    ((0, -1), (0, 0), (1, 0), (1, -1)),  # b: the square, pivot at its lower left
    ((-1, 0), (0, 0), (0, 1), (0, 2)),  # c: bar of three, a block left of the pivot
    ((1, 0), (0, 0), (0, 1), (0, 2)),  # d: bar of three, a block right of the pivot
    ((1, -1), (1, 0), (0, 0), (0, 1)),  # e: two pairs, the right one higher
    ((-1, -1), (-1, 0), (0, 0), (0, 1)),  # f: two pairs, the left one higher
)


class NeedType(Exception):
    """An operation needs the type of a piece that the game has not shown yet."""


def panel_text(state, preview, line, number=0):
    """A panel line's text as the sheet has it in that state, its number filled in, bytes as
    characters 0 to 255."""
    return "".join(("%d" % number) if run[0] == "number" else run[1]
                   for run in PANEL_TEXTS[(state, preview)][line])


def letter(shape_type):
    return chr(ord("a") + shape_type)


def screen_text(screen):
    """The characters of a screen (a Game, or a console's or terminal's screen: anything with
    the cells row after row) as text, a line a row, without the blanks at the ends of the
    lines and the blank lines at the end."""
    lines = ["".join(screen.cells[(y - 1) * COLUMNS + x - 1][0] for x in range(1, COLUMNS + 1)).rstrip()
             for y in range(1, ROWS + 1)]
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


def without_full_rows(well):
    """The number of full rows in the well, and the well without them: the rows above come
    down, and empty rows come in at the top."""
    kept = [row for row in well if min(row) < 0]
    removed = len(well) - len(kept)
    return removed, [[-1] * WELL_WIDTH for _ in range(removed)] + kept


class Piece:
    __slots__ = ("type", "x", "y", "offsets", "visible")

    def __init__(self, shape_type, x, y, visible):
        self.type = shape_type
        self.x, self.y = x, y
        self.offsets = SHAPES[shape_type] if shape_type is not None else None
        self.visible = visible

    def copy(self):
        other = Piece(None, self.x, self.y, self.visible)
        other.type, other.offsets = self.type, self.offsets
        return other

    def cells(self, x=None, y=None, offsets=None):
        x = self.x if x is None else x
        y = self.y if y is None else y
        return [(x + dx, y + dy) for dx, dy in (offsets or self.offsets)]


class Game:
    """One game's screen and state. Every operation draws what the game draws for it."""

    def __init__(self, decode):
        # decode: what the console shows for a byte above 127 (one cell each).
        self.decode = decode
        self.cells = [(" ", CONSOLE_ATTRIBUTE)] * (COLUMNS * ROWS)
        self.cursor = (1, 1)
        self.attribute = CONSOLE_ATTRIBUTE
        self.state = READY
        self.speed = 3
        self.score = 0
        self.preview = False
        self.well = [[-1] * WELL_WIDTH for _ in range(WELL_HEIGHT)]
        self.current = None
        self.next = None
        self.panel_drawings = 0
        # Types to give, in this order, to the pieces whose type is needed and not known.
        self.choices = []
        self.log = []

    def copy(self):
        other = copy.copy(self)
        other.cells = list(self.cells)
        other.well = [list(row) for row in self.well]
        other.current = self.current.copy() if self.current else None
        other.next = self.next.copy() if self.next else None
        other.choices = list(self.choices)
        other.log = list(self.log)
        return other

    # ---- the console ----

    def gotoxy(self, x, y):
        if 1 <= x <= COLUMNS and 1 <= y <= ROWS:
            self.cursor = (x, y)

    def put(self, ch):
        if ch == "\n":
            self.cursor = (1, self.cursor[1] + 1)
            if self.cursor[1] > ROWS:
                raise AssertionError("the model does not scroll")
            return
        x, y = self.cursor
        self.cells[(y - 1) * COLUMNS + (x - 1)] = (ch, self.attribute)
        x += 1
        if x > COLUMNS:
            x, y = 1, y + 1
        self.cursor = (x, y)

    def write(self, text):
        for ch in text:
            self.put(ch)

    def write_bytes(self, data):
        for byte in data:
            self.put(chr(byte) if byte < 128 else self.decode(byte))

    def color(self, attribute):
        self.attribute = attribute

    def clear_screen(self):
        self.cells = [(" ", self.attribute)] * (COLUMNS * ROWS)
        self.cursor = (1, 1)

    def cell(self, x, y):
        return self.cells[(y - 1) * COLUMNS + (x - 1)]

    # ---- start and end ----

    def construct(self):
        """What the game does before its first pass: clear, draw the frame, the well and
        the panel, bring in the first piece."""
        self.clear_screen()
        self.draw_frame()
        self.draw_well()
        self.draw_panel()
        self.next_object()
        self.next_object()

    def finish_if_stopped(self):
        if self.state == STOPPED and "Game over" not in self.log:
            self.gotoxy(*GAME_OVER)
            self.write(GAME_OVER_TEXT + "\n")
            self.log.append("Game over")

    # ---- drawing ----

    def draw_frame(self):
        self.gotoxy(WELL_X - 1, WELL_Y - 1)
        self.write("+" + "-" * WELL_WIDTH + "+")
        for i in range(WELL_HEIGHT):
            self.gotoxy(WELL_X - 1, WELL_Y + i)
            self.write("|")
            self.gotoxy(WELL_X + WELL_WIDTH, WELL_Y + i)
            self.write("|")
        self.gotoxy(WELL_X - 1, WELL_Y + WELL_HEIGHT)
        self.write("+" + "-" * WELL_WIDTH + "+")

    def draw_well(self):
        for r in range(WELL_HEIGHT):
            self.gotoxy(WELL_X, WELL_Y + r)
            self.write("".join(" " if v < 0 else letter(v) for v in self.well[r]))

    def key(self, ch):
        self.color(KEY_ATTRIBUTE)
        self.write(ch)
        self.color(TEXT_ATTRIBUTE)

    def number(self, value):
        self.color(NUMBER_ATTRIBUTE)
        self.write("%d" % value)
        self.color(TEXT_ATTRIBUTE)

    def panel_row(self, k):
        self.gotoxy(PANEL_X, WELL_Y + k)

    def draw_panel(self):
        """The panel's lines as the sheet has them in the state shown: text in the colour in
        force, keys and numbers in theirs. (No command draws it once the game has stopped;
        were one to, it would be drawn as while Running.)"""
        self.panel_drawings += 1
        state = self.state if self.state != STOPPED else RUNNING
        for k, line in enumerate(PANEL_TEXTS[(state, self.preview)]):
            if line is None:
                continue
            self.panel_row(k)
            for run in line:
                if run[0] == "key":
                    self.key(run[1])
                elif run[0] == "number":
                    self.number(self.speed if k == SPEED_LINE else self.score)
                else:
                    self.write_bytes(run[1].encode("latin-1"))

    # ---- pieces ----

    def collides(self, cells):
        for x, y in cells:
            if not (WELL_X <= x < WELL_X + WELL_WIDTH and WELL_Y <= y < WELL_Y + WELL_HEIGHT):
                return True
            if self.well[y - WELL_Y][x - WELL_X] >= 0:
                return True
        return False

    def resolve(self, piece):
        """The piece, with its type: from the choices when it is not known."""
        if piece.type is None:
            if not self.choices:
                raise NeedType()
            piece.type = self.choices.pop(0)
            piece.offsets = SHAPES[piece.type]
        return piece

    def draw_piece(self, piece):
        if piece.visible:
            self.resolve(piece)
            for x, y in piece.cells():
                self.gotoxy(x, y)
                self.write(letter(piece.type))
        self.gotoxy(*PARK)

    def erase_piece(self, piece):
        # Blanks the piece's four cells, shown or not: a piece not shown yet has a type all
        # the same, and its cells are needed.
        self.resolve(piece)
        for x, y in piece.cells():
            self.gotoxy(x, y)
            self.write(" ")

    def new_piece(self, x, y, visible):
        """A piece made by the game: its type comes from the game's generator, and is known
        here once something on the screen depends on it."""
        piece = Piece(None, x, y, visible)
        self.draw_piece(piece)
        return piece

    def set_visible(self, piece, visible):
        piece.visible = visible
        self.erase_piece(piece)
        self.draw_piece(piece)

    def move_piece_to(self, piece, x, y):
        if self.collides(self.resolve(piece).cells(x, y)):
            return False
        self.erase_piece(piece)
        piece.x, piece.y = x, y
        self.draw_piece(piece)
        return True

    def step_piece(self, piece, dx, dy):
        if self.collides(piece.cells(piece.x + dx, piece.y + dy)):
            return 0
        self.erase_piece(piece)
        piece.x += dx
        piece.y += dy
        self.draw_piece(piece)
        return 1

    def drop_piece(self, piece):
        rows = 0
        while not self.collides(piece.cells(piece.x, piece.y + 1)):
            rows += 1
            self.erase_piece(piece)
            piece.y += 1
            self.draw_piece(piece)
        return rows

    @staticmethod
    def turned(offsets):
        return tuple((dy, -dx) for dx, dy in offsets)

    def rotate_piece(self, piece):
        offsets = self.turned(piece.offsets)
        if self.collides(piece.cells(offsets=offsets)):
            return False
        self.erase_piece(piece)
        piece.offsets = offsets
        self.draw_piece(piece)
        return True

    # ---- piece flow ----

    def next_object(self):
        if self.next is not None:
            piece = self.next
            self.current = piece
            if self.move_piece_to(piece, *START_PIVOT):
                self.set_visible(piece, True)
            else:
                self.state = STOPPED
        if self.state == STOPPED:
            self.next = None
        else:
            self.next = self.new_piece(PREVIEW_PIVOT[0], PREVIEW_PIVOT[1], self.preview)

    def gravity(self):
        """One gravity step: the falling piece goes a row down, or lands."""
        assert self.state == RUNNING
        self.log.append("gravity")
        if self.step_piece(self.current, 0, 1) == 0:
            self.dock()
            self.next_object()
            self.log.append("landed")
        self.finish_if_stopped()

    def dock(self):
        piece = self.current
        for x, y in piece.cells():
            self.well[y - WELL_Y][x - WELL_X] = piece.type
        removed, well = without_full_rows(self.well)
        if removed:
            self.well = well
            self.draw_well()
            self.score += removed
            self.draw_panel()

    # ---- commands ----

    def go(self):
        self.state = RUNNING
        if self.current is not None:
            self.set_visible(self.current, True)
        self.draw_panel()

    def toggle_pause(self):
        if self.state == PAUSED:
            self.state = RUNNING
        elif self.state == RUNNING:
            self.state = PAUSED
        self.draw_panel()

    def change_speed(self, delta):
        self.speed = max(1, min(10, self.speed + delta))
        self.draw_panel()

    def quit(self):
        self.state = STOPPED
        self.gotoxy(*PARK)

    def toggle_preview(self):
        self.preview = not self.preview
        if self.next is not None:
            self.set_visible(self.next, self.preview)
        self.draw_panel()

    def move(self, dx):
        if self.state == RUNNING:
            self.step_piece(self.current, dx, 0)

    def drop(self):
        if self.state == RUNNING:
            self.drop_piece(self.current)

    def rotate(self):
        if self.state == RUNNING:
            self.rotate_piece(self.current)

    def command(self, name):
        """Carries out a command as the game's loop does; none runs once the game is over."""
        if self.state == STOPPED:
            return
        actions = {
            "left": lambda: self.move(-1),
            "right": lambda: self.move(1),
            "drop": self.drop,
            "turn": self.rotate,
            "faster": lambda: self.change_speed(1),
            "slower": lambda: self.change_speed(-1),
            "pause": self.toggle_pause,
            "reset": lambda: None,
            "preview": self.toggle_preview,
            "quit": self.quit,
            "go": self.go,
            None: lambda: None,
        }
        actions[name]()
        self.finish_if_stopped()

    # ---- questions a test asks ----

    def turn_refused_by_wall(self):
        """Whether a turn of the falling piece now would be refused because it would put a
        block beside the well (and not only above it, or on a block)."""
        piece = self.current
        cells = piece.cells(offsets=self.turned(piece.offsets))
        return self.collides(cells) and any(not WELL_X <= x < WELL_X + WELL_WIDTH for x, _ in cells)

    def screen_key(self):
        return (tuple(self.cells), self.cursor)


def branches(game, operation):
    """Every game that `operation` (a function of a Game) can give: where the game draws a
    type from its generator that has not been seen, each of the six is tried."""
    results = []
    pending = [()]
    while pending:
        chosen = pending.pop()
        trial = game.copy()
        trial.choices = list(chosen)
        try:
            operation(trial)
        except NeedType:
            if len(chosen) >= 4:
                raise AssertionError("too many unseen piece types in one step")
            pending.extend(chosen + (t,) for t in range(SHAPE_TYPES))
            continue
        trial.choices = []
        results.append(trial)
    return results
