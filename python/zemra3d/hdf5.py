"""One HDF5 file a run: every sensor's samples with their time axis, positions and names, the
analysis' materials, and snapshots if wanted (h5py, the package's [hdf5] extra).

The layout is the one `zemra3d run --hdf5 FILE` writes (README, "One HDF5 file a run"):

    /                       attributes format "ZEMRA3D results", format_version 1, analysis, written_by,
                            cell_size (mm), time_step (µs), start_time (µs), steps, precision
    /materials/             index (int32), name, density (g/mm^3), cl, ct (mm/s): one entry a material
    /sensors/               ids (int32, S), nodes (int32, S x 3), positions (float64, S x 3, mm)
    /sensors/sensor_<id>/   data (rows x outputs, the solver's precision; mm), time (rows, µs);
                            attributes id, node, position, outputs, time_step, start_time, first_step
    /snapshots/step_<n>/    one dataset a component (nz x ny x nx), f and material; attributes
                            components, step, time (µs), origin (node of the first value), cell_size

Snapshot arrays are stored z-major (nz, ny, nx), so that MATLAB's h5read, which reverses every
dataset's dimensions, gives them as (nx, ny, nz); `read_hdf5` gives them back as (nx, ny, nz).
"""
import os
from pathlib import Path

import numpy as np

from .results import Field, Traces

FORMAT = "ZEMRA3D results"
FORMAT_VERSION = 1


def _h5py():
    try:
        import h5py
    except ImportError as error:
        raise ImportError("HDF5 files need h5py (pip install zemra3d[hdf5], or Debian's python3-h5py)") from error
    return h5py


def _strings(values):
    values = [str(v) for v in values]
    return np.array([v.encode("utf-8") for v in values], dtype=f"S{max([1] + [len(v.encode()) for v in values])}")


def write_hdf5(path, solver, *, snapshots=(), analysis=None):
    """Writes the run of `solver` (a Solver with its analysis loaded) to the HDF5 file `path`: every
    sensor's data with its time axis, the materials and the analysis' figures, and the Fields of
    `snapshots` (from `Solver.snapshot`). `analysis` names the analysis file in the attributes. The
    file is written beside its name and renamed when complete. Returns the path."""
    h5py = _h5py()
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"path must be a path, not {type(path).__name__}")
    path = Path(path)
    info = solver.info
    sensors = solver.sensors()
    traces = [solver.traces(s.id) for s in sensors]
    materials = solver.materials()
    start_time = sensors[0].start_time if sensors else 0.0
    partial = path.with_name(path.name + ".part")
    try:
        with h5py.File(partial, "w") as f:
            f.attrs["format"] = FORMAT
            f.attrs["format_version"] = FORMAT_VERSION
            f.attrs["analysis"] = os.fspath(analysis) if analysis is not None else ""
            f.attrs["written_by"] = "zemra3d Python package"
            f.attrs["cell_size"] = info.cell_size
            f.attrs["time_step"] = info.time_step_us
            f.attrs["start_time"] = start_time
            f.attrs["steps"] = np.int64(solver.steps_since_load())
            f.attrs["precision"] = "double" if info.double_precision else "single"
            _write_materials(f.create_group("materials"), materials)
            group = f.create_group("sensors")
            group.create_dataset("ids", data=np.array([t.id for t in traces], dtype=np.int32))
            group.create_dataset("nodes", data=np.array([t.node for t in traces], dtype=np.int32).reshape(-1, 3))
            positions = group.create_dataset("positions", data=np.array([t.position for t in traces],
                                                                         dtype=np.float64).reshape(-1, 3))
            positions.attrs["units"] = "mm"
            for t in traces:
                _write_traces(group.create_group(f"sensor_{t.id}"), t, info.time_step_us, start_time)
            if snapshots:
                shots = f.create_group("snapshots")
                for field in snapshots:
                    _write_field(shots, field)
        os.replace(partial, path)
    except BaseException:
        partial.unlink(missing_ok=True)
        raise
    return path


def _write_materials(group, materials):
    indices = sorted(materials)
    group.create_dataset("index", data=np.array(indices, dtype=np.int32))
    group.create_dataset("name", data=_strings(materials[i].name for i in indices))
    for key, units in (("density", "g/mm^3"), ("cl", "mm/s"), ("ct", "mm/s")):
        dataset = group.create_dataset(key, data=np.array([getattr(materials[i], key) for i in indices], np.float64))
        dataset.attrs["units"] = units


