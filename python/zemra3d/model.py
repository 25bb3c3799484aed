"""Analysis files from arrays: the model builder.

    import zemra3d
    model = zemra3d.Model(cell_size=0.1, materials={1: zemra3d.ALUMINIUM})   # mm; time step: stable x 0.8
    model.plate(100, 60, 1.0)                       # mm: 1000 x 600 x 10 cubes of material 1
    model.hole(centre=(60, 30), radius=4)           # a through hole, mm
    model.absorbing(10)                             # a 10 mm absorbing layer along the four sides
    model.actuator(at=(20, 30, 1.0), waveform=zemra3d.ToneBurst(250, cycles=5), direction="w")
    line = model.sensor_line(start=(30, 30, 1.0), end=(90, 30, 1.0), spacing=0.5, output="w")
    model.write("study/plate.txt")                  # plate.txt and its cube list plate_cubes.txt

Geometry: `model.cubes` is a 3-D array of material numbers (0: empty), indexed [i, j, k] along x,
y, z. Element [i, j, k] is the cube that fills i*dx <= x <= (i+1)*dx (likewise y, z), dx the cell
size; the analysis file names it cube (i+1, j+1, k+1). Nodes lie at multiples of dx: node (x, y, z)
of the analysis file is the point (x, y, z) * dx mm, so a plate from the builder spans 0 to its
length along each axis and its top face is the node layer z = thickness / dx. Positions given in mm
(sources, sensors, sets) are taken to the nearest node.

Units are those of the analysis file: lengths in mm, times in µs, frequencies in kHz, densities in
g/mm^3, velocities in mm/s. Every argument that cannot be written raises TypeError or ValueError
naming the argument.
"""
import hashlib
import math
import numbers
import os
import re
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

from . import cubelist
from .absorbing import FACES as _LAYER_FACES
from .absorbing import absorbing_section

# What the lexer keeps of a quoted name: letters (lower-cased), digits, _ . + - =.
_NAME = re.compile(r"^[A-Za-z0-9_.+\-=]+$")
_FILE_NAME = re.compile(r"^[a-z0-9_.+\-=]+$")
_MAX_COORDINATE = 32767
_OUTPUTS = "uvwm"
_DUMP_OUTPUTS = ("u0", "v0", "w0", "u1", "v1", "w1", "u2", "v2", "w2")
_FACES = ("top", "bottom")


def _number(name, value, *, positive=False, at_least=None):
    if isinstance(value, bool) or not isinstance(value, (numbers.Real, np.floating, np.integer)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"{name} must be finite, got {value!r}")
    if positive and value <= 0:
        raise ValueError(f"{name} must be positive, got {value!r}")
    if at_least is not None and value < at_least:
        raise ValueError(f"{name} must be at least {at_least!r}, got {value!r}")
    return value


