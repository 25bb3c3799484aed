"""The binding declared to ctypes the way MATLAB's generic loader sees it: scalar arguments,
results that are numbers or addresses of flat arrays and plain records."""
import ctypes
import os
from pathlib import Path

BIN_DIR = Path(os.environ.get("ZEMRA3D_BIN_DIR", Path(__file__).resolve().parents[2] / "build" / "release" / "bin"))
BINDING = BIN_DIR / "libcuZEMRA3Dm.so"
SOLVER = BIN_DIR / "libcuZEMRA3D.so"


class SensorData(ctypes.Structure):
    _fields_ = [("rows", ctypes.c_int32), ("columns", ctypes.c_uint32), ("data", ctypes.c_void_p),
                ("isDouble", ctypes.c_int32)]


class SetData(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("columns", ctypes.c_int32), ("data", ctypes.c_void_p),
                ("isDouble", ctypes.c_int32)]


_i32, _p, _s = ctypes.c_int32, ctypes.c_void_p, ctypes.c_char_p
SIGNATURES = {
    "GetLastError": (_i32, []),
    "GetLastErrorString": (_s, []),
    "Initialize": (_i32, [ctypes.c_bool]),
    "GetDeviceName": (_s, [_i32]),
    "GetDeviceProperties": (ctypes.POINTER(_i32), [_i32]),
    "LoadAnalysis": (_i32, [ctypes.c_bool, _i32, _s]),
    "GetAnalysisInfo": (ctypes.POINTER(ctypes.c_double), []),
    "Iterate": (_i32, [_i32]),
    "GetBenchmarkInfo": (ctypes.POINTER(ctypes.c_double), []),
    "GetSensorData": (ctypes.POINTER(SensorData), [_i32]),
    "SaveSensorData": (_i32, [_i32]),
    "ClearSensorBuffer": (_i32, [_i32]),
    "DumpData": (_i32, [_i32, _i32, _i32, _s, _s]),
    "CleanUp": (_i32, []),
    "GetWarnings": (_s, []),
    "GetData": (ctypes.POINTER(SetData), [_i32, _s]),
    "PutData": (None, [_i32, _s, _i32, _i32, _p]),
    "ChooseSolver": (_i32, [_i32, _i32, _i32, _i32]),
    "GetDeviceCount": (_i32, []),
    "GetVersion": (_s, []),
}


class Binding:
    """m.Iterate(10) calls cuZEMRA3Dm_Iterate(10)."""

    def __init__(self, path=BINDING):
        self.library = ctypes.CDLL(str(path))
        for name, (result, arguments) in SIGNATURES.items():
            function = getattr(self.library, "cuZEMRA3Dm_" + name)
            function.restype, function.argtypes = result, arguments
            setattr(self, name, function)


def doubles(pointer, count):
    return [pointer[i] for i in range(count)]


def fresh_report(host_devices=None):
    """What a freshly loaded binding answers before and right after initialization (run in a new
    process, so that nothing has called the library yet)."""
    if host_devices is not None:
        os.environ["ZEMRA3D_HOST_DEVICES"] = host_devices
    m = Binding()
    report = {"error": m.GetLastError(), "info": doubles(m.GetAnalysisInfo(), 11),
              "benchmark": doubles(m.GetBenchmarkInfo(), 24)}
    sensor = m.GetSensorData(1).contents
    report["sensor"] = [sensor.rows, sensor.data]
    report["iterate"] = m.Iterate(5)
    report["initialize"] = m.Initialize(host_devices is not None)
    report["count"] = m.GetDeviceCount()
    report["devices"] = [[m.GetDeviceProperties(i)[k] for k in range(6)] + [m.GetDeviceName(i).decode()]
                         for i in (0, 5)]
    report["info after"] = doubles(m.GetAnalysisInfo(), 11)
    return report
