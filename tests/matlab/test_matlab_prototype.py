"""What a 64-bit MATLAB without a C compiler loads: the prototype file cuZEMRA3Dm_proto.m, read by
Octave, must declare every export of the binding, in ordinal order, with the types binding_ctypes.py
gives them; an analysis driven through the thunk library the way MATLAB calls it (the function's
address and the arguments packed in machine words) must give what the binding gives when called
directly; and cuZEMRA3Dm_load must hand loadlibrary the binding's file and the prototype."""
import ctypes
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from binding_ctypes import BIN_DIR, BINDING, SIGNATURES, SensorData, SetData

ROOT = Path(__file__).resolve().parents[2]
PROTOTYPE = BIN_DIR / "cuZEMRA3Dm_proto.m"
EXAMPLES = ROOT / "examples"
MATLAB_TYPES = {
    None: "void", ctypes.c_int32: "int32", ctypes.c_uint32: "uint32", ctypes.c_bool: "bool", ctypes.c_char_p: "cstring",
    ctypes.c_void_p: "voidPtr", ctypes.POINTER(ctypes.c_int32): "int32Ptr",
    ctypes.POINTER(ctypes.c_double): "doublePtr", ctypes.POINTER(SensorData): "cuZEMRA3Dm_SensorDataPtr",
    ctypes.POINTER(SetData): "cuZEMRA3Dm_SetDataPtr",
}
needs_octave = pytest.mark.skipif(shutil.which("octave") is None, reason="Octave is not installed (tools/setup)")


