"""Results as arrays: sensor traces with their time axis, a line of sensors as a distance-time
array, and snapshots and dumps as fields on the grid of nodes.

Times are in µs, lengths in mm. Node (x, y, z) of the analysis file lies at (x, y, z) * cell size.
Row r of a sensor's data is the field after step r + 1: at start time + (r + 1) * time step (rows a
sensor recorded before `Solver.clear_sensor` are gone; the rows kept end at the last step done).
"""
import os
import re
import tempfile
from collections import namedtuple

import numpy as np

from .files import DumpFile, read_dump

SensorInfo = namedtuple("SensorInfo", "id node output start_time")
SensorInfo.__doc__ = """A sensor of the loaded analysis: id, node (x, y, z), output names ("U", "V",
"W", "M", one a column of its data) and the analysis' start time (µs)."""
SensorInfo.id.__doc__ = "the sensor's id"
SensorInfo.node.__doc__ = "the node (x, y, z) of the analysis file it records"
SensorInfo.output.__doc__ = "the names of its data's columns: U, V, W (displacements along x, y, z), M (magnitude)"
SensorInfo.start_time.__doc__ = "the analysis' start time (µs): row r of the data is at start + (r + 1) time step"


class Traces:
    """One sensor's samples: `values` (rows = steps, one column an output), `time` (µs, one a row),
    `names` of the columns, the sensor's `id`, `node` and `position` (mm). `traces["W"]` is a column."""

    def __init__(self, values, time, names, sensor_id=None, node=None, cell_size=None):
        self.values = np.asarray(values)
        self.time = np.asarray(time, dtype=np.float64)
        if self.values.ndim != 2 or len(self.time) != self.values.shape[0]:
            raise ValueError(f"values {self.values.shape} and time {self.time.shape} do not match")
        self.names = list(names)
        if len(self.names) != self.values.shape[1]:
            raise ValueError(f"{len(self.names)} names for {self.values.shape[1]} columns")
        self.id, self.node, self.cell_size = sensor_id, node, cell_size

    @property
    def position(self):
        """The sensor's point in mm (None without node and cell size)."""
        if self.node is None or self.cell_size is None:
            return None
        return tuple(float(v) * self.cell_size for v in self.node)

    @property
    def time_step(self):
        """µs between rows (None with fewer than two rows)."""
        return float(self.time[1] - self.time[0]) if len(self.time) > 1 else None

    def __getitem__(self, name):
        name = name.upper()
        if name not in self.names:
            raise KeyError(f"sensor {self.id} records {', '.join(self.names)}, not {name}")
        return self.values[:, self.names.index(name)]

    def __repr__(self):
        return f"Traces(sensor {self.id}, {len(self.time)} rows, {'/'.join(self.names)})"


def time_axis(rows, time_step, start_time=0.0, last_step=None):
    """Times (µs) of `rows` sensor rows whose last is the field after step `last_step` (default:
    `rows`): start_time + (last_step - rows + r + 1) * time_step."""
    last_step = rows if last_step is None else last_step
    return start_time + (np.arange(rows) + (last_step - rows + 1)) * time_step


class DistanceTime:
    """A line of sensors as one array: `values[i, j]` is the component at `distances[i]` (mm along
    the line from its first sensor) and `time[j]` (µs); `ids`, `nodes` and `positions` (mm) of the
    sensors in the same order."""

    def __init__(self, values, distances, time, component, ids=None, nodes=None, cell_size=None):
        self.values = np.asarray(values, dtype=np.float64)
        self.distances = np.asarray(distances, dtype=np.float64)
        self.time = np.asarray(time, dtype=np.float64)
        if self.values.shape != (len(self.distances), len(self.time)):
            raise ValueError(f"values {self.values.shape} do not match {len(self.distances)} distances and "
                             f"{len(self.time)} times")
        self.component = component
        self.ids = None if ids is None else list(ids)
        self.nodes = None if nodes is None else np.asarray(nodes)
        self.cell_size = cell_size

    @property
    def positions(self):
        """The sensors' points in mm (None without nodes and cell size)."""
        return None if self.nodes is None or self.cell_size is None else self.nodes * self.cell_size

    def between(self, start=None, stop=None):
        """The same line with the times from `start` to `stop` µs only (say, before an edge's echo
        arrives)."""
        keep = np.ones(len(self.time), bool)
        if start is not None:
            keep &= self.time >= start
        if stop is not None:
            keep &= self.time <= stop
        if not keep.any():
            raise ValueError(f"no time of the line lies between {start} and {stop} µs")
        return DistanceTime(self.values[:, keep], self.distances, self.time[keep], self.component, self.ids,
                            self.nodes, self.cell_size)

    @classmethod
    def from_traces(cls, traces, component):
        """The line of the sensors `traces` (Traces in order along the line), their `component`; the
        distances are the nodes' positions projected on the line from the first to the last."""
        traces = list(traces)
        if len(traces) < 2:
            raise ValueError("a line needs at least two sensors")
        rows = {len(t.time) for t in traces}
        if len(rows) != 1:
            raise ValueError(f"the sensors of a line must have as many rows each, got {sorted(rows)}")
        positions = np.array([t.position for t in traces], dtype=np.float64)
        direction = positions[-1] - positions[0]
        length = np.linalg.norm(direction)
        if length == 0:
            raise ValueError("the first and last sensors of a line share a node")
        distances = (positions - positions[0]) @ (direction / length)
        values = np.stack([t[component] for t in traces])
        return cls(values, distances, traces[0].time, component.upper(), [t.id for t in traces],
                   [t.node for t in traces], traces[0].cell_size)


