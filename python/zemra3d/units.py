"""Warnings about materials written in another unit system than the analysis file's.

Analysis files use lengths in mm, times in us, velocities in mm/s and densities in g/mm^3: only in
those units is the built-in air of the empty positions (1.225e-6 g/mm^3, 343 000 mm/s) real air.
The library does not expose the materials, so the ANALYSIS and MATERIALS sections are read here
with the file's own token rules; the texts and limits are those of `zemra3d check`."""
import os

import numpy as np

AIR_DENSITY = 1.225e-6
# Air denser than this fraction of a material warns: real solids stay below 1.3e-3 (polyethylene),
# while a density in kg/mm^3 gives at least 0.05.
AIR_DENSITY_RATIO = 1e-2
# A longitudinal velocity below this (mm/s, slower than sound in air) is taken for m/s.
SLOWEST_VELOCITY = 1e5


class UnitWarning(UserWarning):
    """A material of the loaded analysis looks written in another unit system."""


class ScanError(Exception):
    """The file is not what the scan expects; the library's own reading judges it."""


# Byte classes: 0 invalid, 1 end, 2 blank, 3 comment mark, 4 line end, 5 exponent letter, 6 letter,
# 7 digit, 8 point, 9 sign, 10 equals sign, 11 quote.
_CLASS = [0] * 256
_CLASS[0] = 1
for _byte, _kind in ((9, 2), (32, 2), (44, 2), (36, 3), (37, 3), (59, 3), (10, 4), (13, 4), (46, 8), (43, 9),
                     (45, 9), (61, 10), (34, 11), (95, 6)):
    _CLASS[_byte] = _kind
for _byte in range(128):
    if chr(_byte).isalpha():
        _CLASS[_byte] = 5 if chr(_byte) in "Ee" else 6
    elif chr(_byte).isdigit():
        _CLASS[_byte] = 7

# Scanner transitions: below 128 the next state; 128 + kind ends the token with the byte, 192 + kind
# ends it before the byte; 224 and above are lexical errors.
_TABLE = [
    [224, 129, 0, 10, 0, 1, 1, 2, 8, 11, 131, 9],
    [225, 196, 132, 132, 132, 1, 1, 1, 196, 196, 196, 196],
    [226, 197, 133, 133, 133, 5, 226, 2, 3, 197, 197, 197],
    [226, 197, 133, 133, 133, 5, 226, 4, 226, 197, 197, 197],
    [226, 197, 133, 133, 133, 5, 226, 4, 226, 197, 197, 197],
    [226, 227, 226, 226, 228, 226, 226, 7, 226, 6, 226, 226],
    [226, 227, 226, 226, 228, 226, 226, 7, 226, 226, 226, 226],
    [226, 197, 133, 133, 133, 226, 226, 7, 226, 197, 197, 197],
    [226, 227, 226, 226, 228, 226, 226, 4, 226, 226, 226, 226],
    [225, 227, 9, 9, 228, 9, 9, 9, 9, 9, 9, 134],
    [10, 129, 10, 10, 130, 10, 10, 10, 10, 10, 10, 10],
    [224, 226, 11, 226, 228, 226, 226, 2, 8, 226, 226, 226],
]
END_OF_INPUT, COMMENT, EQUALS, KEYWORD, NUMBER, STRING = 1, 2, 3, 4, 5, 6


def _scan(data, position):
    """One raw token of `data` from `position`: (kind, text, next position)."""
    state, text = 0, bytearray()
    while True:
        byte = data[position] if position < len(data) else 0
        entry = _TABLE[state][_CLASS[byte]]
        if entry >= 224:
            raise ScanError(f"lexical error {entry} at byte {position}")
        if entry >= 192:
            return entry - 192, text.decode("ascii"), position
        if position < len(data):
            position += 1
        if _CLASS[byte] >= 5 and byte != 34:
            text.append(byte | 0x20 if 65 <= byte <= 90 else byte)
        if entry >= 128:
            return entry - 128, text.decode("ascii"), position
        state = entry