def _integer(name, value, low, high):
    if isinstance(value, bool) or not isinstance(value, (numbers.Integral, np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    value = int(value)
    if not low <= value <= high:
        raise ValueError(f"{name} must be from {low} to {high}, got {value}")
    return value


def _text(value):
    """A number as the analysis file takes it: the shortest text that reads back exactly."""
    return repr(float(value))


def _point(name, value, size=3):
    array = np.asarray(value, dtype=np.float64) if not isinstance(value, str) else None
    if array is None or array.shape != (size,) or not np.isfinite(array).all():
        raise ValueError(f"{name} must be {size} finite numbers (mm), got {value!r}")
    return array


def _file_name(name, value):
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a string, not {type(value).__name__}")
    if not _FILE_NAME.match(value):
        raise ValueError(f"{name} {value!r}: analysis files take plain lower-case file names of letters, digits "
                         "and _ . + - = (no directory, no blank)")
    return value


@dataclass(frozen=True)
class Material:
    """An isotropic material: `density` in g/mm^3, `cl` and `ct` (longitudinal and transverse wave
    velocities) in mm/s, as the analysis file's format 0 takes them."""
    name: str
    density: float
    cl: float
    ct: float

    def __post_init__(self):
        if not isinstance(self.name, str) or not _NAME.match(self.name):
            raise ValueError(f"material name {self.name!r}: use letters, digits and _ . + - = only")
        _number("density", self.density, positive=True)
        _number("cl", self.cl, positive=True)
        _number("ct", self.ct, at_least=0.0)
        if self.ct >= self.cl:
            raise ValueError(f"ct ({self.ct} mm/s) must be below cl ({self.cl} mm/s)")

    @classmethod
    def _as_read(cls, name, density, cl, ct):
        """A material as a file defines it, which the reader accepts whatever its values."""
        material = object.__new__(cls)
        for key, value in (("name", name), ("density", density), ("cl", cl), ("ct", ct)):
            object.__setattr__(material, key, value)
        return material

    @classmethod
    def from_elastic(cls, name, density, young, poisson):
        """A material from its density (g/mm^3), Young's modulus (Pa) and Poisson's ratio, with the
        reader's format-1 formulas (cL^2 = E (1 - nu) / ((1 + nu) (1 - 2 nu) rho), cT^2 = E / (2 (1 + nu) rho))."""
        density, young = _number("density", density, positive=True), _number("young", young, positive=True)
        poisson = _number("poisson", poisson)
        if not -1 < poisson < 0.5:
            raise ValueError(f"poisson must lie between -1 and 0.5, got {poisson}")
        cl = math.sqrt(young * (1 - poisson) / ((1 + poisson) * (1 - 2 * poisson) * density))
        return cls(name, density, cl, math.sqrt(young / (2 * (1 + poisson)) / density))

    def stable_time_step(self, cell_size):
        """The largest stable time step (µs) of the interior of a body of this material with cubes of
        `cell_size` mm: the von Neumann limit of the update (the figure `zemra3d check` reports).
        Free faces lower a body's true limit by up to a few per cent."""
        l2m, m = self.cl ** 2, self.ct ** 2  # (lambda + 2 mu) / rho and mu / rho, (mm/s)^2
        if l2m - 2 * m <= 2 * m:  # lambda <= 2 mu: the checkerboard wave
            seconds = cell_size / math.sqrt(l2m + 2 * m)
        else:
            seconds = 2 * math.sqrt(2) / 3 * cell_size * math.sqrt(l2m - m) / l2m
        return seconds * 1e6


ALUMINIUM = Material("aluminium", 2.7e-3, 6.32e6, 3.13e6)
STEEL = Material("steel", 7.85e-3, 5.9e6, 3.2e6)


class ToneBurst:
    """A sine of `frequency` kHz in a Hann window `cycles` periods long, starting at `phase` degrees:
    the reader's continuous wave with the Hann window envelope."""

    def __init__(self, frequency, cycles=5, phase=0.0):
        self.frequency = _number("frequency", frequency, positive=True)
        self.cycles = _number("cycles", cycles, positive=True)
        self.phase = _number("phase", phase)

    @property
    def duration(self):
        """Length in µs."""
        return self.cycles * 1000.0 / self.frequency

    def _definition(self):
        return ("  Input = definition\n  Type = continuouswave\n  Waveform = sine\n  Envelope = hannwindow\n"
                f"  Frequency = {_text(self.frequency)}\n  Duration = {_text(self.duration)}\n"
                f"  Phase = {_text(self.phase)}\n")

    def samples(self, time_step):
        """The samples the reader generates at `time_step` µs: ceil(duration / time step) of them,
        sin(phase + 2 pi f t) (1 - cos(2 pi t / T)) / 2 at t = 0, dt, 2 dt, ..."""
        count = math.ceil(self.duration / time_step)
        t = np.arange(count) * (time_step * 1e-6)
        duration = self.duration * 1e-6
        g = 2 * np.pi * t
        return np.sin(self.phase / 180 * np.pi + g * self.frequency * 1000) * (1 - np.cos(g / duration)) * 0.5


class Gaussian:
    """A gaussian pulse `duration` µs long, exp(-5 ((t - T/2) / (T/2))^2): the reader's gaussian."""

    def __init__(self, duration):
        self.duration = _number("duration", duration, positive=True)

    def _definition(self):
        return ("  Input = definition\n  Type = fullpulse\n  Waveform = gaussian\n  Envelope = none\n"
                f"  Frequency = 0\n  Duration = {_text(self.duration)}\n  Phase = 0\n")

    def samples(self, time_step):
        """The samples the reader generates at `time_step` µs: ceil(duration / time step) of them at
        t = 0, dt, 2 dt, ..."""
        count = math.ceil(self.duration / time_step)
        half = self.duration / 2
        u = (np.arange(count) * time_step - half) * 10 / half
        return np.exp(-0.05 * u * u)


class Samples:
    """A waveform given sample by sample, one value a time step of the model."""

    def __init__(self, values):
        values = np.asarray(values, dtype=np.float64)
        if values.ndim != 1 or not len(values) or not np.isfinite(values).all():
            raise ValueError("samples must be a non-empty 1-D array of finite numbers")
        self.values = values

    def samples(self, time_step):
        """The values as given (one a time step of `time_step` µs, whatever it is)."""
        return self.values


@dataclass
class SensorLine:
    """Sensors along a line: `ids` in order from the start, their nodes, and their distances (mm)
    from the first one along the line."""
    ids: list
    nodes: np.ndarray
    distances: np.ndarray
    output: str


@dataclass
class _Sensor:
    id: int
    node: tuple
    output: str
    file: str = None
    fileformat: str = "txt"


@dataclass
class _Dump:
    id: int
    output: str
    file: str = None
    fileformat: str = "txt"


@dataclass
class _Actuator:
    node: tuple
    waveform: object
    direction: str
    method: str
    amplitude: float
    start: float
    table: int = 0


@dataclass
class _Piezo:
    id: int
    node: tuple
    normal: str
    points: tuple
    component: str
    waveform: object
    method: str
    amplitude: float
    start: float


@dataclass
class _Set:
    id: int
    nodes: np.ndarray


@dataclass
class _Sections:
    actuators: list = field(default_factory=list)
    piezos: dict = field(default_factory=dict)
    sensors: dict = field(default_factory=dict)
    dumps: dict = field(default_factory=dict)
    sets: dict = field(default_factory=dict)
    tables: dict = field(default_factory=dict)
    absorbing: object = None  # (faces, width in cells, the section's text)


class Model:
    """An analysis built from arrays: cell size (mm), time step (µs; None takes the model's own
    stable step times `safety`: resolved_time_step), the materials by number (1 ... 255), the
    cubes as a 3-D array of material numbers (0: empty) and the sections. See the module's text
    for the geometry. `start_time` µs and `room_temperature` °C go to the ANALYSIS section."""

    def __init__(self, cell_size, time_step=None, *, safety=0.8, materials=None, cubes=None, start_time=0.0,
                 room_temperature=25.0):
        self.cell_size = _number("cell_size", cell_size, positive=True)
        self.time_step = None if time_step is None else _number("time_step", time_step, positive=True)
        self.safety = _number("safety", safety, positive=True)
        if self.safety > 1:
            raise ValueError(f"safety must not exceed 1, got {safety}")
        self.start_time = _number("start_time", start_time, at_least=0.0)
        self.room_temperature = _number("room_temperature", room_temperature, at_least=-273.15)
        self.materials = {}
        for index, material in (materials or {}).items():
            self.add_material(index, material)
        self._cubes = None
        if cubes is not None:
            self.cubes = cubes
        self.damping = None
        self._sections = _Sections()
        self._model_limit = None  # (what it depends on, the limit in µs)

    # Materials and cubes ------------------------------------------------------------------------

    def add_material(self, index, material):
        """Defines material number `index` (1 ... 255) as a `Material`."""
        index = _integer("material index", index, 1, 255)
        if not isinstance(material, Material):
            raise TypeError(f"material {index} must be a zemra3d.Material, not {type(material).__name__}")
        self.materials[index] = material

    @property
    def cubes(self):
        """The 3-D array (nx, ny, nz) of material numbers, uint8; 0 is empty. None until set."""
        return self._cubes

    @cubes.setter
    def cubes(self, array):
        """Takes a 3-D integer array of material numbers 0 ... 255 (copied as uint8); clears damping."""
        array = np.asarray(array)
        if array.ndim != 3:
            raise ValueError(f"cubes must be a 3-D array (nx, ny, nz), got shape {array.shape}")
        if array.dtype.kind not in "iub":
            raise TypeError(f"cubes must hold integer material numbers, not {array.dtype}")
        if array.size and (array.min() < 0 or array.max() > 255):
            raise ValueError(f"cubes hold material numbers 0 ... 255, found {array.min()} ... {array.max()}")
        if max(array.shape) > _MAX_COORDINATE - 1:
            raise ValueError(f"cubes: at most {_MAX_COORDINATE - 1} cubes along an axis, got shape {array.shape}")
        self._cubes = np.ascontiguousarray(array, dtype=np.uint8)
        self.damping = None

    @property
    def shape(self):
        """(nx, ny, nz) of the cube array."""
        return self._require_cubes().shape

    @property
    def size(self):
        """The box of the cube array in mm, (x, y, z)."""
        return tuple(n * self.cell_size for n in self.shape)

    def _require_cubes(self):
        if self._cubes is None:
            raise ValueError("the model has no cubes yet: set model.cubes or call model.plate()")
        return self._cubes

    def cells(self, length):
        """The number of cubes that make `length` mm, refusing a length that is not a whole number of
        cells (to a thousandth of a cell)."""
        count = length / self.cell_size
        whole = round(count)
        if abs(count - whole) > 1e-3 or whole < 1:
            raise ValueError(f"{length} mm is not a whole number of cells of {self.cell_size} mm")
        return int(whole)

    def centres(self):
        """Open grids x, y, z (mm) of the cube centres, which broadcast to the cube array's shape:
        `model.cubes[(x - 50)**2 + (y - 30)**2 < 16] = 0` cuts a hole of radius 4 mm at (50, 30)."""
        nx, ny, nz = self.shape
        dx = self.cell_size
        return ((np.arange(nx) + 0.5) * dx)[:, None, None], ((np.arange(ny) + 0.5) * dx)[None, :, None], \
            ((np.arange(nz) + 0.5) * dx)[None, None, :]

    def plate(self, length, width, thickness, material=1):
        """Makes the cubes a plate `length` x `width` x `thickness` mm (whole numbers of cells) of
        material number `material`; returns the model."""
        material = self._material(material)
        shape = (self.cells(_number("length", length, positive=True)),
                 self.cells(_number("width", width, positive=True)),
                 self.cells(_number("thickness", thickness, positive=True)))
        cubes = np.full(shape, material, dtype=np.uint8)
        self.cubes = cubes
        return self

    def _material(self, material, allow_empty=False):
        material = _integer("material", material, 0 if allow_empty else 1, 255)
        if material and material not in self.materials:
            raise ValueError(f"material {material} is not defined (defined: {sorted(self.materials)})")
        return material

    def _depth_mask(self, depth, face):
        """Cubes whose centre lies within `depth` mm of the top (largest z) or bottom face; the whole
        thickness for None."""
        z = self.centres()[2]
        if depth is None:
            return np.ones_like(z, dtype=bool)
        depth = _number("depth", depth, positive=True)
        if face not in _FACES:
            raise ValueError(f"face must be 'top' or 'bottom', not {face!r}")
        top = self.shape[2] * self.cell_size
        return z > top - depth if face == "top" else z < depth

    def hole(self, centre, radius, *, depth=None, face="top", material=0):
        """Cuts a cylindrical hole along z at `centre` (x, y mm) of `radius` mm: through the whole
        thickness, or `depth` mm deep from the `face` ("top" or "bottom"). The cubes whose centre
        lies inside become `material` (0: empty; another number fills the hole). Returns the model."""
        self._require_cubes()
        cx, cy = _point("centre", centre, 2)
        radius = _number("radius", radius, positive=True)
        material = self._material(material, allow_empty=True)
        x, y, _ = self.centres()
        inside = ((x - cx) ** 2 + (y - cy) ** 2 <= radius * radius) & self._depth_mask(depth, face)
        self._cubes[np.broadcast_to(inside, self.shape)] = material
        return self

    def notch(self, start, end, *, width, depth=None, face="top", material=0):
        """Cuts a notch along the segment from `start` to `end` (x, y mm): the cubes whose centre
        lies within `width` / 2 mm of the segment, and the cubes the segment passes through (so that
        the cut is face-connected whatever its width and direction), within `depth` mm of the `face`
        (the whole thickness for None: a through slot). Returns the model."""
        self._require_cubes()
        a, b = _point("start", start, 2), _point("end", end, 2)
        width = _number("width", width, positive=True)
        material = self._material(material, allow_empty=True)
        x, y, _ = self.centres()
        d = b - a
        length2 = float(d @ d)
        t = np.clip(((x - a[0]) * d[0] + (y - a[1]) * d[1]) / length2, 0, 1) if length2 > 0 else 0.0
        px, py = x - (a[0] + t * d[0]), y - (a[1] + t * d[1])
        near = np.broadcast_to(px * px + py * py <= (width / 2) ** 2, self.shape[:2] + (1,)).copy()
        i, j = self._path_cells(a, b)
        near[i, j, 0] = True
        inside = near & self._depth_mask(depth, face)
        self._cubes[np.broadcast_to(inside, self.shape)] = material
        return self

    def _path_cells(self, a, b):
        """Array indices (i, j) of the cubes the segment from a to b (mm) passes through, with a
        cube added at every diagonal step (through a corner) so that consecutive cubes share a face."""
        dx = self.cell_size
        # The segment's parameters where it meets the lines between cubes; between two of them it
        # lies in one cube, found at their middle.
        t = [np.array([0.0, 1.0])]
        for axis in (0, 1):
            if b[axis] != a[axis]:
                lines = np.arange(np.ceil(min(a[axis], b[axis]) / dx), np.floor(max(a[axis], b[axis]) / dx) + 1) * dx
                t.append((lines - a[axis]) / (b[axis] - a[axis]))
        t = np.unique(np.clip(np.concatenate(t), 0, 1))
        middle = (t[:-1] + t[1:]) / 2 if len(t) > 1 else t
        ij = np.floor((a + middle[:, None] * (b - a)) / dx).astype(np.int64)
        ij = ij[np.r_[True, (np.diff(ij, axis=0) != 0).any(axis=1)]]
        diagonal = (np.diff(ij, axis=0) != 0).all(axis=1)
        filler = np.stack([ij[1:, 0][diagonal], ij[:-1, 1][diagonal]], axis=1)
        cells = np.concatenate([ij, filler])
        nx, ny, _ = self.shape
        keep = (cells[:, 0] >= 0) & (cells[:, 0] < nx) & (cells[:, 1] >= 0) & (cells[:, 1] < ny)
        return cells[keep, 0], cells[keep, 1]

    def crack(self, start, end, *, depth=None, face="top"):
        """A crack: the cubes the segment from `start` to `end` (x, y mm) passes through, face-
        connected (see `notch`), `depth` mm deep from `face` (through for None). Returns the model."""
        return self.notch(start, end, width=1e-9 * self.cell_size, depth=depth, face=face)

    def region(self, selection, material):
        """Sets the cubes of `selection` to `material` (a number of the table; 0 empties them):
        `selection` is a boolean array of the cube array's shape (or one that broadcasts to it, as the
        grids of `centres()` give), or a box ((x0, y0, z0), (x1, y1, z1)) in mm whose cubes with a
        centre inside are taken. Returns the model."""
        cubes = self._require_cubes()
        material = self._material(material, allow_empty=True)
        cubes[self._selection(selection)] = material
        return self

    def _selection(self, selection):
        if isinstance(selection, np.ndarray) and selection.dtype == bool:
            try:
                return np.broadcast_to(selection, self.shape)
            except ValueError:
                raise ValueError(f"selection of shape {selection.shape} does not fit the cubes {self.shape}") from None
        try:
            lo, hi = (_point("selection corner", c) for c in selection)
        except (TypeError, ValueError):
            raise ValueError("selection must be a boolean array or a box ((x0, y0, z0), (x1, y1, z1)) in mm") from None
        lo, hi = np.minimum(lo, hi), np.maximum(lo, hi)
        x, y, z = self.centres()
        return np.broadcast_to((x >= lo[0]) & (x <= hi[0]) & (y >= lo[1]) & (y <= hi[1]) & (z >= lo[2]) & (z <= hi[2]),
                               self.shape)

    def damp(self, selection, coefficient):
        """Makes the cubes of `selection` (as for `region`) damping cubes of the DAMPING section with
        `coefficient` (a number, or an array of the cube array's shape); empty positions stay empty.
        The damping solver (solver "damping") damps them with coefficient x 10^exponent per second;
        every other solver treats them as ordinary cubes of their material. Returns the model."""
        cubes = self._require_cubes()
        chosen = self._selection(selection)
        values = np.asarray(coefficient, dtype=np.float64)
        if not np.isfinite(values).all():
            raise ValueError("coefficient must be finite")
        if self.damping is None:
            self.damping = np.full(cubes.shape, np.nan)
        self.damping[chosen & (cubes != 0)] = np.broadcast_to(values, cubes.shape)[chosen & (cubes != 0)] \
            if values.ndim else float(values)
        return self

    # Positions ----------------------------------------------------------------------------------

    def node(self, at):
        """The node (x, y, z) of the analysis file nearest to the point `at` (mm)."""
        p = _point("at", at)
        return tuple(int(v) for v in np.rint(p / self.cell_size))

    def position(self, node):
        """The point (mm) of node (x, y, z) of the analysis file."""
        return tuple(float(v) * self.cell_size for v in node)

    def _model_node(self, name, at):
        """The nearest node to `at`, which must touch a cube of the model (the solver calculates no
        other)."""
        node = self.node(at)
        cubes = self._require_cubes()
        nx, ny, nz = cubes.shape
        # Node n touches the cubes n-1 and n of the array along each axis (cube index a fills a..a+1).
        xs = [a for a in (node[0] - 1, node[0]) if 0 <= a < nx]
        ys = [a for a in (node[1] - 1, node[1]) if 0 <= a < ny]
        zs = [a for a in (node[2] - 1, node[2]) if 0 <= a < nz]
        if not (xs and ys and zs) or not cubes[np.ix_(xs, ys, zs)].any():
            raise ValueError(f"{name} {tuple(at)} is node {node}, which touches no cube of the model")
        return node

    # Sections -----------------------------------------------------------------------------------

    def actuator(self, at, waveform, *, direction="w", method="force", amplitude=1.0, start=0.0):
        """A point actuator at the node nearest `at` (mm): `waveform` a ToneBurst, Gaussian (the
        reader generates the samples) or Samples (a TABLE section); `direction` any of "u", "v", "w";
        `method` "force" (added to the node's displacement each step) or "absolute" (imposed);
        `amplitude` scales the waveform; `start` delays it (µs)."""
        node = self._model_node("at", at)
        if not isinstance(waveform, (ToneBurst, Gaussian, Samples)):
            raise TypeError(f"waveform must be a ToneBurst, Gaussian or Samples, not {type(waveform).__name__}")
        direction = _letters("direction", direction, "uvw")
        if method not in ("force", "absolute"):
            raise ValueError(f"method must be 'force' or 'absolute', not {method!r}")
        actuator = _Actuator(node, waveform, direction, method, _number("amplitude", amplitude),
                             _number("start", start, at_least=0.0))
        if isinstance(waveform, Samples):
            actuator.table = self._table(waveform.values)
        self._sections.actuators.append(actuator)

    def _table(self, values):
        for table_id, existing in self._sections.tables.items():
            if existing is values:
                return table_id
        table_id = len(self._sections.tables) + 1
        self._sections.tables[table_id] = values
        return table_id

    def piezo(self, piezo_id, corner, size, waveform, *, normal="z", component=None, method="force",
              amplitude=1.0, start=0.0):
        """A rectangular piezo patch of points one cell apart: `corner` (mm) its first point, `size`
        (a, b) its extent in mm along the two axes of its plane (y, z for normal "x"; x, z for "y";
        x, y for "z"). Its four corner points carry `waveform` (ToneBurst, Gaussian or Samples,
        sampled here at the model's time step) on `component` ("u", "v" or "w"; default: along the
        normal) and nothing on the others; the points between are interpolated by the solver."""
        piezo_id = _integer("piezo_id", piezo_id, 1, 2**31 - 1)
        if piezo_id in self._sections.piezos:
            raise ValueError(f"piezo_id {piezo_id} is used already")
        if normal not in ("x", "y", "z"):
            raise ValueError(f"normal must be 'x', 'y' or 'z', not {normal!r}")
        component = {"x": "u", "y": "v", "z": "w"}[normal] if component is None else component
        if component not in ("u", "v", "w"):
            raise ValueError(f"component must be 'u', 'v' or 'w', not {component!r}")
        a, b = _point("size", size, 2)
        points = (self.cells(a) + 1 if a > 0 else 1, self.cells(b) + 1 if b > 0 else 1)
        node = self._model_node("corner", corner)
        # The far corner must lie on the model as well.
        along = {"x": (1, 2), "y": (0, 2), "z": (0, 1)}[normal]
        far = list(node)
        far[along[0]] += points[0] - 1
        far[along[1]] += points[1] - 1
        self._model_node("corner + size", self.position(far))
        if not hasattr(waveform, "samples"):
            raise TypeError(f"waveform must be a ToneBurst, Gaussian or Samples, not {type(waveform).__name__}")
        if method not in ("force", "absolute"):
            raise ValueError(f"method must be 'force' or 'absolute', not {method!r}")
        self._sections.piezos[piezo_id] = _Piezo(piezo_id, node, normal, points, component, waveform, method,
                                                 _number("amplitude", amplitude), _number("start", start, at_least=0.0))

    def sensor(self, sensor_id, at, *, output="uvw", file=None, fileformat="txt"):
        """A sensor at the node nearest `at` (mm) recording `output` (letters of "uvwm": the
        displacements along x, y, z and their magnitude) every step. `file` names its output file
        (default: <analysis name>_sensor<id>.txt, or .mat for `fileformat` "mat"). Returns the id."""
        sensor_id = _integer("sensor_id", sensor_id, 1, 2**31 - 1)
        if sensor_id in self._sections.sensors:
            raise ValueError(f"sensor_id {sensor_id} is used already")
        node = self._model_node("at", at)
        output = _letters("output", output, _OUTPUTS, repeat=True)
        file = None if file is None else _file_name("file", file)
        if fileformat not in ("txt", "mat"):
            raise ValueError(f"fileformat must be 'txt' or 'mat', not {fileformat!r}")
        self._sections.sensors[sensor_id] = _Sensor(sensor_id, node, output, file, fileformat)
        return sensor_id

    def sensor_line(self, start, end, *, count=None, spacing=None, output="w", first_id=None):
        """Sensors from `start` to `end` (mm), either `count` of them evenly spaced or one every
        `spacing` mm from `start`; ids from `first_id` on (default: after the largest id in use).
        Returns a SensorLine (ids, nodes, distances along the line in mm)."""
        a, b = _point("start", start), _point("end", end)
        length = float(np.linalg.norm(b - a))
        if (count is None) == (spacing is None):
            raise ValueError("give either count or spacing")
        if count is not None:
            count = _integer("count", count, 2, 1 << 20)
            if length == 0:
                raise ValueError("start and end of a line of sensors must differ")
            fractions = np.linspace(0, 1, count)
        else:
            spacing = _number("spacing", spacing, positive=True)
            fractions = np.arange(0, length + 1e-9 * max(length, 1), spacing) / (length if length else 1)
        points = a + fractions[:, None] * (b - a)
        nodes = np.array([self._model_node("sensor line point", p) for p in points])
        if len(np.unique(nodes, axis=0)) < len(nodes):
            raise ValueError(f"{'spacing' if spacing is not None else 'count'}: two sensors of the line fall on the "
                             f"same node (cells of {self.cell_size} mm)")
        first_id = (max(self._sections.sensors, default=0) + 1) if first_id is None else first_id
        first_id = _integer("first_id", first_id, 1, 2**31 - 1 - len(nodes))
        ids = list(range(first_id, first_id + len(nodes)))
        used = set(ids) & set(self._sections.sensors)
        if used:
            raise ValueError(f"first_id: sensor ids {sorted(used)[:5]} are used already")
        output = _letters("output", output, _OUTPUTS, repeat=True)
        for sensor_id, node in zip(ids, nodes):
            self._sections.sensors[sensor_id] = _Sensor(sensor_id, tuple(int(v) for v in node), output)
        unit = (b - a) / length if length else np.zeros(3)
        distances = (nodes * self.cell_size - nodes[0] * self.cell_size) @ unit
        return SensorLine(ids, nodes, distances, output)

    def dump(self, dump_id, *, output="u0v0w0", file=None, fileformat="txt"):
        """A DUMP: the displacement components `output` ("u0v0w0": current u, v, w; u1 ... w2 the
        earlier time levels) of every node, written when the host asks. `file` as for sensors."""
        dump_id = _integer("dump_id", dump_id, 1, 2**31 - 1)
        if dump_id in self._sections.dumps:
            raise ValueError(f"dump_id {dump_id} is used already")
        pairs = [output[i:i + 2] for i in range(0, len(output), 2)] if isinstance(output, str) else None
        if not pairs or len(output) % 2 or any(p not in _DUMP_OUTPUTS for p in pairs):
            raise ValueError(f"output must list components u0 ... w2, like 'u0v0w0', got {output!r}")
        file = None if file is None else _file_name("file", file)
        if fileformat not in ("txt", "mat"):
            raise ValueError(f"fileformat must be 'txt' or 'mat', not {fileformat!r}")
        self._sections.dumps[dump_id] = _Dump(dump_id, output, file, fileformat)

    def set(self, set_id, *, at=None, nodes=None):
        """A SET of points the host can read and write between steps: `at` points in mm (taken to
        the nearest nodes) or `nodes` (n, 3) integer nodes of the analysis file."""
        set_id = _integer("set_id", set_id, 1, 2**31 - 1)
        if (at is None) == (nodes is None):
            raise ValueError("give either at (mm) or nodes")
        if at is not None:
            points = np.asarray(at, dtype=np.float64).reshape(-1, 3)
            chosen = np.rint(points / self.cell_size).astype(np.int64)
        else:
            chosen = np.asarray(nodes)
            if chosen.dtype.kind not in "iu":
                raise TypeError(f"nodes must be integers, not {chosen.dtype}")
            chosen = chosen.reshape(-1, 3).astype(np.int64)
        if not len(chosen):
            raise ValueError("a set needs at least one point")
        if chosen.min() < 0 or chosen.max() > _MAX_COORDINATE:
            raise ValueError(f"{'at' if at is not None else 'nodes'}: set points must be nodes 0 ... "
                             f"{_MAX_COORDINATE}")
        self._sections.sets[set_id] = _Set(set_id, chosen)

    def absorbing(self, width, *, faces="x- x+ y- y+", frequency=None, strength=None, stiffness=None,
                  profile=None):
        """An absorbing layer (the ABSORBING section) `width` mm deep (a whole number of cells) inward
        from `faces` of the model's box ("x-" ... "z+" or "all"; by default a plate's four cut edges,
        its top and bottom staying free); `frequency` kHz (default: the excitation's), `strength`,
        `stiffness`, `profile` as the section takes them. A second call replaces the layer, None
        removes it. The layer must be narrower than the model's cubes along each chosen face's axis."""
        if width is None:
            self._sections.absorbing = None
            return
        try:
            cells = self.cells(_number("width", width, positive=True))
        except ValueError as error:
            raise ValueError(f"width: {error}") from None
        if isinstance(faces, str):
            names = faces.replace(",", " ").split()
        elif isinstance(faces, (list, tuple)):
            names = list(faces)
        else:
            raise TypeError(f"faces must be a string or a list of faces, not {type(faces).__name__}")
        text = absorbing_section(names, cells, frequency=frequency, strength=strength, stiffness=stiffness,
                                 profile=profile)
        self._sections.absorbing = (_LAYER_FACES if "all" in names else tuple(dict.fromkeys(names)), cells, text)

    def _check_absorbing(self):
        s = self._sections
        faces, cells, text = s.absorbing
        for face in faces:
            axis = "xyz".index(face[0])
            occupied = np.flatnonzero(self._cubes.any(axis=tuple(a for a in range(3) if a != axis)))
            extent = int(occupied[-1] - occupied[0] + 1)
            if cells >= extent:
                raise ValueError(f"absorbing width of {cells} cells is not less than the model's {extent} cubes "
                                 f"along {face[0]} (face {face})")
        excited = s.piezos or any(a.table or isinstance(a.waveform, ToneBurst) for a in s.actuators)
        if "Frequency" not in text and not excited:
            raise ValueError("absorbing: give frequency, the layer's design frequency: no excitation of the model "
                             "has one (a Gaussian pulse has none)")

    # Writing ------------------------------------------------------------------------------------

    def resolved_time_step(self, solver=None):
        """The time step (µs) the file gets: the one given, else `safety` times the model's own
        stable step (free faces, thin plates and material contrasts included), which the solver
        library finds on the model as written (Solver.stable_time_step): `solver` (a Solver), or
        the package's library when none is given (initialized for the question if it was not).
        It is asked of the body alone (cubes, damping cubes, materials): an absorbing layer can only
        raise the limit. The answer is kept until they or the cell size change."""
        from .solver import Solver  # the solver module needs the library; the builder alone does not

        if solver is not None and not isinstance(solver, Solver):
            raise TypeError(f"solver must be a zemra3d.Solver, not {type(solver).__name__}")
        if self.time_step is not None:
            return self.time_step
        self._check_body()
        depends = hashlib.blake2b(self._cubes.tobytes(), digest_size=16)
        if self.damping is not None:
            depends.update(np.isfinite(self.damping).tobytes())
        depends.update(repr((self._cubes.shape, self.cell_size, sorted(self.materials.items()))).encode())
        if self._model_limit is None or self._model_limit[0] != depends.digest():
            interior = min(self.materials[m].stable_time_step(self.cell_size) for m in self._used_materials())
            with tempfile.TemporaryDirectory() as folder:
                analysis = self._write(Path(folder) / "limit.txt", self.safety * interior, body_only=True)
                self._model_limit = (depends.digest(), _stable_time_step(analysis, solver))
        return self.safety * self._model_limit[1]

    def _used_materials(self):
        counts = np.bincount(self._require_cubes().reshape(-1), minlength=256)
        return [m for m in range(1, 256) if counts[m]]

    def _check_body(self):
        used = self._used_materials()
        if not used:
            raise ValueError("cubes: the model has no cube")
        missing = sorted(set(used) - set(self.materials))
        if missing:
            raise ValueError(f"cubes use materials {missing} that are not defined")

    def _check(self):
        self._check_body()
        s = self._sections
        if not s.actuators and not s.piezos:
            raise ValueError("the model needs at least one actuator or piezo")
        if not s.sensors and not s.dumps:
            raise ValueError("the model needs at least one sensor or dump")
        if s.absorbing:
            self._check_absorbing()

    def write(self, path, *, solver=None):
        """Writes the analysis file `path` and, beside it, its cube list <name>_cubes.txt (and
        <name>_damping.txt with damping cubes). Returns the analysis file's path. `solver`: see
        resolved_time_step."""
        if not isinstance(path, (str, os.PathLike)):
            raise TypeError(f"path must be a path, not {type(path).__name__}")
        path = Path(path)
        _file_name("path (its file name)", path.stem.lower() or "model")
        return self._write(path, self.resolved_time_step(solver))

    def _write(self, path, dt, body_only=False):
        stem = _file_name("path (its file name)", path.stem.lower() or "model")
        if body_only:
            self._check_body()
        else:
            self._check()
        path.parent.mkdir(parents=True, exist_ok=True)
        cubes_name = f"{stem}_cubes.txt"
        with open(path.parent / cubes_name, "wb") as stream:
            cubelist.write_cube_section(stream, self._without_damping(), (1, 1, 1))
        parts = [f"% Written by the zemra3d Python package's model builder: {self.shape} cubes of "
                 f"{_text(self.cell_size)} mm.\n",
                 f"ANALYSIS\n  CellSize = {_text(self.cell_size)}\n  TimeStep = {_text(dt)}\n"
                 f"  StartTime = {_text(self.start_time)}\n  RoomTemperature = {_text(self.room_temperature)}\nEND\n",
                 "MATERIALS\n"]
        for index in sorted(self.materials):
            m = self.materials[index]
            parts.append(f'  {index} 0 "{m.name}" {_text(m.density)} {_text(m.cl)} {_text(m.ct)}\n')
        parts.append(f'END\ninclude "{cubes_name}"\n')
        if self.damping is not None and np.isfinite(self.damping).any():
            damping_name = f"{stem}_damping.txt"
            with open(path.parent / damping_name, "wb") as stream:
                cubelist.write_damping_section(stream, self._cubes, self.damping, (1, 1, 1))
            parts.append(f'include "{damping_name}"\n')
        if body_only:
            # The reader asks for an excitation and an output: one of no amplitude at the first
            # cube's corner, and a dump.
            corner = np.argwhere(self._cubes)[0] + 1
            parts.append(f"ACTUATOR\n  Shape = point\n  Position = {corner[0]} {corner[1]} {corner[2]}\n"
                         f"  Method = force\n  Direction = w\n  Amplitude = 0\n  Start = 0\n"
                         f"{Gaussian(1.0)._definition()}END\n"
                         "DUMP\n  ID = 1\n  Output = w0\n  FileName = \"limit_dump.txt\"\n  FileFormat = txt\nEND\n")
        else:
            if self._sections.absorbing:
                parts.append(self._sections.absorbing[2])
            parts.extend(self._section_texts(stem, dt))
        path.write_text("".join(parts), encoding="ascii")
        return path

    def _without_damping(self):
        if self.damping is None:
            return self._cubes
        plain = self._cubes.copy()
        plain[np.isfinite(self.damping)] = 0
        return plain

    def _section_texts(self, stem, dt):
        s = self._sections
        for table_id, values in s.tables.items():
            yield _table_text(table_id, values, "TABLE")
        for a in s.actuators:
            text = (f"ACTUATOR\n  Shape = point\n  Position = {a.node[0]} {a.node[1]} {a.node[2]}\n"
                    f"  Method = {a.method}\n  Direction = {' '.join(a.direction)}\n  Amplitude = {_text(a.amplitude)}\n"
                    f"  Start = {_text(a.start)}\n")
            if a.table:
                text += f"  Input = wave\n  Table = {a.table}\n"
            else:
                text += a.waveform._definition()
            yield text + "END\n"
        for p in s.piezos.values():
            yield _piezo_text(p, dt)
        for sensor in s.sensors.values():
            file = sensor.file or f"{stem}_sensor{sensor.id}.{sensor.fileformat}"
            yield (f"SENSOR\n  ID = {sensor.id}\n  Shape = point\n  Position = {sensor.node[0]} {sensor.node[1]} "
                   f"{sensor.node[2]}\n  Output = {' '.join(sensor.output)}\n  FileName = \"{file}\"\n"
                   f"  FileFormat = {sensor.fileformat}\nEND\n")
        for d in s.dumps.values():
            file = d.file or f"{stem}_dump{d.id}.{d.fileformat}"
            pairs = " ".join(d.output[i:i + 2] for i in range(0, len(d.output), 2))
            yield (f"DUMP\n  ID = {d.id}\n  Output = {pairs}\n  FileName = \"{file}\"\n  FileFormat = {d.fileformat}\n"
                   "END\n")
        for st in s.sets.values():
            rows = cubelist.format_records([st.nodes[:, 0], st.nodes[:, 1], st.nodes[:, 2]]).decode("ascii")
            yield f"SET\n  ID = {st.id}\n  Count = {len(st.nodes)}\n  DATA\n{rows}  END\nEND\n"

    # What the builder knows of the sections, for results -------------------------------------------

    @property
    def sensors(self):
        """{id: (node, output letters)} of the sensors defined so far."""
        return {i: (s.node, s.output.upper()) for i, s in self._sections.sensors.items()}


def _stable_time_step(analysis, solver):
    """The model's own stable step (µs) of the analysis file, from `solver` or the package's library."""
    from .errors import ZemraError
    from .solver import Solver

    if solver is None:
        solver = Solver(initialize=False)
        try:
            return solver.stable_time_step(analysis).time_step_us
        except ZemraError as error:
            if error.code != 6:  # 6: the library is not initialized
                raise
            solver.initialize(use_cuda=False)
    return solver.stable_time_step(analysis).time_step_us


def _letters(name, value, allowed, repeat=False):
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a string of the letters {', '.join(allowed)}")
    letters = value.lower().replace(" ", "")
    if not letters or any(c not in allowed for c in letters) or (not repeat and len(set(letters)) < len(letters)):
        raise ValueError(f"{name} must be letters of {', '.join(allowed)}, got {value!r}")
    return letters


def _table_text(table_id, values, keyword):
    texts = [_text(v) for v in values]
    body = "\n".join("    " + " ".join(texts[i:i + 8]) for i in range(0, len(texts), 8))
    return f"{keyword}\n  ID = {table_id}\n  Count = {len(values)}\n  DATA\n{body}\n  END\nEND\n"


def _piezo_text(p, dt):
    """The PIEZO section: table 1 holds zeros, table 2 the waveform; the corner points carry the
    waveform on their component, the others are interpolated."""
    samples = np.asarray(p.waveform.samples(dt), dtype=np.float64)
    direction = {"x": "1 0 0", "y": "0 1 0", "z": "0 0 1"}[p.normal]
    na, nb = p.points
    corners = {(0, 0), (na - 1, 0), (0, nb - 1), (na - 1, nb - 1)}
    tables = ["1", "1", "1"]
    tables["uvw".index(p.component)] = "2"
    lines = []
    for b in range(nb):
        for a in range(na):
            lines.append(f"    {a} {b} t {' '.join(tables)}" if (a, b) in corners else f"    {a} {b} i")
    return (f"PIEZO\n  ID = {p.id}\n  Position = {p.node[0]} {p.node[1]} {p.node[2]}\n  Direction = {direction}\n"
            f"  Method = {p.method}\n  Amplitude = {_text(p.amplitude)}\n  Start = {_text(p.start)}\n"
            f"  Count = {na * nb}\n"
            + _table_text(1, np.zeros(len(samples)), "table") + _table_text(2, samples, "table")
            + "  DATA\n" + "\n".join(lines) + "\n  END\nEND\n")
