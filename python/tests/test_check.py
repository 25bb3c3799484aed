"""The findings of `zemra3d check` reach Python through the library: the same texts, from the one
reader of the analysis format."""
import warnings

import pytest

import zemra3d
from conftest import EXAMPLES, analysis_variant, run_program

ALUMINIUM = '"aluminium"  2.7e-3            6.32e6     3.13e6'


def program_warnings(program, analysis):
    """The warnings `zemra3d check` prints for the file."""
    err = run_program(program, "check", analysis, cwd=analysis.parent).stderr
    prefix = "zemra3d: warning: "
    return [line[len(prefix):] for line in err.splitlines() if line.startswith(prefix)]


def load_recording(solver, analysis):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        solver.load(analysis)
    return [str(w.message) for w in caught if issubclass(w.category, zemra3d.AnalysisWarning)]


# Each variant replaces the plate's material line or more; the program's check is the reference.
VARIANTS = {
    "density in kg/mm^3": [(ALUMINIUM, '"aluminium"  2.7e-6  6.32e6  3.13e6')],
    "velocities in m/s": [(ALUMINIUM, '"aluminium"  2.7e-3  6320  3130')],
    "both, among others": [(ALUMINIUM, '"aluminium" 2.7e-6 6320 3130\n  2 0 "Steel Plate, 2" 7.85e-3 5.9e6 3.2e6\n'
                                       '  7 1 "kgsteel" 7.85e-6 2.1e11 0.3')],
    "either side of 1 % air": [(ALUMINIUM, '"aluminium"  8e-5  6.32e6  3.13e6\n  2 0 "foam" 1.3e-4 6.32e6 3.13e6')],
    "format 1 density in kg/m^3": [(ALUMINIUM, '"aluminium"  2.7e-3  6.32e6  3.13e6\n  3 1 "si" 7850 2.1e11 0.3')],
    "format 1 modulus in MPa": [(ALUMINIUM, '"aluminium"  2.7e-3  6.32e6  3.13e6\n  3 1 "mpa" 7.85e-3 2.1e5 0.3')],
    "format 2 at the room temperature": [(ALUMINIUM, '"aluminium"  2.7e-3  6.32e6  3.13e6\n'
                                                     '  4 2 "warm" 0 -1e-9 2.72e-6  0 0 7e10  0 0 0.33')],
    "odd syntax": [(ALUMINIUM, '"aluminium"  2.7e-6;6.32E+6 , 3.13e6 % a mark after a number is swallowed\r\n'
                               '  5.9 0 "FIVE" + 2.7e-3 .5e6 3.e5')],
    "frequency in Hz": [("Frequency = 250 ", "Frequency = 250000 ")],
}


@pytest.mark.parametrize("replace", VARIANTS.values(), ids=VARIANTS.keys())
def test_loading_warns_as_the_program_checks(solver, zemra3d_program, tmp_path, replace):
    analysis = analysis_variant("plate", tmp_path, replace)
    expected = program_warnings(zemra3d_program, analysis)
    assert expected, "every variant has something to warn about"
    assert load_recording(solver, analysis) == expected
    assert solver.warnings.splitlines()[-len(expected):] == expected
    assert solver.check(analysis) == zemra3d.AnalysisCheck([], expected)
    solver.clean_up()
    assert solver.warnings == ""


def test_warnings_name_the_material_and_the_value_expected(solver, tmp_path):
    analysis = analysis_variant("plate", tmp_path, [(ALUMINIUM, '"aluminium" 2.7e-6 6.32e6 3.13e6')])
    with pytest.warns(zemra3d.AnalysisWarning) as caught:
        solver.load(analysis)
    assert [str(w.message) for w in caught] == [
        "material #1 aluminium: the built-in air of the empty positions (1.225e-06 g/mm^3) is 45.37 % of its "
        "density 2.7e-06 and loads every free surface; densities are in g/mm^3: if 2.7e-06 is in kg/mm^3, "
        "write 0.0027"]
    assert caught[0].filename == __file__, "the warning points at the caller of load"
    assert zemra3d.UnitWarning is zemra3d.AnalysisWarning

    analysis = analysis_variant("plate", tmp_path, [(ALUMINIUM, '"aluminium" 2.7e-3 6320 3130')])
    with pytest.warns(zemra3d.AnalysisWarning, match=r"^material #1 aluminium: cL 6320 and cT 3130 look like m/s; "
                                                     r"velocities are in mm/s: write cL 6.32e\+06 and cT 3.13e\+06$"):
        solver.load(analysis)


