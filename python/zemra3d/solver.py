"""The Solver class: the solver library's C interface as Python methods."""
import ctypes
import numbers
import os
import warnings as _warnings
from collections import namedtuple

import numpy as np

from . import library as _library
from .errors import AnalysisWarning, ZemraError

STOPPED = 28
_NOT_ENOUGH_DEVICES = 38
_SOURCE_NOTE = "\n\n[Exception thrown in source file"
_INT32 = (-2**31, 2**31 - 1)
_SOLVER_IDS = {"cpu": 1, "gpu": 1, "damping": 2, "multi": 3}
_PLANE_AXES = {None: 0, "x": 1, "y": 2, "z": 3}

Device = namedtuple("Device", "number major minor cores clock memory_mib name")
AnalysisInfo = namedtuple(
    "AnalysisInfo",
    "double_precision cell_size time_step_us grid model_cells calculated_nodes all_nodes host_memory_mib "
    "device_memory_mib")
TimingStats = namedtuple("TimingStats", "count min_at max_at min_ms max_ms avg_ms")
BenchmarkInfo = namedtuple("BenchmarkInfo", "step iteration sensors excitation")
AnalysisCheck = namedtuple("AnalysisCheck", "errors warnings")
StableTimeStep = namedtuple("StableTimeStep", "time_step_us estimate_us interior_us bound iterations converged")


