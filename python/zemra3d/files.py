"""Readers for the sensor and dump files the solver library writes, text or MAT."""
import os
from collections import namedtuple

import numpy as np

SensorFile = namedtuple("SensorFile", "names values")
SensorFile.__doc__ = """A sensor file: names, the column letters of the header (U, V, W, M; None without a header);
values, one row a step (float64)."""
DumpFile = namedtuple("DumpFile", "coords flags values names")
DumpFile.__doc__ = """coords: model x, y, z of each row (int); flags: 1 where a cube sits, else 0;
values: the dumped components, one column each; names: their header names (None for MAT files)."""

SensorFile.names.__doc__ = "the header's column letters (U, V, W, M), None without a header"
SensorFile.values.__doc__ = "one row a step, one column a component (float64; the file's length unit)"
DumpFile.coords.__doc__ = "model x, y, z of each row (cell indices, int64)"
DumpFile.flags.__doc__ = "1 where a cube sits at the node, else 0"
DumpFile.values.__doc__ = "the dumped components, one column each (float64; displacements in the file's length unit)"
DumpFile.names.__doc__ = "the components' header names, None for MAT files"

_MAT_SIGNATURE = b"MATLAB 5.0 MAT-file"
_DUMP_VALUE_NAMES = ("values", "results")


def _is_mat(path):
    with open(path, "rb") as f:
        return f.read(len(_MAT_SIGNATURE)) == _MAT_SIGNATURE


def _load_mat(path):
    try:
        from scipy.io import loadmat
    except ImportError as error:
        raise ImportError("reading MAT files needs scipy: pip install 'zemra3d[mat]'") from error
    return {k: v for k, v in loadmat(os.fspath(path)).items() if not k.startswith("__")}


def _read_table(path):
    """Header names (or None) and the numbers of a tab-separated file as a 2-D float64 array."""
    with open(path, "r", encoding="ascii", newline=None) as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    names = None
    if lines:
        first = lines[0].split("\t")[0]
        try:
            float(first)
        except ValueError:
            names = lines.pop(0).split("\t")
    width = len(names) if names is not None else (len(lines[0].split("\t")) if lines else 0)
    if not lines:
        return names, np.empty((0, width))
    values = np.array([[float(v) for v in line.split("\t")] for line in lines], dtype=np.float64)
    if values.ndim != 2 or values.shape[1] != width:
        raise ValueError(f"{path}: rows of different lengths")
    return names, values


def read_sensor(path, variable=None):
    """Reads a sensor file (text or MAT, told apart by content) into a SensorFile: one row a step,
    one column an output component (displacements in the analysis file's length unit). A MAT
    sensor file holds one matrix; `variable` picks one by name when a file holds several."""
    if _is_mat(path):
        matrices = _load_mat(path)
        if variable is None:
            if len(matrices) != 1:
                raise ValueError(f"{path}: expected one matrix, found {sorted(matrices)}; pass variable=")
            variable = next(iter(matrices))
        if variable not in matrices:
            raise KeyError(f"{path}: no matrix {variable!r} (found {sorted(matrices)})")
        return SensorFile(None, np.asarray(matrices[variable], dtype=np.float64))
    names, values = _read_table(path)
    if names is not None and not all(n in ("U", "V", "W", "M") for n in names):
        raise ValueError(f"{path}: not a sensor file (header {names})")
    return SensorFile(names, values)


def read_dump(path, coords_name="coords", values_name=None):
    """Reads a dump file (text or MAT) into a DumpFile: model coordinates (cell indices), cube
    flags and the dumped components (displacements in the analysis file's length unit). In a MAT
    file the coordinates matrix is `coords_name` and the values matrix `values_name` (default:
    "values" or "results"); either may be absent."""
    if _is_mat(path):
        matrices = _load_mat(path)
        names = [values_name] if values_name else _DUMP_VALUE_NAMES
        value_key = next((n for n in names if n in matrices), None)
        if value_key is None and (values_name or coords_name not in matrices):
            wanted = " or ".join(repr(n) for n in ([] if values_name else [coords_name]) + list(names))
            raise KeyError(f"{path}: no matrix {wanted} (found {sorted(matrices)})")
        coords = flags = values = None
        if coords_name in matrices:
            table = np.asarray(matrices[coords_name]).reshape(-1, 4)
            coords, flags = table[:, :3].astype(np.int64), table[:, 3].astype(np.int64)
        if value_key is not None:
            values = np.asarray(matrices[value_key], dtype=np.float64)
            if values.ndim != 2:
                values = values.reshape(-1, 1)
        return DumpFile(coords, flags, values, None)
    names, table = _read_table(path)
    if names is not None and names[:4] != ["x", "y", "z", "f"]:
        raise ValueError(f"{path}: not a dump file (header {names})")
    if table.shape[1] < 4:
        raise ValueError(f"{path}: a dump row has at least x, y, z and f")
    return DumpFile(table[:, :3].astype(np.int64), table[:, 3].astype(np.int64), table[:, 4:],
                    names[4:] if names is not None else None)
