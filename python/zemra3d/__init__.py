"""ZEMRA3D from Python: drive the solver library and read its result files.

    import zemra3d
    with zemra3d.Solver() as solver:            # CPU solver, one thread a core
        info = solver.load("examples/plate/plate.txt")
        solver.run(1000, batch=100)
        w = solver.sensor_data(1)[:, 1]         # a copy, one row a step
"""
from .errors import LibraryNotFoundError, ZemraError
from .files import DumpFile, SensorFile, read_dump, read_sensor
from .library import find_library
from .results import DistanceTime, Field, SensorInfo, Traces, field_from_dump, read_snapshot, time_axis
from .dispersion import DispersionMap, dispersion_map
from .figures import plot_bscan, plot_dispersion, plot_wavefield
from .hdf5 import read_hdf5, write_hdf5
from .lamb import LambPlate
from .model import ALUMINIUM, STEEL, Gaussian, Material, Model, Samples, SensorLine, ToneBurst
from .plot import plot_traces
from .solver import AnalysisInfo, BenchmarkInfo, Device, Solver, TimingStats
from .units import UnitWarning

__all__ = [
    "AnalysisInfo", "BenchmarkInfo", "Device", "DumpFile", "LibraryNotFoundError", "SensorFile", "Solver",
    "TimingStats", "UnitWarning", "ZemraError", "find_library", "plot_traces", "read_dump", "read_sensor",
]
__all__ += ["DistanceTime", "Field", "SensorInfo", "Traces", "field_from_dump", "read_snapshot", "time_axis"]
__all__ += ["DispersionMap", "LambPlate", "dispersion_map", "plot_bscan", "plot_dispersion", "plot_wavefield",
            "read_hdf5", "write_hdf5"]
__all__ += ["ALUMINIUM", "STEEL", "Gaussian", "Material", "Model", "Samples", "SensorLine", "ToneBurst"]
