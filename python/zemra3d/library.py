"""Finding the solver library file and declaring its C interface to ctypes."""
import ctypes
import os
import sys
from pathlib import Path

from . import _layout
from .errors import LibraryNotFoundError

ENVIRONMENT_VARIABLE = "ZEMRA3D_LIBRARY"

if sys.platform == "win32":
    FILE_NAME = "cuZEMRA3D.dll"
elif sys.platform == "darwin":
    FILE_NAME = "libcuZEMRA3D.dylib"
else:
    FILE_NAME = "libcuZEMRA3D.so"

_PACKAGE_DIR = Path(__file__).resolve().parent


def _installed():
    """What setup.py recorded when pip installed the package; None when it runs from its source."""
    try:
        from . import _installed as record
    except ImportError:
        return None
    return record


def package_version():
    """The project's version this package belongs to, "MAJOR.MINOR.PATCH"."""
    record = _installed()
    if record is not None:
        return record.VERSION
    return _layout.locate(_PACKAGE_DIR.parent)[0] or _layout.UNKNOWN_VERSION


def default_places():
    """Places searched when neither an explicit path nor the environment names the library: the
    package's own folder, then those recorded when it was installed (an installed prefix's library
    folder or a checkout's build/release/bin and build/debug/bin), or for a package run from its
    source folder the same places found around that folder."""
    record = _installed()
    if record is not None:
        recorded = [Path(place) for place in record.LIBRARY_PLACES]
    else:
        recorded = _layout.locate(_PACKAGE_DIR.parent)[1]
    return [_PACKAGE_DIR] + recorded


def _candidate(place):
    place = Path(place)
    return place / FILE_NAME if place.is_dir() else place


def find_library(explicit=None, environ=None, places=None):
    """Path of the solver library: `explicit` (file or folder) if given, else the variable
    ZEMRA3D_LIBRARY, else the first of `places` (default_places()) that holds it. A path named
    explicitly or by the environment is final: when it does not hold the library, nothing else is tried."""
    environ = os.environ if environ is None else environ
    if explicit is not None:
        if not isinstance(explicit, (str, os.PathLike)):
            raise TypeError(f"library must be a path, not {type(explicit).__name__}")
        named = [(explicit, "given path")]
    elif environ.get(ENVIRONMENT_VARIABLE):
        named = [(environ[ENVIRONMENT_VARIABLE], ENVIRONMENT_VARIABLE)]
    else:
        named = None
    if named:
        place, origin = named[0]
        path = _candidate(place)
        if path.is_file():
            return path
        raise LibraryNotFoundError(FILE_NAME, [f"{path} ({origin})"])
    searched = []
    for place in default_places() if places is None else places:
        place = Path(place)
        path = place if place.is_file() else place / FILE_NAME  # a recorded place may be the file itself
        if path.is_file():
            return path
        searched.append(str(path))
    raise LibraryNotFoundError(FILE_NAME, searched)


class DeviceInfo(ctypes.Structure):
    _fields_ = [
        ("physicalDevice", ctypes.c_int32),
        ("major", ctypes.c_int32),
        ("minor", ctypes.c_int32),
        ("cores", ctypes.c_int32),
        ("clockRate", ctypes.c_int32),
        ("globalMemory", ctypes.c_int32),
        ("name", ctypes.c_char * 256),
    ]


class AnalysisInfo(ctypes.Structure):
    _fields_ = [
        ("precision", ctypes.c_uint8),
        ("padding", ctypes.c_uint8 * 7),
        ("cellSize", ctypes.c_double),
        ("timeStep", ctypes.c_double),
        ("nx", ctypes.c_int32),
        ("ny", ctypes.c_int32),
        ("nz", ctypes.c_int32),
        ("modelCells", ctypes.c_int32),
        ("calculatedNodes", ctypes.c_int32),
        ("allNodes", ctypes.c_int32),
        ("hostMemoryMiB", ctypes.c_int32),
        ("deviceMemoryMiB", ctypes.c_int32),
    ]


class TimingStatsInfo(ctypes.Structure):
    _fields_ = [
        ("count", ctypes.c_uint64),
        ("minAt", ctypes.c_uint32),
        ("maxAt", ctypes.c_uint32),
        ("min", ctypes.c_double),
        ("max", ctypes.c_double),
        ("avg", ctypes.c_double),
    ]


class BenchmarkInfo(ctypes.Structure):
    _fields_ = [("stats", TimingStatsInfo * 4)]


class StableTimeStepInfo(ctypes.Structure):
    _fields_ = [
        ("timeStep", ctypes.c_double),
        ("estimate", ctypes.c_double),
        ("interior", ctypes.c_double),
        ("bound", ctypes.c_double),
        ("iterations", ctypes.c_int32),
        ("converged", ctypes.c_int32),
    ]


class FieldCheckInfo(ctypes.Structure):
    _fields_ = [
        ("nonFinite", ctypes.c_uint64),
        ("values", ctypes.c_uint64),
        ("largest", ctypes.c_double),
        ("x", ctypes.c_int32),
        ("y", ctypes.c_int32),
        ("z", ctypes.c_int32),
        ("padding", ctypes.c_int32),
    ]


class SensorInfo(ctypes.Structure):
    _fields_ = [
        ("id", ctypes.c_int32),
        ("x", ctypes.c_int16),
        ("y", ctypes.c_int16),
        ("z", ctypes.c_int16),
        ("outputCount", ctypes.c_int16),
        ("output", ctypes.c_char * 36),
        ("startTime", ctypes.c_double),
    ]


