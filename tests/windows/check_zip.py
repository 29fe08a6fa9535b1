#!/usr/bin/env python3
"""Checks the Windows package that `make windows-package` made in a Windows build directory.

    python3 tests/windows/check_zip.py build-windows

The zip, blockfall-<version>-win64.zip with the version of the build, must hold exactly
blockfall.exe and README.txt, at its top level: the executable the build made, stripped
(no symbol table, no debugging sections, every other section byte for byte the build's);
the text with Windows' line ends (CR LF) on every line, in plain ASCII, telling to start
the game from a console window and why, the keys, the console size the game needs
(63 x 24), code page 950 for the panel's arrows, and the licence, word for word as LICENSE
has it. Prints each fault and exits 1 if there was any.
"""

import pathlib
import re
import struct
import sys
import zipfile

SOURCE = pathlib.Path(__file__).resolve().parents[2]

# What the text must say, each as a pattern, with what it is.
MUST_SAY = [
    (r"\bfrom a console window \(Command Prompt, PowerShell or Windows\s+Terminal\)",
     "to start it from a console window"),
    (r"\blast picture and your score stay in that window\b", "why: the last picture stays"),
    (r"(?s)\bdouble-click\b.*?\bcloses the moment the game\s+ends\b",
     "that a double-click's window closes when the game ends"),
    (r"\b63 columns wide and 24 rows high\b", "the console size needed"),
    (r"\bchcp 950\b", "how to set code page 950"),
    (r"\bcode page 950\b", "that the arrows need code page 950"),
    (r"^ +4 or Left arrow +move left$", "the key to move left"),
    (r"^ +6 or Right arrow +move right$", "the key to move right"),
    (r"^ +2 or Down arrow +drop to the bottom$", "the key to drop"),
    (r"^ +5, 8 or Up arrow +turn", "the keys to turn"),
    (r"^ +i / d +speed up / slow down", "the speed keys"),
    (r"^ +p +pause and resume$", "the pause key"),
    (r"^ +v +show or hide the next piece$", "the preview key"),
    (r"^ +g +start the game$", "the start key"),
    (r"^ +q or Escape +stop$", "the stop keys"),
]


def sections(exe: bytes):
    """A PE executable's COFF symbol table (offset, count) and its sections, by name."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    if exe[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE executable")
    count, _, symbols, nsymbols, optional = struct.unpack_from("<HIIIH", exe, pe + 6)
    table = pe + 24 + optional
    found = {}
    for i in range(count):
        name, _, _, size, offset = struct.unpack_from("<8sIIII", exe, table + 40 * i)
        found[name.rstrip(b"\0").decode("latin-1")] = exe[offset:offset + size]
    return (symbols, nsymbols), found


def stripping_faults(exe: bytes, built: bytes) -> list:
    """What shows that exe is not the built executable, stripped."""
    try:
        (symbols, nsymbols), kept = sections(exe)
        _, original = sections(built)
    except (ValueError, struct.error) as error:
        return [f"blockfall.exe: {error}"]
    faults = []
    if symbols or nsymbols:
        faults.append(f"blockfall.exe is not stripped: {nsymbols} symbols")
    # Debugging sections have long names, kept in the string table as /NUMBER.
    debug = [name for name in kept if name.startswith(("/", ".debug"))]
    if debug:
        faults.append(f"blockfall.exe is not stripped: debugging sections {debug}")
    wanted = {name: data for name, data in original.items() if not name.startswith(("/", ".debug"))}
    if kept.keys() - set(debug) != wanted.keys():
        faults.append(f"blockfall.exe has the sections {sorted(kept)}, the build's {sorted(original)}")
    changed = [name for name in wanted if name in kept and kept[name] != wanted[name]]
    if changed:
        faults.append(f"blockfall.exe is not the one the build made: sections {changed} differ")
    return faults


def version_of(build: pathlib.Path) -> str:
    cache = (build / "CMakeCache.txt").read_text()
    found = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", cache, re.M)
    if not found:
        raise SystemExit(f"check_zip: no project version in {build}/CMakeCache.txt")
    return found.group(1)


def check(build: pathlib.Path) -> list:
    faults = []
    version = version_of(build)
    path = build / f"blockfall-{version}-win64.zip"
    if not path.is_file():
        return [f"{path} does not exist (make windows-package makes it)"]
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        if bad is not None:
            faults.append(f"{bad}: its checksum is wrong")
        names = sorted(archive.namelist())
        if names != ["README.txt", "blockfall.exe"]:
            faults.append(f"holds {names}, not exactly blockfall.exe and README.txt")
        contents = {name: archive.read(name) for name in names}

    exe = contents.get("blockfall.exe")
    if exe is not None:
        faults += stripping_faults(exe, (build / "blockfall.exe").read_bytes())

    readme = contents.get("README.txt")
    if readme is None:
        return faults
    try:
        text = readme.decode("ascii")
    except UnicodeDecodeError as error:
        return faults + [f"README.txt is not plain ASCII: {error}"]
    if not text.endswith("\r\n"):
        faults.append("README.txt: its last line has no CR LF")
    for number, line in enumerate(text.split("\r\n"), 1):
        if "\r" in line or "\n" in line:
            faults.append(f"README.txt: line {number} has a line end other than CR LF")
    lines = text.replace("\r\n", "\n")
    if not lines.startswith(f"blockfall {version} for Windows"):
        faults.append(f"README.txt does not begin by naming blockfall {version}")
    for pattern, what in MUST_SAY:
        if not re.search(pattern, lines, re.M):
            faults.append(f"README.txt does not tell {what} (/{pattern}/)")
    licence = (SOURCE / "LICENSE").read_text().strip()
    if licence not in lines:
        faults.append("README.txt does not hold the licence as LICENSE has it")
    return faults


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    faults = check(pathlib.Path(sys.argv[1]))
    for fault in faults:
        print(f"check_zip: {fault}", file=sys.stderr)
    if faults:
        return 1
    print("check_zip: blockfall.exe, stripped, and README.txt, as they must be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