def _tokens(path):
    """The significant tokens of the file and the files it includes, as (kind, text)."""
    base = os.path.dirname(os.path.abspath(path))
    opened = {os.path.abspath(path)}
    stack = [[_read(path), 0]]
    while stack:
        data, position = stack[-1]
        kind, text, stack[-1][1] = _scan(data, position)
        if kind == END_OF_INPUT:
            stack.pop()
        elif kind == KEYWORD and text == "include":
            kind, name, stack[-1][1] = _scan(data, stack[-1][1])
            included = os.path.join(base, name)
            if kind != STRING or included in opened:
                raise ScanError("bad include")
            opened.add(included)
            stack.append([_read(included), 0])
        elif kind != COMMENT:
            yield kind, text


def _read(path):
    with open(path, "rb") as f:
        return f.read().split(b"\0", 1)[0]


class _Reader:
    def __init__(self, path):
        self._tokens = _tokens(path)

    def next(self):
        return next(self._tokens, (END_OF_INPUT, ""))

    def number(self, token=None):
        kind, text = token or self.next()
        if kind != NUMBER:
            raise ScanError("number expected")
        return float(text)

    def value(self):
        token = self.next()
        return self.number(self.next() if token[0] == EQUALS else token)


def _velocities(density, young, poisson):
    """cL and cT of a material given by density, Young's modulus and Poisson's ratio, with the
    library's IEEE arithmetic (an impossible material gives inf or nan, not an exception)."""
    density, young, poisson = np.float64(density), np.float64(young), np.float64(poisson)
    with np.errstate(all="ignore"):
        longitudinal = np.sqrt(young * (1.0 - poisson) / ((1.0 + poisson) * (1.0 - 2.0 * poisson) * density))
        transverse = np.sqrt(young / (2.0 * (1.0 + poisson)) / density)
    return float(longitudinal), float(transverse)


def read_materials(path):
    """The cell size, the time step in s and the materials of an analysis file, each material as
    (index, name, density, cL, cT) at the room temperature. Raises ScanError or OSError on a file
    this scan does not follow."""
    reader = _Reader(path)
    kind, text = reader.next()
    if (kind, text) != (KEYWORD, "analysis"):
        raise ScanError("ANALYSIS expected")
    properties = {"roomtemperature": 25.0}
    while (token := reader.next()) != (KEYWORD, "end"):
        if token[0] != KEYWORD:
            raise ScanError("property expected")
        properties[token[1]] = reader.value()
    if reader.next() != (KEYWORD, "materials") or "cellsize" not in properties or "timestep" not in properties:
        raise ScanError("MATERIALS expected")
    room = properties["roomtemperature"]
    materials = []
    while (token := reader.next()) != (KEYWORD, "end"):
        index, form = int(reader.number(token)), int(reader.number())
        kind, name = reader.next()
        if kind != STRING or form not in (0, 1, 2):
            raise ScanError("material expected")
        values = [reader.number() for _ in range(9 if form == 2 else 3)]
        if form == 2:
            values = [c[0] * room * room + c[1] * room + c[2] for c in zip(*[iter(values)] * 3)]
        density, first, second = values
        velocities = (first, second) if form == 0 else _velocities(density, first, second)
        materials.append((index, name, density, *velocities))
    return properties["cellsize"], properties["timestep"] / 1e6, materials


def _number(value):
    return f"{value:.4g}"


def unit_warnings(path):
    """One text per material of the analysis file whose values look like another unit system,
    naming the material and the value the analysis units expect: the warnings of `zemra3d check`."""
    cell_size, time_step, materials = read_materials(path)
    warnings = []
    for index, name, density, longitudinal, transverse in materials:
        material = f"material #{index} {name}"
        if density > 0 and AIR_DENSITY > AIR_DENSITY_RATIO * density:
            warnings.append(
                f"{material}: the built-in air of the empty positions ({_number(AIR_DENSITY)} g/mm^3) is "
                f"{_number(100 * AIR_DENSITY / density)} % of its density {_number(density)} and loads every free "
                f"surface; densities are in g/mm^3: if {_number(density)} is in kg/mm^3, write "
                f"{_number(density * 1e3)}")
        # A file in other consistent units has a time step that suits its velocities; one in mm with
        # velocities in m/s steps a thousand times too finely.
        if 0 < longitudinal < SLOWEST_VELOCITY and longitudinal * time_step / cell_size < 1e-2:
            warnings.append(
                f"{material}: cL {_number(longitudinal)} and cT {_number(transverse)} look like m/s; velocities are "
                f"in mm/s: write cL {_number(longitudinal * 1e3)} and cT {_number(transverse * 1e3)}")
    return warnings