class Field:
    """Values on the box of nodes of a snapshot or dump: `values` (nx, ny, nz, components) with
    `names` ("U0", "V0", ...), node `origin` (the analysis file's node of values[0, 0, 0]),
    `cell_size` (mm), `flags` (nx, ny, nz; 1 where a cube has the node as its corner of largest
    coordinates), `material` (the cells between the nodes, or None) and the `step` and `time` (µs)
    when known. A plane has one node along its axis. `field["W0"]` is one component, `field.x`, `.y`,
    `.z` the nodes' coordinates in mm."""

    def __init__(self, values, names, origin, cell_size, flags=None, material=None, step=None, time=None):
        self.values = np.asarray(values)
        if self.values.ndim != 4 or self.values.shape[3] != len(names):
            raise ValueError(f"values {self.values.shape} do not hold the {len(names)} components {names}")
        self.names, self.origin, self.cell_size = list(names), tuple(int(v) for v in origin), float(cell_size)
        self.flags, self.material, self.step, self.time = flags, material, step, time

    @property
    def shape(self):
        """(nx, ny, nz): nodes along each axis."""
        return self.values.shape[:3]

    def coordinates(self, axis):
        """The nodes' coordinates (mm) along `axis` (0, 1, 2)."""
        return (self.origin[axis] + np.arange(self.shape[axis])) * self.cell_size

    @property
    def x(self):
        """The nodes' x coordinates (mm)."""
        return self.coordinates(0)

    @property
    def y(self):
        """The nodes' y coordinates (mm)."""
        return self.coordinates(1)

    @property
    def z(self):
        """The nodes' z coordinates (mm)."""
        return self.coordinates(2)

    def __getitem__(self, name):
        if name not in self.names:
            raise KeyError(f"the field holds {', '.join(self.names)}, not {name}")
        return self.values[..., self.names.index(name)]

    @property
    def displacement(self):
        """(nx, ny, nz, 3): the current displacement U0, V0, W0 (when the field holds all three)."""
        return np.stack([self[n] for n in ("U0", "V0", "W0")], axis=-1)

    def __repr__(self):
        return f"Field({'x'.join(map(str, self.shape))} nodes from {self.origin}, {'/'.join(self.names)})"


# VTK image files -----------------------------------------------------------------------------------

_VTK_TYPES = {"UInt8": np.uint8, "Float32": np.float32, "Float64": np.float64}
_ARRAY = re.compile(rb'<DataArray type="(\w+)" Name="([^"]*)"(?: NumberOfComponents="(\d+)")? format="appended" '
                    rb'offset="(\d+)"/>')


def read_snapshot(path, step=None, time_step=None):
    """Reads a snapshot file (.vti) of `zemra3d run --snapshots`, `zemra3d export` or
    `Solver.snapshot`: a Field of its point arrays ("f" becomes `flags`, a 3-component array is left
    out: its components are there too) and, for a whole model, its "material" cells. `step` and
    `time_step` (µs) give the field its time."""
    with open(path, "rb") as f:
        data = f.read()
    start = data.find(b"<AppendedData encoding=\"raw\">")
    marker = data.find(b"_", start)
    if start < 0 or marker < 0:
        raise ValueError(f"{path}: not a VTK image file with raw appended data")
    head = data[:start]
    extent = re.search(rb'WholeExtent="([-0-9 ]+)"', head)
    spacing = re.search(rb'Spacing="([^" ]+)', head)
    if not extent or not spacing or b'header_type="UInt64"' not in head:
        raise ValueError(f"{path}: not an image file as zemra3d writes them")
    lo_hi = [int(v) for v in extent.group(1).split()]
    lo, hi = lo_hi[0::2], lo_hi[1::2]
    shape = tuple(h - l + 1 for l, h in zip(lo, hi))
    point_end = head.find(b"</PointData>")
    names, values, flags, material = [], [], None, None
    for match in _ARRAY.finditer(head):
        kind, name, components, offset = match.groups()
        components = int(components or 1)
        at = marker + 1 + int(offset)
        count = int(np.frombuffer(data, np.uint64, 1, at)[0])
        array = np.frombuffer(data, _VTK_TYPES[kind.decode()], count // np.dtype(_VTK_TYPES[kind.decode()]).itemsize,
                              at + 8)
        name = name.decode()
        if match.start() > point_end:  # cell data
            cells = tuple(max(n - 1, 1) for n in shape)
            if name == "material":
                material = array.reshape(cells[::-1]).transpose(2, 1, 0).copy()
            continue
        if components != 1:
            continue
        grid = array.reshape(shape[::-1]).transpose(2, 1, 0)
        if name == "f":
            flags = grid.copy()
        else:
            names.append(name)
            values.append(grid)
    stacked = np.stack(values, axis=-1) if values else np.zeros(shape + (0,))
    cell_size = float(spacing.group(1))
    time = None if step is None or time_step is None else step * time_step
    return Field(stacked, names, lo, cell_size, flags, material, step, time)


