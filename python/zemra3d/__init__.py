"""ZEMRA3D from Python: drive the solver library and read its result files.

    import zemra3d
    with zemra3d.Solver() as solver:            # CPU solver, one thread a core
        info = solver.load("examples/plate/plate.txt")
        solver.run(1000, batch=100)
        w = solver.sensor_data(1)[:, 1]         # a copy, one row a step
"""
from .errors import AnalysisWarning, LibraryNotFoundError, UnitWarning, ZemraError
from .files import DumpFile, SensorFile, read_dump, read_sensor
from .library import find_library
from .plot import plot_traces
from .solver import AnalysisCheck, AnalysisInfo, BenchmarkInfo, Device, Solver, StableTimeStep, TimingStats

__all__ = [
    "AnalysisCheck", "AnalysisInfo", "AnalysisWarning", "BenchmarkInfo", "Device", "DumpFile", "LibraryNotFoundError",
    "SensorFile", "Solver", "StableTimeStep", "TimingStats", "UnitWarning", "ZemraError", "find_library", "plot_traces",
    "read_dump", "read_sensor",
]
