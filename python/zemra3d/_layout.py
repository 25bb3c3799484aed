"""Where the solver library and the version come from around the package's source folder (the
folder of pyproject.toml): an installed ZEMRA3D prefix or the Windows zip, which put a layout
file beside pyproject.toml, or a source checkout, whose CMake build folders sit beside python/.
setup.py records the answer when pip installs the package (zemra3d/_installed.py); a package run
from its source folder asks here at import. Only the standard library: setup.py loads this file
on its own."""
import json
import re
from pathlib import Path

LAYOUT_FILE = "zemra3d-layout.json"
CHECKOUT_PRESETS = ("release", "debug")
UNKNOWN_VERSION = "0+unknown"


def _checkout_version(cmake_lists):
    try:
        text = Path(cmake_lists).read_text()
    except OSError:
        return None
    match = re.search(r"project\(\s*ZEMRA3D\s+VERSION\s+([0-9][0-9.]*)", text)
    return match.group(1) if match else None


def locate(source):
    """(version, library folders) for the package source folder `source`. The version is None
    when neither a layout file nor the checkout's CMakeLists.txt names one."""
    source = Path(source).resolve()
    layout = source / LAYOUT_FILE
    if layout.is_file():
        data = json.loads(layout.read_text())
        return data["version"], [(source / folder).resolve() for folder in data["library_dirs"]]
    root = source.parent
    return _checkout_version(root / "CMakeLists.txt"), [root / "build" / preset / "bin" for preset in CHECKOUT_PRESETS]