def field_from_dump(dump, cell_size, names=None, step=None, time_step=None):
    """A Field from a dump (a DumpFile or the path of a text or MAT dump file): its rows put on the
    box of their nodes, 0 where a node has no row. `names` name the values of a MAT dump (default:
    those of a text file's header, else C1, C2, ...)."""
    if not isinstance(dump, DumpFile):
        dump = read_dump(dump)
    if dump.coords is None or dump.values is None:
        raise ValueError("the dump needs both its coordinates and its values")
    names = list(names or dump.names or [f"C{i + 1}" for i in range(dump.values.shape[1])])
    if len(names) != dump.values.shape[1]:
        raise ValueError(f"{len(names)} names for {dump.values.shape[1]} value columns")
    if not len(dump.coords):
        raise ValueError("the dump has no rows")
    lo, hi = dump.coords.min(axis=0), dump.coords.max(axis=0)
    shape = tuple(int(v) for v in hi - lo + 1)
    values = np.zeros(shape + (len(names),))
    flags = np.zeros(shape, np.uint8)
    index = tuple((dump.coords - lo).T)
    values[index] = dump.values
    flags[index] = dump.flags
    time = None if step is None or time_step is None else step * time_step
    return Field(values, names, lo, cell_size, flags, None, step, time)


# From a running solver -----------------------------------------------------------------------------

_PLANES = {None: 0, "x": 1, "y": 2, "z": 3}


def _solver_sensors(solver):
    import ctypes
    from . import library
    count = solver._lib.cuZEMRA3DSolver_GetSensorCount()
    solver._check()
    sensors = []
    for index in range(count):
        record = library.SensorInfo()
        solver._lib.cuZEMRA3DSolver_GetSensorInfo(index, ctypes.byref(record))
        solver._check()
        output = record.output.decode("ascii")
        if record.outputCount > len(output):  # longer lists than the record holds: no names beyond
            output += "?" * (record.outputCount - len(output))
        sensors.append(SensorInfo(record.id, (record.x, record.y, record.z), list(output), record.startTime))
    return sensors


def _solver_materials(solver):
    import ctypes
    from . import library
    from .model import Material
    count = solver._lib.cuZEMRA3DSolver_GetMaterialCount()
    solver._check()
    materials = {}
    for index in range(count):
        record = library.MaterialInfo()
        solver._lib.cuZEMRA3DSolver_GetMaterialInfo(index, ctypes.byref(record))
        solver._check()
        materials[record.index] = Material._as_read(record.name.decode("ascii", "replace"), record.density,
                                                    record.cl, record.ct)
    return materials


def _solver_traces(solver, sensor_id):
    info = next((s for s in _solver_sensors(solver) if s.id == sensor_id), None)
    values = solver.sensor_data(sensor_id)
    if info is None:  # sensor_data has raised already for an unknown id
        raise KeyError(sensor_id)
    analysis = solver.info
    time = time_axis(values.shape[0], analysis.time_step_us, info.start_time, solver.steps_since_load())
    return Traces(values, time, info.output, sensor_id, info.node, analysis.cell_size)


def _solver_snapshot(solver, components, plane, coordinate):
    if plane not in _PLANES:
        raise ValueError(f"plane must be None, 'x', 'y' or 'z', not {plane!r}")
    output = components.replace(",", "").replace(" ", "") if isinstance(components, str) else None
    if not output:
        raise ValueError(f"components must list u0 ... w2 like 'u0v0w0', got {components!r}")
    handle, path = tempfile.mkstemp(prefix="zemra3d_", suffix=".vti")
    os.close(handle)
    try:
        solver._lib.cuZEMRA3DSolver_WriteSnapshot(os.fsencode(path), output.encode("ascii"), _PLANES[plane],
                                                  int(coordinate))
        solver._check()
        steps = solver.steps_since_load()
        return read_snapshot(path, steps, solver.info.time_step_us)
    finally:
        os.remove(path)
