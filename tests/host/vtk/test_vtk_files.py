"""zemra3d's VTK output read back with VTK's own XML reader: snapshots of a run and exported dumps
against the dump files of the same step, the collection's times, and failures while writing."""
import os
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

# VTK's modules from Debian's python3-vtk9 or python3-paraview, which both install vtkmodules;
# imported one by one, as vtkmodules.all of ParaView's build also loads its video and MPI modules.
from vtkmodules.util.numpy_support import vtk_to_numpy  # noqa: E402
from vtkmodules.vtkIOXML import vtkXMLImageDataReader  # noqa: E402

PROGRAM = os.environ.get("ZEMRA3D_PROGRAM", "zemra3d")
TIME_STEP = 0.05  # us

# A 6 x 5 x 4 block: aluminium (material 1) with a steel top layer (material 2) and one cube taken out,
# so that the files must tell cubes, materials and the air beside them apart.
NX, NY, NZ = 6, 5, 4
MISSING = (2, 3, 1)


def material_of(x, y, z):
    if (x, y, z) == MISSING:
        return 0
    return 2 if z == NZ - 1 else 1


def write_model(folder):
    cubes = [(x, y, z, material_of(x, y, z)) for z in range(NZ) for y in range(NY) for x in range(NX)
             if material_of(x, y, z)]
    lines = ["ANALYSIS", "  cellsize 0.5", f"  timestep {TIME_STEP}", "END",
             "MATERIALS", '  1 0 "aluminium" 2.7e-3 6.32e6 3.13e6', '  2 0 "steel" 7.8e-3 5.9e6 3.2e6', "END",
             "CUBES", f"  count {len(cubes)}", "  format 0", "  data"]
    lines += [f"  {x} {y} {z} {m}" for x, y, z, m in cubes]
    lines += ["  end", "END",
              "ACTUATOR", "  shape point", "  position 1 2 3", "  input definition", "  type fullpulse",
              "  method force", "  direction w", "  waveform sine", "  envelope hannwindow", "  frequency 2000",
              "  duration 0.5", "  phase 0", "  amplitude 1", "END",
              "SENSOR", "  id 1", "  shape point", "  position 4 2 3", "  output u v w", '  filename "probe.txt"', "END",
              "DUMP", "  id 1", "  output u0 v0 w0", '  filename "field.txt"', "  notation scientific", "END",
              "DUMP", "  id 2", "  output w0 u0", '  filename "field.mat"', "  fileformat mat", "END"]
    path = folder / "block.txt"
    path.write_text("\n".join(lines) + "\n")
    return path


def run(*arguments, expect=0):
    result = subprocess.run([PROGRAM, *map(str, arguments)], capture_output=True, text=True, timeout=300)
    assert result.returncode == expect, result.stderr
    return result


def read_image(path):
    reader = vtkXMLImageDataReader()
    reader.SetFileName(str(path))
    reader.Update()
    assert reader.GetErrorCode() == 0
    image = reader.GetOutput()
    assert image.GetNumberOfPoints() > 0
    return image


def point_arrays(image):
    data = image.GetPointData()
    return {data.GetArrayName(i): vtk_to_numpy(data.GetArray(i)) for i in range(data.GetNumberOfArrays())}


def read_dump(path):
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
    table = np.loadtxt(path, skiprows=1, ndmin=2)
    return header, table


def collection(path):
    root = ElementTree.parse(path).getroot()
    assert root.get("type") == "Collection"
    return [(float(d.get("timestep")), d.get("file")) for d in root.iter("DataSet")]


def point_index(image, x, y, z):
    x0, _, y0, _, z0, _ = image.GetExtent()
    nx, ny, _ = image.GetDimensions()
    return (x - x0) + nx * ((y - y0) + ny * (z - z0))