def octave(script, cwd):
    result = subprocess.run(["octave", "--no-gui", "--no-window-system", "--quiet", "--norc", "--eval", script],
                            capture_output=True, text=True, cwd=cwd, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout


def ordinal_names():
    text = (ROOT / "src" / "matlab" / "cuZEMRA3Dm.def").read_text()
    return [name for name, _ in re.findall(r"^\s+(\w+)\s+@(\d+)", text, re.MULTILINE)]


def test_the_committed_prototype_and_thunks_are_what_the_header_gives(tmp_path):
    subprocess.run([sys.executable, str(ROOT / "tools" / "make_matlab_prototype.py"), str(tmp_path)], check=True)
    for name in ("cuZEMRA3Dm_proto.m", "cuZEMRA3Dm_thunk.c"):
        assert (tmp_path / name).read_text() == (ROOT / "src" / "matlab" / name).read_text(), \
            f"{name} is out of date: run python3 tools/make_matlab_prototype.py"


@needs_octave
def test_octave_reads_every_export_with_the_bindings_types(tmp_path):
    out = octave(
        f"addpath('{BIN_DIR}'); [m, s, e, t] = cuZEMRA3Dm_proto();"
        "for i = 1:numel(m.name) printf('%s %s %s %s', m.name{i}, m.calltype{i}, m.thunkname{i}, m.LHS{i});"
        "  if iscell(m.RHS{i}) printf(' %s', m.RHS{i}{:}); end; printf('\\n'); end;"
        "for r = {'cuZEMRA3Dm_SensorData', 'cuZEMRA3Dm_SetData'} f = s.(r{1}).members; n = fieldnames(f);"
        "  printf('struct %s', r{1}); for j = 1:numel(n) printf(' %s:%s', n{j}, f.(n{j})); end; printf('\\n'); end;"
        "printf('thunk %s\\n', t);", tmp_path)
    lines = out.splitlines()
    functions = [line.split() for line in lines if line.startswith("cuZEMRA3Dm_")]
    assert [f[0] for f in functions] == ordinal_names()
    for name, calltype, thunk, lhs, *rhs in functions:
        result, arguments = SIGNATURES[name.removeprefix("cuZEMRA3Dm_")]
        assert (calltype, lhs, rhs) == ("Thunk", MATLAB_TYPES[result], [MATLAB_TYPES[a] for a in arguments]), name
        assert thunk == lhs + "".join(rhs or ["void"]) + "Thunk"
    for record in (SensorData, SetData):
        line = next(l for l in lines if l.startswith(f"struct cuZEMRA3Dm_{record.__name__}"))
        assert line.split()[2:] == [f"{field}:{MATLAB_TYPES[ctype]}" for field, ctype in record._fields_]
    assert lines[-1].startswith(f"thunk {BIN_DIR}/cuZEMRA3Dm_thunk_")


class ThunkCaller:
    """Calls the binding's functions through the thunk library, as MATLAB does."""

    def __init__(self):
        names = re.findall(r"fcns\.thunkname\{fcnNum\} = '(\w+)'; fcns\.name\{fcnNum\} = '(\w+)'",
                           PROTOTYPE.read_text())
        self.thunk_of = {name: thunk for thunk, name in names}
        self.thunks = ctypes.CDLL(str(BIN_DIR / "cuZEMRA3Dm_thunk_glnxa64.so"))
        self.binding = ctypes.CDLL(str(BINDING))

    def __call__(self, name, *arguments):
        result, types = SIGNATURES[name]
        thunk = getattr(self.thunks, self.thunk_of["cuZEMRA3Dm_" + name])
        thunk.restype, thunk.argtypes = result, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        words = ctypes.sizeof(ctypes.c_size_t)
        values = [ctype(value) for ctype, value in zip(types, arguments)]  # kept alive for the call
        stack = b"".join(bytes(v).ljust(-(-ctypes.sizeof(v) // words) * words, b"\0") for v in values)
        address = ctypes.cast(getattr(self.binding, "cuZEMRA3Dm_" + name), ctypes.c_void_p).value
        return thunk(address, stack, len(stack))


def run_plate(call, steps):
    """Sensor 1 of the plate after `steps` steps, through `call(name, *arguments)`."""
    assert call("Initialize", False) == 0
    assert call("ChooseSolver", 1, 2, 0, 0) == 0
    assert call("LoadAnalysis", True, 0, str(EXAMPLES / "plate" / "plate.txt").encode()) == 0, call("GetLastErrorString")
    assert call("Iterate", steps) == steps
    record = call("GetSensorData", 1).contents
    assert (record.rows, record.columns, record.isDouble) == (steps, 2, 1)
    samples = np.ctypeslib.as_array(ctypes.cast(record.data, ctypes.POINTER(ctypes.c_double)), (steps * 2,)).copy()
    assert call("CleanUp") == 0
    return samples


def test_an_analysis_through_the_thunks_equals_the_direct_calls(tmp_path, monkeypatch):
    call = ThunkCaller()
    direct = lambda name, *arguments: getattr(call.binding, "cuZEMRA3Dm_" + name)(*arguments)
    for name, (result, types) in SIGNATURES.items():
        function = getattr(call.binding, "cuZEMRA3Dm_" + name)
        function.restype, function.argtypes = result, types
    assert call("GetVersion") == os.environ.get("ZEMRA3D_VERSION", "").encode()
    through_thunks = run_plate(call, 40)
    np.testing.assert_array_equal(through_thunks, run_plate(direct, 40))
    assert np.abs(through_thunks).max() > 0

    # Five arguments with a pointer and a void result, then a dump with both names null.
    monkeypatch.chdir(tmp_path)
    assert call("Initialize", False) == 0
    assert call("LoadAnalysis", True, 0, str(EXAMPLES / "sets" / "sets.txt").encode()) == 0
    count = call("GetData", 1, b"rh").contents.count
    densities = (ctypes.c_double * count)(*[1e-3 + i * 1e-6 for i in range(count)])
    call("PutData", 1, b"rh", 1, count, ctypes.addressof(densities))
    assert call("GetLastError") == 0, call("GetLastErrorString")
    record = call("GetData", 1, b"rhcx").contents
    read = np.ctypeslib.as_array(ctypes.cast(record.data, ctypes.POINTER(ctypes.c_double)), (count * 2,))
    np.testing.assert_array_equal(read[0::2], list(densities))
    assert call("LoadAnalysis", True, 0, str(EXAMPLES / "plate" / "plate.txt").encode()) == 0
    assert call("DumpData", 1, 3, 2, None, None) == 0, call("GetLastErrorString")
    assert call("CleanUp") == 0
    assert [p.name for p in tmp_path.iterdir()] == ["plate_dump.txt"]


@needs_octave
@pytest.mark.parametrize("windows", [False, True])
def test_the_load_helper_hands_loadlibrary_the_binding_and_the_prototype(tmp_path, windows):
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    (stubs / "libisloaded.m").write_text("function r = libisloaded(name)\n  r = false;\nend\n")
    (stubs / "ispc.m").write_text(f"function r = ispc\n  r = {'true' if windows else 'false'};\nend\n")
    (stubs / "loadlibrary.m").write_text(
        "function loadlibrary(file, proto)\n  printf('load %s %s\\n', file, func2str(proto));\nend\n")
    out = octave(f"addpath('{BIN_DIR}'); addpath('{stubs}'); cuZEMRA3Dm_load(); printf('path %s\\n', getenv('PATH'));",
                 tmp_path)
    load, path = out.splitlines()[-2:]
    binding = "cuZEMRA3Dm.dll" if windows else "libcuZEMRA3Dm.so"
    assert load in (f"load {BIN_DIR}/{binding} cuZEMRA3Dm_proto", f"load {BIN_DIR}/{binding} @cuZEMRA3Dm_proto")
    assert path.removeprefix("path ").startswith(f"{BIN_DIR}{os.pathsep}") == windows
