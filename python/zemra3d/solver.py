"""The Solver class: the solver library's C interface as Python methods.

Units are those of the analysis file: lengths (cell size, displacements) in its length unit (mm in
our examples), times in microseconds (the time step) and milliseconds (timings), densities in
g/mm^3 and Lame constants in Pa; positions and set coordinates are model cell indices."""
import ctypes
import numbers
import os
import warnings as _warnings
from collections import namedtuple

import numpy as np

from . import _interrupt
from . import library as _library
from . import results as _results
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
FieldCheck = namedtuple("FieldCheck", "non_finite values largest first")


def _document(record, text, **fields):
    record.__doc__ = text
    for name, doc in fields.items():
        getattr(record, name).__doc__ = doc


_document(Device, "A usable CUDA device (or a host device standing in for one), as Solver.device() reports it.",
          number="the runtime's device number", major="compute capability, major", minor="compute capability, minor",
          cores="multiprocessors x cores per multiprocessor", clock="clock rate, kHz / 1024",
          memory_mib="global memory, MiB", name="the device's name")
_document(AnalysisInfo, "What the library reports about the loaded analysis (Solver.load(), Solver.info).",
          double_precision="True for double precision, False for single",
          cell_size="edge of a cube, in the analysis file's length unit (mm)",
          time_step_us="time step, microseconds", grid="(nx, ny, nz): grid nodes along x, y, z, margin included",
          model_cells="occupied grid positions (cubes)", calculated_nodes="nodes the solver updates",
          all_nodes="calculated nodes plus halo nodes", host_memory_mib="host memory of the solver, MiB, rounded up",
          device_memory_mib="device memory of the solver, MiB, rounded up (0 for the CPU solver)")
_document(TimingStats, "One timer of Solver.benchmark(): durations in milliseconds.",
          count="number of timed runs", min_at="run (1-based) of the shortest", max_at="run (1-based) of the longest",
          min_ms="shortest duration, ms", max_ms="longest duration, ms", avg_ms="average duration, ms")
_document(BenchmarkInfo, "The solver's four timers (TimingStats each), Solver.benchmark().",
          step="the whole time step", iteration="the update of the nodes", sensors="the sensor sampling",
          excitation="the actuators and piezos")
_document(AnalysisCheck, "What `zemra3d check` finds in an analysis file (Solver.check()).",
          errors="texts of what no run survives (a material no solid has, a value that is not finite, ...)",
          warnings="texts of what runs but is likely not meant (a value in another unit, negative damping, ...)")
_document(FieldCheck, "What Solver.check_field() finds in the current displacement of every calculated node.",
          non_finite="values (u, v, w of each node) that are NaN or infinite",
          values="values looked at, three a calculated node",
          largest="largest magnitude among the finite values, in the length unit",
          first="(x, y, z), model coordinates of the first node with a value that is not finite, or None")
_document(StableTimeStep, "The largest stable time step of a model (Solver.stable_time_step()).",
          time_step_us="the model's own limit, microseconds, on the safe side of the error bound",
          estimate_us="the same from the eigenvalue estimate alone, microseconds",
          interior_us="the von Neumann limit inside the most demanding material, microseconds",
          bound="relative error bound of the largest eigenvalue (the step is known to half of it)",
          iterations="iterations done, each one CPU step of the model", converged="True when the bound met 1e-3")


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


def usable_cpus():
    """The CPUs this process may run on (its affinity mask, as taskset or a batch system sets
    it), at least 1; the machine's count where the system has no mask."""
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return os.cpu_count() or 1


def _copy_array(address, count, double):
    """Copies `count` values at `address` out of the library, which may reuse that memory."""
    dtype = np.float64 if double else np.float32
    if count == 0:
        return np.empty(0, dtype)
    element = ctypes.c_double if double else ctypes.c_float
    return np.array((element * count).from_address(address), dtype=dtype, copy=True)