def check_against_dump(image, dump, dtype):
    header, table = read_dump(dump)
    arrays = point_arrays(image)
    coords = table[:, :3].astype(int)
    lo, hi = coords.min(axis=0), coords.max(axis=0)
    assert image.GetExtent() == (lo[0], hi[0], lo[1], hi[1], lo[2], hi[2])
    assert image.GetDimensions() == tuple(int(n) for n in hi - lo + 1)
    rows = np.array([point_index(image, *c) for c in coords])
    for column, name in enumerate(header[4:]):
        values = arrays[name]
        assert values.dtype == dtype
        assert np.array_equal(values[rows].astype(np.float64), table[:, 4 + column])
        others = np.ones(values.size, bool)
        others[rows] = False
        assert not values[others].any()
    assert np.array_equal(arrays["f"][rows], table[:, 3].astype(np.uint8))
    assert np.abs(table[:, 4:]).max() > 0  # the wave has started: the comparison is not of zeros
    return arrays


@pytest.fixture(scope="module")
def model(tmp_path_factory):
    return write_model(tmp_path_factory.mktemp("model"))


@pytest.mark.parametrize("precision, dtype", [("--double", np.float64), ("--single", np.float32)])
def test_snapshot_equals_the_dump_of_the_same_step(model, tmp_path, precision, dtype):
    out = tmp_path / "out"
    run("run", model, "--steps", 20, "--batch", 7, "--snapshots", 10, "--dump", "1@20", precision,
        "--output-dir", out, "--quiet")
    times = collection(out / "snapshots" / "block.pvd")
    assert times == [(0.0, "block_000000.vti"), (pytest.approx(10 * TIME_STEP), "block_000010.vti"),
                     (pytest.approx(20 * TIME_STEP), "block_000020.vti")]
    image = read_image(out / "snapshots" / "block_000020.vti")
    assert image.GetSpacing() == (0.5, 0.5, 0.5)
    assert image.GetOrigin() == (0.0, 0.0, 0.0)
    check_against_dump(image, out / "field.txt", dtype)
    # The cell between nodes x-1..x (and so on) is the cube at x, y, z.
    cells = image.GetCellData()
    assert cells.GetNumberOfArrays() == 1 and cells.GetArrayName(0) == "material"
    material = vtk_to_numpy(cells.GetArray(0))
    x0, x1, y0, y1, z0, z1 = image.GetExtent()
    expected = np.zeros(image.GetNumberOfCells(), np.uint8)
    k = 0
    for z in range(z0, z1):
        for y in range(y0, y1):
            for x in range(x0, x1):
                cube = (x + 1, y + 1, z + 1)
                inside = all(0 <= c < n for c, n in zip(cube, (NX, NY, NZ)))
                expected[k] = material_of(*cube) if inside else 0
                k += 1
    assert np.array_equal(material, expected)
    assert set(np.unique(material)) == {0, 1, 2}
    check_vector(image)
    # Before the first step nothing moves.
    start = point_arrays(read_image(out / "snapshots" / "block_000000.vti"))
    assert not any(start[name].any() for name in ("U0", "V0", "W0"))


def check_vector(image):
    """The current displacement as one 3-component array, the image's vectors (ParaView's Warp By
    Vector takes it without a Calculator), equal to its three scalar arrays."""
    data = image.GetPointData()
    assert data.GetVectors() is not None and data.GetVectors().GetName() == "displacement"
    vector = vtk_to_numpy(data.GetArray("displacement"))
    arrays = point_arrays(image)
    assert vector.shape == (image.GetNumberOfPoints(), 3)
    for k, name in enumerate(("U0", "V0", "W0")):
        assert np.array_equal(vector[:, k], arrays[name]), name