def _write_traces(group, traces, time_step, start_time):
    data = group.create_dataset("data", data=traces.values)
    data.attrs["units"] = "mm"
    data.attrs["quantity"] = "displacement"
    time = group.create_dataset("time", data=traces.time)
    time.attrs["units"] = "us"
    group.attrs["id"] = np.int32(traces.id)
    group.attrs["node"] = np.array(traces.node, dtype=np.int32)
    group.attrs["position"] = np.array(traces.position, dtype=np.float64)
    group.attrs["outputs"] = _strings(traces.names)
    group.attrs["time_step"] = time_step
    group.attrs["start_time"] = start_time
    first = int(round((traces.time[0] - start_time) / time_step)) if len(traces.time) else 1
    group.attrs["first_step"] = np.int64(first)


def _write_field(parent, field):
    if not isinstance(field, Field):
        raise TypeError(f"snapshots must be Fields (Solver.snapshot), not {type(field).__name__}")
    if field.step is None:
        raise ValueError("a snapshot needs its step (Solver.snapshot gives it)")
    group = parent.create_group(f"step_{field.step}")
    for name in field.names:
        group.create_dataset(name, data=field[name].transpose(2, 1, 0), compression="gzip", compression_opts=1)
    if field.flags is not None:
        group.create_dataset("f", data=field.flags.transpose(2, 1, 0), compression="gzip", compression_opts=1)
    if field.material is not None:
        group.create_dataset("material", data=field.material.transpose(2, 1, 0), compression="gzip",
                             compression_opts=1)
    group.attrs["components"] = _strings(field.names)
    group.attrs["step"] = np.int64(field.step)
    group.attrs["time"] = np.float64(field.time if field.time is not None else np.nan)
    group.attrs["origin"] = np.array(field.origin, dtype=np.int32)
    group.attrs["cell_size"] = field.cell_size


class RunFile:
    """What an HDF5 run file holds: `attributes` (the root's), `materials` ({number: (name,
    density, cl, ct)}), `traces` ({sensor id: Traces}) and `snapshots` ({step: Field})."""

    def __init__(self, attributes, materials, traces, snapshots):
        self.attributes, self.materials, self.traces, self.snapshots = attributes, materials, traces, snapshots

    def __repr__(self):
        return f"RunFile({len(self.traces)} sensors, {len(self.snapshots)} snapshots)"


def _text(value):
    return value.decode("utf-8") if isinstance(value, bytes) else str(value)


def read_hdf5(path):
    """Reads a run file of `write_hdf5` or `zemra3d run --hdf5` into a RunFile."""
    h5py = _h5py()
    with h5py.File(path, "r") as f:
        if _text(f.attrs.get("format", "")) != FORMAT:
            raise ValueError(f"{path}: not a {FORMAT} file")
        attributes = {k: (_text(v) if isinstance(v, (bytes, str)) else v) for k, v in f.attrs.items()}
        m = f["materials"]
        materials = {int(i): (_text(n), float(d), float(cl), float(ct))
                     for i, n, d, cl, ct in zip(m["index"][()], m["name"][()], m["density"][()], m["cl"][()],
                                                m["ct"][()])}
        traces = {}
        cell_size = float(f.attrs["cell_size"])
        for sensor_id in f["sensors/ids"][()]:
            g = f[f"sensors/sensor_{sensor_id}"]
            traces[int(sensor_id)] = Traces(g["data"][()].reshape(-1, len(g.attrs["outputs"])), g["time"][()],
                                            [_text(n) for n in g.attrs["outputs"]], int(sensor_id),
                                            tuple(int(v) for v in g.attrs["node"]), cell_size)
        snapshots = {}
        for name, g in (f["snapshots"].items() if "snapshots" in f else ()):
            names = [_text(n) for n in g.attrs["components"]]
            values = np.stack([g[n][()].transpose(2, 1, 0) for n in names], axis=-1)
            flags = g["f"][()].transpose(2, 1, 0) if "f" in g else None
            material = g["material"][()].transpose(2, 1, 0) if "material" in g else None
            time = float(g.attrs["time"])
            snapshots[int(g.attrs["step"])] = Field(values, names, g.attrs["origin"], float(g.attrs["cell_size"]), flags,
                                                    material, int(g.attrs["step"]), None if np.isnan(time) else time)
    return RunFile(attributes, materials, traces, snapshots)