class Solver:
    """One solver library loaded into this process.

    Solver(library=None, *, initialize=True, use_cuda=True): `library` is the library file or its
    folder; without it ZEMRA3D_LIBRARY, the package's folder and the places recorded when the
    package was installed are searched (find_library). With `initialize` the library is opened
    (`use_cuda`: also list the CUDA devices) and the CPU solver chosen with one thread a usable CPU.
    As a context manager it cleans up (drops the analysis) on leaving.

    The library keeps one analysis at a time for the whole process: Solver objects made over the
    same library file share it. Every failure the library reports raises ZemraError with its code.
    Typical order: choose_solver(), load(), run() or iterate(), then sensor_data(), save_sensor(),
    dump(), get_set() / put_set() between batches. `steps_done` is the number of steps the last
    run() or iterate() completed, also when it ended in an exception; `path` the library file."""

    def __init__(self, library=None, *, initialize=True, use_cuda=True):
        self.path = _library.find_library(library)
        self._lib = _library.load_library(self.path)
        self._set_callbacks = getattr(self._lib, "__cuZEMRA3DSolver_SetCallbacks")
        self._record = self._set_callbacks(_library.NOTIFY_CALLBACK(), _library.STOP_CHANGED_CALLBACK())
        self._stop = False
        self.steps_done = 0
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

    @property
    def library_version(self):
        """The loaded solver library's version, "MAJOR.MINOR.PATCH" (zemra3d.__version__ is the package's)."""
        return self._lib.cuZEMRA3DSolver_GetVersion().decode("ascii")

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
        """Opens the library (again); with `use_cuda` it also lists the usable CUDA devices."""
        self._lib.cuZEMRA3DSolver_Initialize(bool(use_cuda))
        if self._multi:
            self._plan_reset = "initialize()"
        self._check()

    def device_count(self):
        """The number of usable CUDA devices (0 unless initialized with use_cuda)."""
        return self._lib.cuZEMRA3DSolver_GetDeviceCount()

    def device(self, index):
        """The Device at `index` (0-based); an index without a device gives number -1 and "<none>"."""
        info = _library.DeviceInfo()
        self._lib.cuZEMRA3DSolver_GetDeviceInfo(_int32("index", index), ctypes.byref(info))
        return Device(info.physicalDevice, info.major, info.minor, info.cores, info.clockRate, info.globalMemory,
                      info.name.decode("utf-8", "replace"))

    def devices(self):
        """Every usable device, a list of Device."""
        return [self.device(i) for i in range(self.device_count())]

    def choose_solver(self, kind="cpu", *, threads=None, devices=0, parts=0, exponent=0, threads_per_block=0):
        """Selects the solver the next load builds: "cpu" (`threads`, default one per CPU the
        process may use, usable_cpus(), up to 64), "gpu", "damping" (each damping cube's
        coefficient x 10**`exponent` is its damping in 1/s) or "multi" (`devices`, 0 = all; `parts`, 0 = one per device). `threads_per_block`: the
        GPU block size, 0 for the device plan's choice."""
        if kind not in _SOLVER_IDS:
            raise ValueError(f"solver kind must be one of {', '.join(_SOLVER_IDS)}, not {kind!r}")
        if kind == "cpu":
            count = min(usable_cpus(), 64) if threads is None else _int32("threads", threads)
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

    def check_field(self):
        """Looks at the current displacement of every calculated node of the loaded analysis, where
        the solver keeps it, for values that are not finite: FieldCheck. Cheap enough to call after
        every batch (three values a node, no copy of the field)."""
        record = _library.FieldCheckInfo()
        self._lib.cuZEMRA3DSolver_CheckField(ctypes.byref(record))
        self._check()
        first = (record.x, record.y, record.z) if record.nonFinite else None
        return FieldCheck(record.nonFinite, record.values, record.largest, first)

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
        """Loads the analysis file `path` (str or path; includes are read from its folder) in double
        or single precision and returns its AnalysisInfo; any earlier analysis is dropped.
        `neighbourhood` 0, 1 or 2 is the grid's neighbourhood type. What `zemra3d check` warns about
        (a material that looks written in other units than the file's mm, us, mm/s, g/mm^3; negative
        damping; a waveform the time step cannot sample) gives an AnalysisWarning each, also kept in
        `warnings`."""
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
        """The loaded analysis's AnalysisInfo (cell size, time step in us, grid, nodes, memory in
        MiB); without an analysis the numbers are -1 and 0."""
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
        """Drops the loaded analysis and frees the solver's memory; the solver choice stays."""
        self._lib.cuZEMRA3DSolver_CleanUp()
        self._unit_warnings = []
        self._check()

    # Running --------------------------------------------------------------------------------

    def request_stop(self):
        """Ends the running batch after its current step; safe from a progress callback or from
        another thread. run() then starts no further batch; this stop is not an error."""
        self._stop = True
        self._record.contents.stopRequested = 1

    def iterate(self, steps, progress=None):
        """Runs one batch of `steps` time steps (each the analysis's time step, see `info`) and
        returns the number done: fewer after request_stop(), a true result of `progress`, an
        exception or Ctrl-C. `progress(done, total, average_ms)` is called after every step with
        the steps done and asked for and the running average time of a step in milliseconds.
        An exception raised in `progress`, a failure the library reports (ZemraError) and a
        KeyboardInterrupt stop the batch after the current step and are raised once the library
        has returned; `steps_done` then tells how far it got (every step done stays done: sensor
        data, sets and dumps hold them)."""
        steps = _int32("steps", steps)
        if steps < 0:
            raise ValueError(f"steps must not be negative, got {steps}")
        if progress is not None and not callable(progress):
            raise TypeError("progress must be callable")
        return self._drive(steps, steps, progress)

    def run(self, steps, *, batch=100, progress=None):
        """Runs `steps` time steps in batches of `batch` and returns the number done. `progress`
        receives the steps done and asked for over the whole run; stops and exceptions are as
        for iterate(), and no batch starts after one."""
        steps, batch = _int32("steps", steps), _int32("batch", batch)
        if steps < 0 or batch < 1:
            raise ValueError("steps must not be negative and batch must be at least 1")
        if progress is not None and not callable(progress):
            raise TypeError("progress must be callable")
        if steps == 0:
            self.steps_done = 0
            return 0
        return self._drive(steps, batch, progress)

    def _drive(self, steps, batch, progress):
        """The batches of one iterate() or run(), with Ctrl-C turned into a stop request."""
        self._stop = False
        self.steps_done = 0
        failure = None
        with _interrupt.InterruptGuard(self._signal_stop) as guard:
            while True:
                n = min(batch, steps - self.steps_done)
                completed, failure = self._batch(n, progress, self.steps_done, steps, guard)
                self.steps_done += completed
                if failure or completed < n or self.steps_done >= steps or self._stop or guard.interrupted:
                    break
        if failure is None and guard.interrupted:
            failure = KeyboardInterrupt()
        if failure is not None:
            if hasattr(failure, "add_note"):
                failure.add_note(f"zemra3d: stopped after {self.steps_done} of {steps} steps (kept)")
            raise failure
        return self.steps_done

    def _signal_stop(self):
        # From the signal watcher's thread or the Python-level handler: a plain write of the stop word.
        self._record.contents.stopRequested = 1

    def _batch(self, steps, progress, offset, total, guard):
        """One library batch; returns (steps completed, the exception to raise or None)."""
        failure = []

        def notify(address):
            try:
                record = self._record.contents
                if record.state != 3 or record.step == 0 or failure:
                    return
                if progress(offset + record.step, total, record.averageStepMs):
                    self.request_stop()
            except BaseException as error:  # raised again once the library has returned
                failure.append(error)
                self.request_stop()

        def stop_changed(value):
            # The library clears the stop word as a batch starts; a Ctrl-C that came just before stays.
            if not value and guard.interrupted:
                self._signal_stop()

        # Both kept alive here: the library calls them until they are replaced.
        notify_callback = _library.NOTIFY_CALLBACK(notify) if progress is not None else _library.NOTIFY_CALLBACK()
        stop_callback = _library.STOP_CHANGED_CALLBACK(stop_changed)
        self._set_callbacks(notify_callback, stop_callback)
        try:
            done = self._lib.cuZEMRA3DSolver_Iterate(steps)
        finally:
            self._set_callbacks(_library.NOTIFY_CALLBACK(), _library.STOP_CHANGED_CALLBACK())
        if failure:
            return done, failure[0]
        code, message = self.last_error
        if code != 0 and not (code == STOPPED and (self._stop or guard.interrupted)):
            return done, ZemraError(code, message)
        return done, None

    def benchmark(self):
        """The loaded solver's four timers as a BenchmarkInfo (milliseconds; counts 0 before any step)."""
        record = _library.BenchmarkInfo()
        self._lib.cuZEMRA3DSolver_GetBenchmarkInfo(ctypes.byref(record))
        return BenchmarkInfo(*(TimingStats(t.count, t.minAt, t.maxAt, t.min, t.max, t.avg) for t in record.stats))

    # Sensors, dumps and sets ---------------------------------------------------------------

    def sensor_data(self, sensor_id):
        """Everything sensor `sensor_id` recorded since its buffer was last saved or cleared, a copy:
        one row a step, one column an output component of the SENSOR section (displacements in the
        file's length unit), float64 or float32 as the analysis precision."""
        is_double, columns, rows = ctypes.c_bool(), ctypes.c_uint32(), ctypes.c_int32()
        address = self._lib.cuZEMRA3DSolver_GetSensorData(_int32("sensor_id", sensor_id), ctypes.byref(is_double),
                                                           ctypes.byref(columns), ctypes.byref(rows))
        self._check()
        values = _copy_array(address, rows.value * columns.value, is_double.value)
        return values.reshape(rows.value, columns.value)

    def save_sensor(self, sensor_id):
        """Writes the sensor's recorded rows to its output file (named by its SENSOR section, relative
        to the working directory)."""
        self._lib.cuZEMRA3DSolver_SaveSensorData(_int32("sensor_id", sensor_id))
        self._check()

    def clear_sensor(self, sensor_id):
        """Empties the sensor's buffer of recorded rows."""
        self._lib.cuZEMRA3DSolver_ClearSensorBuffer(_int32("sensor_id", sensor_id))
        self._check()

    def dump(self, dump_id, *, plane=None, coordinate=0, coords_name="coords", values_name="values"):
        """Writes dump `dump_id`'s file now (the components its DUMP section names, displacements in
        the file's length unit); `plane` "x", "y" or "z" keeps the nodes whose model coordinate (cell
        index) on that axis equals `coordinate`. MAT dumps name their matrices after the two names
        (an empty or None name leaves that matrix out)."""
        if plane not in _PLANE_AXES:
            raise ValueError(f"plane must be None, 'x', 'y' or 'z', not {plane!r}")
        self._lib.cuZEMRA3DSolver_DumpData(_int32("dump_id", dump_id), _PLANE_AXES[plane],
                                           _int32("coordinate", coordinate),
                                           _text("coords_name", coords_name or b""),
                                           _text("values_name", values_name or b""))
        self._check()

    def get_set(self, set_id, columns):
        """Reads `columns` (e.g. "rhu0" or ["rh", "u0"]) at every point of set `set_id`, a copy with
        one row a point: rh density (g/mm^3), mu and ld the Lame constants mu and lambda (Pa), u0 v0 w0
        the current displacement, u1 v1 w1 the previous one and u2 v2 w2 the third time level (the
        file's length unit), cx cy cz the point's model coordinates (cell indices)."""
        set_id = _int32("set_id", set_id)
        text, width = _columns(columns)
        is_double, count = ctypes.c_bool(), ctypes.c_int32()
        address = self._lib.cuZEMRA3DSolver_GetData(set_id, text, ctypes.byref(is_double), ctypes.byref(count))
        self._check()
        return _copy_array(address, count.value * width, is_double.value).reshape(count.value, width)

    def put_set(self, set_id, columns, values):
        """Writes `values` (one row a point, one column a name of `columns`: rh density in g/mm^3, mu
        and ld the Lame constants in Pa, au av aw the current displacement in the file's length unit)
        at every point of set `set_id`, converted to the analysis precision."""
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

    # Results as arrays (zemra3d.results) ------------------------------------------------------

    def steps_since_load(self):
        """The steps run since the analysis was loaded (all runs and batches), from the library's
        step count."""
        return self.benchmark().step.count

    def sensors(self):
        """The sensors of the loaded analysis, in ascending id order: SensorInfo(id, node, output
        names, start time in µs)."""
        return _results._solver_sensors(self)

    def materials(self):
        """The materials of the loaded analysis: {file's material number: Material} (density in
        g/mm^3, velocities in mm/s; a temperature-dependent one at the room temperature)."""
        return _results._solver_materials(self)

    def traces(self, sensor_id):
        """The sensor's data as Traces: values (one row a step), time in µs, output names, node and
        position in mm."""
        return _results._solver_traces(self, _int32("sensor_id", sensor_id))

    def sensor_line(self, sensors, component="W"):
        """A line of sensors (their ids in order, or a SensorLine of the model builder) as a
        DistanceTime array of their `component` ("U", "V", "W" or "M"): distances in mm along the
        line, time in µs."""
        ids = getattr(sensors, "ids", sensors)
        return _results.DistanceTime.from_traces([self.traces(i) for i in ids], component)

    def snapshot(self, components="u0v0w0", *, plane=None, coordinate=0):
        """The field now as a Field of arrays (nx, ny, nz, components), through the library's
        snapshot call: `components` as a DUMP lists them ("u0v0w0": the current u, v, w), `plane`
        "x", "y" or "z" keeps the nodes whose model coordinate on that axis is `coordinate`."""
        return _results._solver_snapshot(self, components, plane, _int32("coordinate", coordinate))