def plane_material(image, axis):
    """The material the cells of a plane image show: the cube just beyond the plane on `axis`, else
    the one just before it."""
    extent = image.GetExtent()
    lo, hi = extent[0::2], extent[1::2]
    ranges = [range(lo[a], hi[a]) if hi[a] > lo[a] else range(lo[a], lo[a] + 1) for a in range(3)]
    expected = []
    for z in ranges[2]:
        for y in ranges[1]:
            for x in ranges[0]:
                beyond = [x + 1, y + 1, z + 1]
                before = list(beyond)
                before[axis] -= 1
                m = 0
                for cube in (beyond, before):
                    if all(0 <= c < n for c, n in zip(cube, (NX, NY, NZ))):
                        m = material_of(*cube)
                    if m:
                        break
                expected.append(m)
    return np.array(expected, np.uint8)


def test_plane_snapshot_is_a_slice(model, tmp_path):
    out = tmp_path / "out"
    run("run", model, "--steps", 20, "--snapshots", "20:z:2", "--snapshot-output", "w,u", "--snapshot-dir", "slices",
        "--dump", "1@20:z:2", "--output-dir", out, "--quiet")
    image = read_image(out / "slices" / "block_000020.vti")
    assert image.GetExtent()[4:] == (2, 2)
    assert image.GetCellData().GetNumberOfArrays() == 1
    assert np.array_equal(vtk_to_numpy(image.GetCellData().GetArray("material")), plane_material(image, 2))
    assert image.GetPointData().GetVectors() is None, "w and u only: no vector"
    arrays = point_arrays(image)
    assert sorted(arrays) == ["U0", "W0", "f"]
    header, table = read_dump(out / "field.txt")
    coords = table[:, :3].astype(int)
    rows = np.array([point_index(image, *c) for c in coords])
    assert np.array_equal(arrays["W0"][rows], table[:, 6])
    assert np.array_equal(arrays["U0"][rows], table[:, 4])


def test_export_gives_the_snapshot_of_the_run(model, tmp_path):
    out = tmp_path / "out"
    run("run", model, "--steps", 20, "--snapshots", 20, "--dump", "1@20", "--dump", "2@20", "--output-dir", out,
        "--quiet")
    exported = tmp_path / "exported"
    run("export", model, out / "field.txt", out / "field.mat", "--steps", "20,20", "--output-dir", exported)
    assert collection(exported / "block.pvd") == [(pytest.approx(20 * TIME_STEP), "field.txt.vti"),
                                                   (pytest.approx(20 * TIME_STEP), "field.mat.vti")]
    snapshot = read_image(out / "snapshots" / "block_000020.vti")
    from_text = read_image(exported / "field.txt.vti")
    check_against_dump(from_text, out / "field.txt", np.float64)
    check_vector(from_text)
    ours, theirs = point_arrays(snapshot), point_arrays(from_text)
    for name in ("U0", "V0", "W0", "f"):
        assert np.array_equal(ours[name], theirs[name]), name
    assert np.array_equal(vtk_to_numpy(snapshot.GetCellData().GetArray("material")),
                          vtk_to_numpy(from_text.GetCellData().GetArray("material")))
    # The MAT dump's columns take their names from the DUMP section that wrote it.
    from_mat = point_arrays(read_image(exported / "field.mat.vti"))
    assert sorted(from_mat) == ["U0", "W0", "f"]
    for name in ("U0", "W0", "f"):
        assert np.array_equal(ours[name], from_mat[name]), name


@pytest.mark.parametrize("where", ["under-a-file", "read-only-file-system"])
def test_snapshot_directory_that_cannot_be_written_fails_before_the_run(model, tmp_path, where):
    out = tmp_path / "out"
    out.mkdir()
    if where == "under-a-file":
        (out / "blocker").write_text("a file, not a directory\n")
        directory = out / "blocker" / "snapshots"
    else:
        directory = "/proc/zemra3d-snapshots"
    result = run("run", model, "--steps", 20, "--snapshots", 10, "--snapshot-dir", directory, "--output-dir", out,
                 "--json", out / "summary.json", expect=1)
    assert "--snapshot-dir: cannot write snapshots into" in result.stderr
    assert not (out / "probe.txt").exists()  # no step was run, so no sensor was saved
    assert '"stepsDone": 0' in (out / "summary.json").read_text()