class MaterialInfo(ctypes.Structure):
    _fields_ = [
        ("index", ctypes.c_int32),
        ("temperatureDependent", ctypes.c_int32),
        ("name", ctypes.c_char * 56),
        ("density", ctypes.c_double),
        ("cl", ctypes.c_double),
        ("ct", ctypes.c_double),
    ]


NOTIFY_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
STEP_PROGRESS_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_int32, ctypes.c_int32, ctypes.c_double,
                                          ctypes.c_void_p)
STOP_CHANGED_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_bool)


class SolverState(ctypes.Structure):
    """The progress record; only stopRequested may be written from here."""

    _fields_ = [
        ("state", ctypes.c_int32),
        ("stopRequested", ctypes.c_int32),
        ("step", ctypes.c_int32),
        ("totalSteps", ctypes.c_int32),
        ("averageStepMs", ctypes.c_double),
        ("analysisFile", ctypes.c_char * 256),
        ("currentFile", ctypes.c_char * 256),
        ("notify", ctypes.c_void_p),
        ("stopChanged", ctypes.c_void_p),
    ]


for _record, _size in ((DeviceInfo, 280), (AnalysisInfo, 56), (BenchmarkInfo, 160), (SolverState, 552),
                      (StableTimeStepInfo, 40), (FieldCheckInfo, 40), (SensorInfo, 56), (MaterialInfo, 88)):
    assert ctypes.sizeof(_record) == _size, _record.__name__

_c = ctypes
_PROTOTYPES = {
    "cuZEMRA3DSolver_GetLastError": (_c.c_int32, []),
    "cuZEMRA3DSolver_GetLastErrorString": (_c.c_char_p, []),
    "cuZEMRA3DSolver_Initialize": (None, [_c.c_bool]),
    "cuZEMRA3DSolver_GetDeviceInfo": (None, [_c.c_int32, _c.POINTER(DeviceInfo)]),
    "cuZEMRA3DSolver_LoadAnalysis": (None, [_c.c_bool, _c.c_int32, _c.c_char_p]),
    "cuZEMRA3DSolver_GetAnalysisInfo": (None, [_c.POINTER(AnalysisInfo)]),
    "cuZEMRA3DSolver_Iterate": (_c.c_int32, [_c.c_int32]),
    "cuZEMRA3DSolver_GetBenchmarkInfo": (None, [_c.POINTER(BenchmarkInfo)]),
    "cuZEMRA3DSolver_GetSensorData": (
        _c.c_void_p, [_c.c_int32, _c.POINTER(_c.c_bool), _c.POINTER(_c.c_uint32), _c.POINTER(_c.c_int32)]),
    "cuZEMRA3DSolver_SaveSensorData": (None, [_c.c_int32]),
    "cuZEMRA3DSolver_ClearSensorBuffer": (None, [_c.c_int32]),
    "cuZEMRA3DSolver_DumpData": (None, [_c.c_int32, _c.c_int32, _c.c_int32, _c.c_char_p, _c.c_char_p]),
    "cuZEMRA3DSolver_CleanUp": (None, []),
    "cuZEMRA3DSolver_GetWarnings": (_c.c_char_p, []),
    "cuZEMRA3DSolver_GetData": (
        _c.c_void_p, [_c.c_int32, _c.c_char_p, _c.POINTER(_c.c_bool), _c.POINTER(_c.c_int32)]),
    "cuZEMRA3DSolver_PutData": (None, [_c.c_int32, _c.c_char_p, _c.c_bool, _c.c_int32, _c.c_void_p]),
    "cuZEMRA3DSolver_ChooseSolver": (None, [_c.c_int32, _c.c_int32, _c.c_int32, _c.c_int32]),
    "cuZEMRA3DSolver_GetDeviceCount": (_c.c_int32, []),
    "cuZEMRA3DSolver_GetVersion": (_c.c_char_p, []),
    "cuZEMRA3DSolver_WriteSnapshot": (None, [_c.c_char_p, _c.c_char_p, _c.c_int32, _c.c_int32]),
    "cuZEMRA3DSolver_CheckField": (None, [_c.POINTER(FieldCheckInfo)]),
    "cuZEMRA3DSolver_GetSensorCount": (_c.c_int32, []),
    "cuZEMRA3DSolver_GetSensorInfo": (None, [_c.c_int32, _c.POINTER(SensorInfo)]),
    "cuZEMRA3DSolver_GetMaterialCount": (_c.c_int32, []),
    "cuZEMRA3DSolver_GetMaterialInfo": (None, [_c.c_int32, _c.POINTER(MaterialInfo)]),
    "cuZEMRA3DSolver_CheckAnalysis": (_c.c_char_p, [_c.c_bool, _c.c_int32, _c.c_char_p]),
    "cuZEMRA3DSolver_StableTimeStep": (
        None, [_c.c_int32, _c.c_char_p, _c.c_int32, STEP_PROGRESS_CALLBACK, _c.c_void_p, _c.POINTER(StableTimeStepInfo)]),
    "__cuZEMRA3DSolver_SetError": (None, [_c.c_int32, _c.c_char_p]),
    "__cuZEMRA3DSolver_SetCallbacks": (_c.POINTER(SolverState), [NOTIFY_CALLBACK, STOP_CHANGED_CALLBACK]),
}


def load_library(path):
    """Loads the library file and declares every export; returns the ctypes library."""
    try:
        library = ctypes.CDLL(os.fspath(path))
    except OSError as error:
        raise OSError(f"found the solver library at {path} but could not load it: {error}") from error
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library
