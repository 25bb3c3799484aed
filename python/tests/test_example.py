import os
import subprocess
import sys
from pathlib import Path

import h5py
import matplotlib

matplotlib.use("Agg")
import matplotlib.image  # noqa: E402

SCRIPT = Path(__file__).resolve().parents[2] / "examples" / "python" / "plate_with_hole.py"


def test_the_plate_with_a_hole_leaves_its_run_file_and_pictures(tmp_path, library_path):
    env = dict(os.environ, ZEMRA3D_LIBRARY=str(library_path))
    out = tmp_path / "study"
    done = subprocess.run([sys.executable, str(SCRIPT), "--small", "--output", str(out), "--threads", "2"],
                          capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    assert "absorbing edges" in done.stdout
    for name in ("bscan.png", "wavefield.png", "dispersion.png"):
        image = matplotlib.image.imread(out / name)
        assert image.shape[0] > 300 and image.shape[1] > 500
        assert image[..., :3].std() > 0.05, f"{name}: something was drawn"
    with h5py.File(out / "run.h5", "r") as f:
        assert f.attrs["format"] == "ZEMRA3D results"
        assert len(f["sensors/ids"]) == 31
        shots = {int(g.attrs["step"]): g for g in f["snapshots"].values()}
        whole, top = (shots[step] for step in sorted(shots))
        assert "material" in whole and whole["W0"].shape[0] == 3, "the whole plate: 3 node layers"
        assert top["W0"].shape[0] == 1 and top.attrs["origin"][2] == 2, "the top face, z = 1 mm"
        first = f[f"sensors/sensor_{f['sensors/ids'][0]}"]
        assert first["data"].shape == (f.attrs["steps"], 2)
        assert abs(first["data"][()]).max() > 0
    assert (out / "plate.txt").is_file() and (out / "plate_cubes.txt").is_file()