def sensor_rows(path):
    with open(path) as f:
        return sum(1 for _ in f) - 1


def check_left_behind(snapshots, failed_step):
    """The collection lists complete files only, ends before the failed step, and nothing half written stays."""
    listed = collection(snapshots / "block.pvd")
    assert listed, "no snapshot completed"
    for time, name in listed:
        image = read_image(snapshots / name)
        assert image.GetPointData().GetArray("U0") is not None
        assert int(name[len("block_"):-len(".vti")]) < failed_step
        assert time == pytest.approx(int(name[len("block_"):-len(".vti")]) * TIME_STEP)
    leftovers = [p.name for p in snapshots.iterdir() if p.suffix not in (".vti", ".pvd")]
    assert leftovers == []
    return listed


def test_a_disk_that_fills_mid_run_stops_the_run_and_keeps_what_is_complete(model, tmp_path):
    out = tmp_path / "out"
    snapshots = out / "snapshots"
    snapshots.mkdir(parents=True)
    # Every write to /dev/full fails with "no space left on device": the third snapshot meets a full disk.
    os.symlink("/dev/full", snapshots / "block_000020.vti")
    result = run("run", model, "--steps", 40, "--snapshots", 10, "--output-dir", out, "--quiet", expect=1)
    assert "snapshot at step 20 ('block_000020.vti') failed" in result.stderr
    assert "Cannot write to the file (disk full?)" in result.stderr
    assert "lists the snapshots up to step 10" in result.stderr
    assert sensor_rows(out / "probe.txt") == 20  # every step done is kept
    os.remove(snapshots / "block_000020.vti")
    assert [name for _, name in check_left_behind(snapshots, 20)] == ["block_000000.vti", "block_000010.vti"]


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("mount") is None, reason="mounting a file system needs root")
def test_a_small_file_system_that_fills_mid_run(model, tmp_path):
    out = tmp_path / "out"
    snapshots = out / "snapshots"
    snapshots.mkdir(parents=True)
    # Room for a few snapshots of the block (about 10 KiB each) and their collection, not for 21.
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=40k", "tmpfs", str(snapshots)]).returncode != 0:
        pytest.skip("tmpfs cannot be mounted here")
    try:
        result = run("run", model, "--steps", 200, "--snapshots", 10, "--output-dir", out, "--quiet", expect=1)
        assert "Cannot write to the file (disk full?)" in result.stderr or "No space left on device" in result.stderr
        failed = int(result.stderr.split("snapshot at step ")[1].split(" ")[0])
        assert 0 < failed < 200
        assert sensor_rows(out / "probe.txt") == failed
        check_left_behind(snapshots, failed)
    finally:
        subprocess.run(["umount", str(snapshots)])


def test_a_plane_that_misses_the_model_fails_at_the_first_snapshot(model, tmp_path):
    out = tmp_path / "out"
    result = run("run", model, "--steps", 20, "--snapshots", "10:z:9", "--output-dir", out, "--quiet", expect=1)
    assert "snapshot at step 0 ('block_000000.vti') failed (no node of the model lies in the plane z = 9)" in result.stderr
    assert "Invalid argument." in result.stderr
    assert sensor_rows(out / "probe.txt") == 0
    assert not (out / "snapshots" / "block.pvd").exists()


@pytest.mark.parametrize("dump, output_dir, message", [
    ("probe.txt", "exported", "is not a dump file: it has no x, y, z, f columns"),
    ("missing.txt", "exported", "cannot read"),
    ("field.txt", "blocker/exported", "cannot use output directory"),
])
def test_export_refuses_what_it_cannot_convert(model, tmp_path, dump, output_dir, message):
    out = tmp_path / "out"
    run("run", model, "--steps", 5, "--dump", "1@5", "--output-dir", out, "--quiet")
    (tmp_path / "blocker").write_text("a file, not a directory\n")
    result = run("export", model, out / dump, "--output-dir", tmp_path / output_dir, expect=1)
    assert message in result.stderr
    assert not any(tmp_path.glob("exported/*"))


