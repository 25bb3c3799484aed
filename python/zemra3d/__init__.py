"""ZEMRA3D from Python: drive the solver library and read its result files.

    import zemra3d
    with zemra3d.Solver() as solver:            # CPU solver, one thread a core
        info = solver.load("examples/plate/plate.txt")
        solver.run(1000, batch=100)
        w = solver.sensor_data(1)[:, 1]         # a copy, one row a step
"""
from .absorbing import absorbing_section
from .errors import LibraryNotFoundError, ZemraError
from .files import DumpFile, SensorFile, read_dump, read_sensor
from .library import find_library
from .plot import plot_traces
from .solver import AnalysisInfo, BenchmarkInfo, Device, Solver, TimingStats
from .units import UnitWarning

__all__ = [
    "AnalysisInfo", "BenchmarkInfo", "absorbing_section", "Device", "DumpFile", "LibraryNotFoundError", "SensorFile", "Solver",
    "TimingStats", "UnitWarning", "ZemraError", "find_library", "plot_traces", "read_dump", "read_sensor",
]