@pytest.mark.parametrize("example", ["plate", "piezo", "sets", "damping"])
def test_the_examples_load_without_warnings(solver, example):
    path = EXAMPLES / example / f"{example}.txt"
    with warnings.catch_warnings():
        warnings.simplefilter("error", zemra3d.AnalysisWarning)
        solver.load(path)
    assert solver.check(path) == zemra3d.AnalysisCheck([], [])


def test_a_material_section_reached_through_an_include_is_seen(solver, zemra3d_program, tmp_path):
    analysis = analysis_variant("plate", tmp_path, [("MATERIALS\n", 'include "materials.txt"\n'),
                                                    (f"  1        0       {ALUMINIUM}\nEND\n", "")])
    (tmp_path / "materials.txt").write_text('MATERIALS 1 0\n include "name.txt" 2.7e-6 6.32e6 3.13e6 end\n')
    (tmp_path / "name.txt").write_text('"Included Al"')
    expected = program_warnings(zemra3d_program, analysis)
    assert len(expected) == 1 and expected[0].startswith("material #1 includedal: the built-in air")
    assert load_recording(solver, analysis) == expected


def test_check_reports_what_no_run_survives_and_leaves_the_loaded_analysis(solver, tmp_path):
    solver.load(EXAMPLES / "plate" / "plate.txt")
    before = solver.info
    analysis = analysis_variant("plate", tmp_path, [(ALUMINIUM, '"aluminium" 2.7e-3 1e6 2e6')])
    found = solver.check(analysis, double=False)
    assert found.warnings == []
    assert found.errors == ["material #1 aluminium: no solid has this material: its bulk modulus lambda + 2 mu / 3 "
                            "= -1.17e+10 is not positive (cL 1e+06 must exceed 1.1547 cT = 2.309e+06)"]
    assert solver.info == before
    assert solver.run(3) == 3


def test_a_file_the_reader_refuses_fails_the_load_with_the_readers_message(solver, tmp_path):
    (tmp_path / "a.txt").write_text('ANALYSIS cellsize 1 timestep 0.05 END MATERIALS 1 0 "a/b" 1 2 3 END')
    with pytest.raises(zemra3d.ZemraError) as failure:
        solver.load(tmp_path / "a.txt")
    assert failure.value.code > 99 and "line 1" in failure.value.message
    with pytest.raises(zemra3d.ZemraError) as again:
        solver.check(tmp_path / "a.txt")
    assert again.value.code == failure.value.code


def lead_plate(directory, time_step="0.3"):
    """The thin lead plate of the stability tests: 40 x 40 x 2 cubes of 1 mm."""
    cubes = "\n".join(f"{x} {y} {z} 1" for z in range(2) for y in range(40) for x in range(40))
    path = directory / "lead.txt"
    path.write_text(f"ANALYSIS cellsize 1 timestep {time_step} END\n"
                    'MATERIALS 1 0 "lead" 11.34e-3 2.16e6 0.70e6 END\n'
                    f"CUBES count 3200 format 0 data\n{cubes}\nend END\n"
                    "ACTUATOR shape point position 20 20 1 input definition type continuouswave waveform sine "
                    "envelope hannwindow frequency 100 duration 20 phase 0 method force direction w END\n"
                    'SENSOR id 1 shape point position 30 20 1 output w filename "lead_w.txt" END\n')
    return path


def test_stable_time_step_is_the_models_own_and_the_programs(solver, zemra3d_program, tmp_path):
    path = lead_plate(tmp_path)
    found = solver.stable_time_step(path)
    assert found.converged
    assert found.time_step_us == pytest.approx(0.350165, rel=0.005)
    assert found.time_step_us <= found.estimate_us < found.interior_us
    assert found.interior_us == pytest.approx(0.412929, rel=1e-6)
    report = run_program(zemra3d_program, "check", path, cwd=tmp_path).stdout
    assert f"largest stable time step {found.time_step_us:.6g} us of this model" in report
    # The file's own time step does not enter, nor does a loaded analysis change.
    solver.load(EXAMPLES / "plate" / "plate.txt")
    assert solver.stable_time_step(lead_plate(tmp_path, "0.01"), threads=1) == found
    assert solver.run(2) == 2


def test_stable_time_step_follows_and_stops_with_the_progress_callback(solver, tmp_path):
    seen = []

    def progress(done, most, estimate_us):
        seen.append((done, most))
        return done == 3

    found = solver.stable_time_step(lead_plate(tmp_path), progress=progress)
    assert seen == [(1, 300), (2, 300), (3, 300)]
    assert not found.converged and found.iterations == 3

    def fail(done, most, estimate_us):
        raise KeyError("from the callback")

    with pytest.raises(KeyError):
        solver.stable_time_step(lead_plate(tmp_path), progress=fail)