def test_line_ends_and_tabs_in_names_reach_the_collection_intact(model, tmp_path):
    # An analysis named with a line end and a tab: its snapshots are listed under their real names.
    folder = tmp_path / "odd"
    folder.mkdir()
    odd = folder / "two\nlines\tand tab.txt"
    shutil.copy(model, odd)
    out = tmp_path / "out"
    run("run", odd, "--steps", 10, "--snapshots", 10, "--dump", "1@10", "--output-dir", out, "--quiet")
    listed = collection(out / "snapshots" / "two\nlines\tand tab.pvd")
    assert [name for _, name in listed] == ["two\nlines\tand tab_000000.vti", "two\nlines\tand tab_000010.vti"]
    for _, name in listed:
        read_image(out / "snapshots" / name)
    # A dump file named so is exported under its name too.
    dump = out / "field\n1.txt"
    shutil.copy(out / "field.txt", dump)
    exported = tmp_path / "exported"
    run("export", model, dump, "--output-dir", exported)
    assert [name for _, name in collection(exported / "block.pvd")] == ["field\n1.txt.vti"]
    # A name the XML cannot hold at all is refused before anything is written.
    bell = out / "field\a.txt"
    shutil.copy(out / "field.txt", bell)
    result = run("export", model, bell, "--output-dir", tmp_path / "refused", expect=1)
    assert "holds a control character" in result.stderr
    assert not (tmp_path / "refused").exists() or not any((tmp_path / "refused").iterdir())


def test_snapshot_and_collection_names_that_are_links_are_written_through(model, tmp_path):
    out = tmp_path / "out"
    snapshots = out / "snapshots"
    snapshots.mkdir(parents=True)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    os.symlink(elsewhere / "first.vti", snapshots / "block_000000.vti")
    os.symlink(elsewhere / "series.pvd", snapshots / "block.pvd")
    run("run", model, "--steps", 10, "--snapshots", 10, "--output-dir", out, "--quiet")
    # Both stay links, and the files they name hold what was written.
    assert (snapshots / "block_000000.vti").is_symlink() and (snapshots / "block.pvd").is_symlink()
    read_image(elsewhere / "first.vti")
    assert [name for _, name in collection(elsewhere / "series.pvd")] == ["block_000000.vti", "block_000010.vti"]
    assert sorted(p.name for p in elsewhere.iterdir()) == ["first.vti", "series.pvd"]


@pytest.mark.parametrize("plane", [3, -1, 1])
def test_planes_on_the_faces_show_the_bodys_material(model, tmp_path, plane):
    # z = 3 is the top face (nothing beyond: the steel below shows), z = -1 the bottom face, and
    # z = 1 passes the missing cube (2, 3, 1), where the cube before it shows. The exported plane dump
    # shows the same cells.
    out = tmp_path / "out"
    run("run", model, "--steps", 10, "--snapshots", f"10:z:{plane}", "--dump", f"1@10:z:{plane}", "--output-dir", out,
        "--quiet")
    image = read_image(out / "snapshots" / "block_000010.vti")
    material = vtk_to_numpy(image.GetCellData().GetArray("material"))
    assert np.array_equal(material, plane_material(image, 2))
    assert material.all(), "every cell of a face or of the inside shows a cube"
    check_vector(image)
    run("export", model, out / "field.txt", "--output-dir", tmp_path / "exported")
    exported = read_image(tmp_path / "exported" / "field.txt.vti")
    assert np.array_equal(vtk_to_numpy(exported.GetCellData().GetArray("material")), material)
    check_vector(exported)
