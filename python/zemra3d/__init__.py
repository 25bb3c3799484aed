"""ZEMRA3D from Python: drive the elastic-wave solver library and read its result files.

    import zemra3d
    with zemra3d.Solver() as solver:            # CPU solver, one thread a usable CPU
        info = solver.load("examples/plate/plate.txt")
        solver.run(1000, batch=100)             # 1000 time steps of info.time_step_us each
        w = solver.sensor_data(1)[:, 1]         # a copy, one row a step

Solver          the library's C interface: choose_solver, load, run / iterate (Ctrl-C stops after
                the current step), sensor_data, save_sensor, clear_sensor, dump, get_set, put_set,
                devices, benchmark, info, warnings, clean_up; check (what `zemra3d check` finds in a
                file) and stable_time_step (the model's own largest stable time step)
read_sensor, read_dump    sensor and dump files (text or MAT) as NumPy arrays
plot_traces     sensor traces with matplotlib (extra "plot")
ZemraError      a failure the library reported (.code, .message)
LibraryNotFoundError, find_library    where the solver library file is looked for
AnalysisWarning what `zemra3d check` warns about, given by load (UnitWarning is the same class)
absorbing_section   the text of an ABSORBING section (a layer that lets waves out at the model's faces)
__version__, package_version()        the project's version this package belongs to

Units are the analysis file's: lengths and displacements in its length unit (mm in the examples),
the time step in microseconds, timings in milliseconds, densities in g/mm^3, Lame constants in Pa,
positions and coordinates in model cells. Optional features: pip install 'zemra3d[mat]' (SciPy,
MAT files), 'zemra3d[plot]' (matplotlib), 'zemra3d[all]'.
"""
from .absorbing import absorbing_section
from .errors import AnalysisWarning, LibraryNotFoundError, UnitWarning, ZemraError
from .files import DumpFile, SensorFile, read_dump, read_sensor
from .library import find_library, package_version
from .results import DistanceTime, Field, SensorInfo, Traces, field_from_dump, read_snapshot, time_axis
from .dispersion import DispersionMap, dispersion_map
from .figures import plot_bscan, plot_dispersion, plot_wavefield
from .hdf5 import read_hdf5, write_hdf5
from .lamb import LambPlate
from .model import ALUMINIUM, STEEL, Gaussian, Material, Model, Samples, SensorLine, ToneBurst
from .plot import plot_traces
from .solver import (AnalysisCheck, AnalysisInfo, BenchmarkInfo, Device, FieldCheck, Solver, StableTimeStep,
                     TimingStats)

__version__ = package_version()

__all__ = [
    "AnalysisCheck", "AnalysisInfo", "AnalysisWarning", "BenchmarkInfo", "Device", "absorbing_section", "DumpFile",
    "FieldCheck", "LibraryNotFoundError", "SensorFile", "Solver", "StableTimeStep", "TimingStats", "UnitWarning",
    "ZemraError", "find_library", "package_version", "plot_traces", "read_dump", "read_sensor",
]
__all__ += ["DistanceTime", "Field", "SensorInfo", "Traces", "field_from_dump", "read_snapshot", "time_axis"]
__all__ += ["DispersionMap", "LambPlate", "dispersion_map", "plot_bscan", "plot_dispersion", "plot_wavefield",
            "read_hdf5", "write_hdf5"]
__all__ += ["ALUMINIUM", "STEEL", "Gaussian", "Material", "Model", "Samples", "SensorLine", "ToneBurst"]
