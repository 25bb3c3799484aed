"""Cube lists written from arrays without a Python loop over the cubes.

Each record becomes one fixed-width line of right-aligned numbers ("  12 3 4 1"): the reader skips
blanks, and fixed widths let NumPy build every line of a chunk at once."""
import numpy as np

# Lines built at once; a chunk of a few million records keeps the buffers at tens of MB.
CHUNK = 1 << 21


def _width(largest):
    return max(1, len(str(int(largest))))


def _digits(values, width, out):
    """Writes the non-negative integers `values` right-aligned into the `width` columns of `out`."""
    v = values.astype(np.int64, copy=True)
    for p in range(width - 1, -1, -1):
        out[:, p] = 48 + (v % 10).astype(np.uint8)
        v //= 10
    for p in range(width - 1):
        out[values < 10 ** (width - 1 - p), p] = 32


class _Words:
    """Texts of a few distinct values (their shortest exact form), laid out by index."""

    def __init__(self, values):
        self.unique, self.index = np.unique(np.asarray(values, dtype=np.float64), return_inverse=True)
        texts = [repr(float(v)).encode("ascii") for v in self.unique]
        self.width = max(len(t) for t in texts)
        self.table = np.full((len(texts), self.width), 32, np.uint8)
        for i, t in enumerate(texts):
            self.table[i, :len(t)] = np.frombuffer(t, np.uint8)


def format_records(columns, words=None, start=0, stop=None):
    """The text lines of records start..stop: `columns` are non-negative integer arrays, one a field;
    `words` (a _Words of as many values) adds a last field. Returns bytes."""
    stop = len(columns[0]) if stop is None else stop
    n = stop - start
    widths = [_width(c.max()) if len(c) else 1 for c in columns]
    line = sum(widths) + len(widths) + (words.width + 1 if words is not None else 0)
    out = np.full((n, line), 32, np.uint8)
    at = 0
    for column, width in zip(columns, widths):
        _digits(column[start:stop], width, out[:, at:at + width])
        at += width + 1
    if words is not None:
        out[:, at:at + words.width] = words.table[words.index[start:stop]]
    out[:, -1] = 10
    return out.tobytes()


def _numbers(largest, width, end):
    """The texts of 0 ... largest, right-aligned in `width` bytes and followed by `end`, as an
    array of fixed-size byte strings to index."""
    table = np.empty((largest + 1, width + 1), np.uint8)
    _digits(np.arange(largest + 1), width, table[:, :width])
    table[:, width] = ord(end)
    return table.view(f"S{width + 1}").reshape(-1)


def write_cube_section(stream, cubes, origin):
    """Writes a CUBES section of the non-zero entries of the 3-D material array `cubes` (array
    index + `origin` = cube coordinate) to the binary `stream`; returns the number of cubes. The
    records go slab after slab along z, x fastest."""
    count = int(np.count_nonzero(cubes))
    stream.write(f"CUBES\n  Count {count}\n  Format 0\n  DATA\n".encode("ascii"))
    nx, ny, nz = cubes.shape
    largest = [origin[0] + nx - 1, origin[1] + ny - 1, origin[2] + nz - 1, 255]
    tables = [_numbers(n, _width(n), end) for n, end in zip(largest, "   \n")]
    # One line a record: its fields as fixed-size strings, copied from the tables in one go each.
    line = np.dtype([(f"f{i}", t.dtype) for i, t in enumerate(tables)])
    slabs = max(1, CHUNK // max(1, nx * ny))
    for z0 in range(0, nz, slabs):
        block = np.ascontiguousarray(cubes[:, :, z0:z0 + slabs].transpose(2, 1, 0))  # (z, y, x): x fastest
        flat = np.flatnonzero(block)
        if not len(flat):
            continue
        bz, rest = np.divmod(flat, nx * ny)
        y, x = np.divmod(rest, nx)
        columns = [x + origin[0], y + origin[1], bz + (z0 + origin[2]), block.reshape(-1)[flat]]
        for start in range(0, len(flat), CHUNK):
            stop = min(len(flat), start + CHUNK)
            out = np.empty(stop - start, line)
            for i, (column, table) in enumerate(zip(columns, tables)):
                out[f"f{i}"] = table[column[start:stop]]
            stream.write(out.tobytes())
    stream.write(b"  END\nEND\n")
    return count


def write_damping_section(stream, cubes, coefficients, origin):
    """Writes a DAMPING section of the entries of `cubes` where `coefficients` is finite (x y z
    material coefficient); returns the number of damping cubes."""
    selected = np.isfinite(coefficients) & (cubes != 0)
    flat = np.flatnonzero(selected.transpose(2, 1, 0))
    nx, ny, _ = cubes.shape
    z, rest = np.divmod(flat, nx * ny)
    y, x = np.divmod(rest, nx)
    material = cubes.transpose(2, 1, 0).reshape(-1)[flat]
    values = coefficients.transpose(2, 1, 0).reshape(-1)[flat]
    stream.write(f"DAMPING\n  Count {len(flat)}\n  DATA\n".encode("ascii"))
    if len(flat):
        words = _Words(values)
        columns = [x + origin[0], y + origin[1], z + origin[2], material]
        for start in range(0, len(flat), CHUNK):
            stream.write(format_records(columns, words, start, min(len(flat), start + CHUNK)))
    stream.write(b"  END\nEND\n")
    return len(flat)