def _int32(name, value):
    if isinstance(value, bool) or not isinstance(value, (numbers.Integral, np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    value = int(value)
    if not _INT32[0] <= value <= _INT32[1]:
        raise ValueError(f"{name} {value} is outside the 32-bit range")
    return value


def _text(name, value, allow_none=False):
    if value is None and allow_none:
        return None
    if isinstance(value, os.PathLike):
        value = os.fspath(value)
    if isinstance(value, bytes):
        encoded = value
    elif isinstance(value, str):
        encoded = os.fsencode(value)
    else:
        raise TypeError(f"{name} must be a string or path, not {type(value).__name__}")
    if b"\0" in encoded:
        raise ValueError(f"{name} contains a NUL character")
    return encoded


def _columns(columns):
    """The library's column text from "rhu0" or ("rh", "u0"); returns (bytes, column count)."""
    if isinstance(columns, str):
        text = columns
    elif isinstance(columns, (list, tuple)):
        for column in columns:
            if not isinstance(column, str) or len(column) != 2:
                raise ValueError(f"each column is a name of two characters, got {column!r}")
        text = "".join(columns)
    else:
        raise TypeError(f"columns must be a string or a sequence of names, not {type(columns).__name__}")
    if not text.isascii():
        raise ValueError(f"columns {text!r} are not ASCII")
    return text.encode("ascii"), len(text) // 2


def _copy_array(address, count, double):
    """Copies `count` values at `address` out of the library, which may reuse that memory."""
    dtype = np.float64 if double else np.float32
    if count == 0:
        return np.empty(0, dtype)
    element = ctypes.c_double if double else ctypes.c_float
    return np.array((element * count).from_address(address), dtype=dtype, copy=True)


class Solver:
    """One solver library loaded into this process.

    The library keeps one analysis at a time for the whole process: Solver objects made over the
    same library file share it. Every failure the library reports raises ZemraError with its code.
    `library` is the library file or its folder; without it ZEMRA3D_LIBRARY, then the package's
    folder and a source checkout's build folders are searched."""

    def __init__(self, library=None, *, initialize=True, use_cuda=True):
        self.path = _library.find_library(library)
        self._lib = _library.load_library(self.path)
        self._set_callbacks = getattr(self._lib, "__cuZEMRA3DSolver_SetCallbacks")
        self._record = self._set_callbacks(_library.NOTIFY_CALLBACK(), _library.STOP_CHANGED_CALLBACK())
        self._stop = False
        self._unit_warnings = []
        self._plan_reset = None  # what reset the device plan of a multi-device selection since it was made
        self._multi = False
        if initialize:
            self.initialize(use_cuda)
            self.choose_solver("cpu")

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, traceback):
        self._lib.cuZEMRA3DSolver_CleanUp()
        self._unit_warnings = []
        if exc_type is None:
            self._check()

    # The error state -------------------------------------------------------------------------

    @property
    def last_error(self):
        """(code, message) of the last call; (0, "No error.") after a successful one."""
        text = self._lib.cuZEMRA3DSolver_GetLastErrorString() or b""
        text = text.decode("utf-8", "replace")
        return self._lib.cuZEMRA3DSolver_GetLastError(), text.split(_SOURCE_NOTE)[0]

    def _check(self):
        code, message = self.last_error
        if code != 0:
            raise ZemraError(code, message)

    # Devices and the solver choice ------------------------------------------------------------

    def initialize(self, use_cuda=True):
        """Opens the library; with `use_cuda` it also lists the usable devices."""
        self._lib.cuZEMRA3DSolver_Initialize(bool(use_cuda))
        if self._multi:
            self._plan_reset = "initialize()"
        self._check()

    def device_count(self):
        return self._lib.cuZEMRA3DSolver_GetDeviceCount()

    def device(self, index):
        info = _library.DeviceInfo()
        self._lib.cuZEMRA3DSolver_GetDeviceInfo(_int32("index", index), ctypes.byref(info))
        return Device(info.physicalDevice, info.major, info.minor, info.cores, info.clockRate, info.globalMemory,
                      info.name.decode("utf-8", "replace"))

    def devices(self):
        return [self.device(i) for i in range(self.device_count())]

    def choose_solver(self, kind="cpu", *, threads=None, devices=0, parts=0, exponent=0, threads_per_block=0):
        """Selects the solver the next load builds: "cpu" (`threads`, default one per core up to
        64), "gpu", "damping" (damping scaled by 10**`exponent`) or "multi" (`devices`, 0 = all;
        `parts`, 0 = one per device)."""
        if kind not in _SOLVER_IDS:
            raise ValueError(f"solver kind must be one of {', '.join(_SOLVER_IDS)}, not {kind!r}")
        if kind == "cpu":
            count = min(os.cpu_count() or 1, 64) if threads is None else _int32("threads", threads)
            if count == 0:
                raise ValueError("the CPU solver needs at least one thread")
            second = 0
        elif kind == "multi":
            count, second = _int32("devices", devices), _int32("parts", parts)
        else:
            count, second = 0, _int32("exponent", exponent) if kind == "damping" else 0
        self._lib.cuZEMRA3DSolver_ChooseSolver(_SOLVER_IDS[kind], count, second,
                                               _int32("threads_per_block", threads_per_block))
        if self.last_error[0] != 0:
            # The library keeps the previous selection but resets its device plan.
            if self._multi:
                self._plan_reset = f"the refused choose_solver({kind!r}, ...)"
            self._check()
        self._multi, self._plan_reset = kind == "multi", None

    # The analysis ---------------------------------------------------------------------------

    def check(self, path, *, double=True, neighbourhood=0):
        """The findings of `zemra3d check` for an analysis file, read without loading it (a loaded
        analysis stays): AnalysisCheck(errors, warnings), each a list of texts. Errors are what no
        run survives; warnings what runs but is likely not meant."""
        name = _text("path", path)
        text = self._lib.cuZEMRA3DSolver_CheckAnalysis(bool(double), _int32("neighbourhood", neighbourhood), name)
        self._check()
        return self._findings(text)

    @staticmethod
    def _findings(text):
        lines = (text or b"").decode("utf-8", "replace").splitlines()
        return AnalysisCheck([line[len("error: "):] for line in lines if line.startswith("error: ")],
                             [line[len("warning: "):] for line in lines if line.startswith("warning: ")])

    def stable_time_step(self, path, *, neighbourhood=0, threads=None, progress=None):
        """The largest stable time step of the model in an analysis file, as the solvers update it
        (free faces, thin plates and material contrasts included), read without loading it.

        Returns StableTimeStep: `time_step_us` the limit in microseconds on the safe side of the
        iteration's error bound, `estimate_us` the same from the eigenvalue estimate alone,
        `interior_us` the von Neumann limit inside the most demanding material, `bound` the relative
        error bound of the largest eigenvalue, `iterations` (each one CPU step of the model) and
        `converged`. The file's own time step does not matter. `progress(done, most, estimate_us)`
        is called after every iteration; a true result stops it (the result then says so by
        converged=False). Needs the memory of a CPU load of the model while it runs."""
        name = _text("path", path)
        count = min(os.cpu_count() or 1, 64) if threads is None else _int32("threads", threads)
        failure = []

        def follow(done, most, estimate, user):
            try:
                return not progress(done, most, estimate * 1e6)
            except BaseException as error:  # raised again once the library has returned
                failure.append(error)
                return False

        callback = _library.STEP_PROGRESS_CALLBACK(follow) if progress is not None else \
            _library.STEP_PROGRESS_CALLBACK()
        record = _library.StableTimeStepInfo()
        self._lib.cuZEMRA3DSolver_StableTimeStep(_int32("neighbourhood", neighbourhood), name, count, callback, None,
                                                 ctypes.byref(record))
        if failure:
            raise failure[0]
        self._check()
        return StableTimeStep(record.timeStep * 1e6, record.estimate * 1e6, record.interior * 1e6, record.bound,
                              record.iterations, bool(record.converged))

    def load(self, path, *, double=True, neighbourhood=0):
        """Loads an analysis file; returns its AnalysisInfo. What `zemra3d check` warns about (a
        material that looks written in other units than the file's mm, us, mm/s, g/mm^3; negative
        damping; a waveform the time step cannot sample) gives an AnalysisWarning each, also kept
        in `warnings`."""
        name = _text("path", path)
        neighbourhood = _int32("neighbourhood", neighbourhood)
        self._unit_warnings = []
        # Read first: a file the checks cannot read fails the load below with the reader's message.
        found = self._findings(self._lib.cuZEMRA3DSolver_CheckAnalysis(bool(double), neighbourhood, name))
        self._lib.cuZEMRA3DSolver_LoadAnalysis(bool(double), neighbourhood, name)
        code, message = self.last_error
        if code == _NOT_ENOUGH_DEVICES and self._plan_reset:
            raise ZemraError(code, f"{message} The devices are there, but {self._plan_reset} since "
                             "choose_solver('multi', ...) reset the library's device plan: choose the solver again.")
        self._check()
        self._unit_warnings = found.warnings
        for line in self._unit_warnings:
            _warnings.warn(line, AnalysisWarning, stacklevel=2)
        return self.info

    @property
    def info(self):
        record = _library.AnalysisInfo()
        self._lib.cuZEMRA3DSolver_GetAnalysisInfo(ctypes.byref(record))
        return AnalysisInfo(bool(record.precision), record.cellSize, record.timeStep,
                            (record.nx, record.ny, record.nz), record.modelCells, record.calculatedNodes,
                            record.allNodes, record.hostMemoryMiB, record.deviceMemoryMiB)

    @property
    def warnings(self):
        """The library's warnings about the loaded analysis, then those of `zemra3d check`; a line each."""
        text = self._lib.cuZEMRA3DSolver_GetWarnings() or b""
        return text.decode("utf-8", "replace") + "".join(line + "\n" for line in self._unit_warnings)

    def clean_up(self):
        self._lib.cuZEMRA3DSolver_CleanUp()
        self._unit_warnings = []
        self._check()

    # Running --------------------------------------------------------------------------------

    def request_stop(self):
        """Ends the running batch after its current step; safe from a progress callback or from
        another thread. run() then starts no further batch."""
        self._stop = True
        self._record.contents.stopRequested = 1

    def iterate(self, steps, progress=None):
        """Runs one batch of `steps` steps; returns the number done (fewer after request_stop()).
        `progress(done, total, average_ms)` is called after every step; a true result stops."""
        steps = _int32("steps", steps)
        if steps < 0:
            raise ValueError(f"steps must not be negative, got {steps}")
        if progress is not None and not callable(progress):
            raise TypeError("progress must be callable")
        self._stop = False
        return self._batch(steps, progress, 0, steps)

    def run(self, steps, *, batch=100, progress=None):
        """Runs `steps` steps in batches of `batch`; returns the number done. `progress` receives
        the steps done and requested over the whole run."""
        steps, batch = _int32("steps", steps), _int32("batch", batch)
        if steps < 0 or batch < 1:
            raise ValueError("steps must not be negative and batch must be at least 1")
        if progress is not None and not callable(progress):
            raise TypeError("progress must be callable")
        self._stop = False
        done = 0
        while done < steps and not self._stop:
            n = min(batch, steps - done)
            completed = self._batch(n, progress, done, steps)
            done += completed
            if completed < n:
                break
        return done

    def _batch(self, steps, progress, offset, total):
        failure = []

        def notify(address):
            record = self._record.contents
            if record.state != 3 or record.step == 0 or failure:
                return
            try:
                if progress(offset + record.step, total, record.averageStepMs):
                    self.request_stop()
            except BaseException as error:  # raised again once the library has returned
                failure.append(error)
                self.request_stop()

        callback = _library.NOTIFY_CALLBACK(notify) if progress is not None else _library.NOTIFY_CALLBACK()
        self._set_callbacks(callback, _library.STOP_CHANGED_CALLBACK())
        try:
            done = self._lib.cuZEMRA3DSolver_Iterate(steps)
        finally:
            self._set_callbacks(_library.NOTIFY_CALLBACK(), _library.STOP_CHANGED_CALLBACK())
        if failure:
            raise failure[0]
        code, _ = self.last_error
        if not (code == STOPPED and self._stop):
            self._check()
        return done

    def benchmark(self):
        """The four timing statistics of the loaded solver (zeros before any step)."""
        record = _library.BenchmarkInfo()
        self._lib.cuZEMRA3DSolver_GetBenchmarkInfo(ctypes.byref(record))
        return BenchmarkInfo(*(TimingStats(t.count, t.minAt, t.maxAt, t.min, t.max, t.avg) for t in record.stats))

    # Sensors, dumps and sets ---------------------------------------------------------------

    def sensor_data(self, sensor_id):
        """Everything the sensor recorded: one row a step, one column an output component."""
        is_double, columns, rows = ctypes.c_bool(), ctypes.c_uint32(), ctypes.c_int32()
        address = self._lib.cuZEMRA3DSolver_GetSensorData(_int32("sensor_id", sensor_id), ctypes.byref(is_double),
                                                           ctypes.byref(columns), ctypes.byref(rows))
        self._check()
        values = _copy_array(address, rows.value * columns.value, is_double.value)
        return values.reshape(rows.value, columns.value)

    def save_sensor(self, sensor_id):
        """Writes the sensor's recorded rows to its output file."""
        self._lib.cuZEMRA3DSolver_SaveSensorData(_int32("sensor_id", sensor_id))
        self._check()

    def clear_sensor(self, sensor_id):
        self._lib.cuZEMRA3DSolver_ClearSensorBuffer(_int32("sensor_id", sensor_id))
        self._check()

    def dump(self, dump_id, *, plane=None, coordinate=0, coords_name="coords", values_name="values"):
        """Writes the dump's file; `plane` "x", "y" or "z" keeps the nodes whose model coordinate
        on that axis equals `coordinate`. MAT dumps name their matrices after the two names (an
        empty or None name leaves that matrix out)."""
        if plane not in _PLANE_AXES:
            raise ValueError(f"plane must be None, 'x', 'y' or 'z', not {plane!r}")
        self._lib.cuZEMRA3DSolver_DumpData(_int32("dump_id", dump_id), _PLANE_AXES[plane],
                                           _int32("coordinate", coordinate),
                                           _text("coords_name", coords_name or b""),
                                           _text("values_name", values_name or b""))
        self._check()

    def get_set(self, set_id, columns):
        """Reads `columns` (e.g. "rhu0" or ["rh", "u0"]) at every point of the set: one row a point."""
        set_id = _int32("set_id", set_id)
        text, width = _columns(columns)
        is_double, count = ctypes.c_bool(), ctypes.c_int32()
        address = self._lib.cuZEMRA3DSolver_GetData(set_id, text, ctypes.byref(is_double), ctypes.byref(count))
        self._check()
        return _copy_array(address, count.value * width, is_double.value).reshape(count.value, width)

    def put_set(self, set_id, columns, values):
        """Writes `values` (one row a point, one column a name of `columns`: rh, mu, ld, au, av, aw)
        at every point of the set, converted to the analysis precision."""
        set_id = _int32("set_id", set_id)
        text, width = _columns(columns)
        array = np.asarray(values)
        if array.dtype.kind not in "iuf":
            raise TypeError(f"set values must be real numbers, not {array.dtype}")
        if array.ndim == 1 and width == 1:
            array = array.reshape(-1, 1)
        if array.ndim != 2 or array.shape[1] != width:
            raise ValueError(f"set values must have shape (points, {width}) for columns {text.decode()!r}, "
                             f"got {array.shape}")
        count = _int32("number of points", array.shape[0])
        double = self.info.double_precision
        data = np.ascontiguousarray(array, dtype=np.float64 if double else np.float32)
        self._lib.cuZEMRA3DSolver_PutData(set_id, text, double, count, data.ctypes.data_as(ctypes.c_void_p))
        self._check()
