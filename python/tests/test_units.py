import warnings

import pytest

import zemra3d
from zemra3d import units
from conftest import EXAMPLES, analysis_variant, run_program

ALUMINIUM = '"aluminium"  2.7e-3            6.32e6     3.13e6'


def program_warnings(program, analysis):
    """The material warnings `zemra3d check` prints for the file."""
    err = run_program(program, "check", analysis, cwd=analysis.parent).stderr
    prefix = "zemra3d: warning: "
    return [line[len(prefix):] for line in err.splitlines() if line.startswith(prefix + "material #")]


def load_recording(solver, analysis):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        solver.load(analysis)
    return [str(w.message) for w in caught if issubclass(w.category, zemra3d.UnitWarning)]


# Each variant replaces the plate's material line; the program's check is the reference.
MATERIAL_LINES = {
    "density in kg/mm^3": '"aluminium"  2.7e-6  6.32e6  3.13e6',
    "velocities in m/s": '"aluminium"  2.7e-3  6320  3130',
    "both, among others": '"aluminium" 2.7e-6 6320 3130\n  2 0 "Steel Plate, 2" 7.85e-3 5.9e6 3.2e6\n'
                          '  7 1 "kgsteel" 7.85e-6 2.1e11 0.3',
    "either side of 1 % air": '"aluminium"  8e-5  6.32e6  3.13e6\n  2 0 "foam" 1.3e-4 6.32e6 3.13e6',
    "format 1 in SI": '"aluminium"  2.7e-3  6.32e6  3.13e6\n  3 1 "si" 7850 2.1e11 0.3',
    "format 2 at the room temperature": '"aluminium"  2.7e-3  6.32e6  3.13e6\n'
                                        '  4 2 "warm" 0 -1e-9 2.72e-6  0 0 7e10  0 0 0.33',
    "odd syntax": '"aluminium"  2.7e-6;6.32E+6 , 3.13e6 % a mark after a number is swallowed\r\n'
                  '  5.9 0 "FIVE" + 2.7e-3 .5e6 3.e5',
}


@pytest.mark.parametrize("line", MATERIAL_LINES.values(), ids=MATERIAL_LINES.keys())
def test_loading_warns_as_the_program_checks(solver, zemra3d_program, tmp_path, line):
    analysis = analysis_variant("plate", tmp_path, [(ALUMINIUM, line)])
    expected = program_warnings(zemra3d_program, analysis)
    assert expected, "every variant has a material in the wrong unit"
    assert load_recording(solver, analysis) == expected
    assert solver.warnings.splitlines()[-len(expected):] == expected
    solver.clean_up()
    assert solver.warnings == ""


def test_warnings_name_the_material_and_the_value_expected(solver, tmp_path):
    analysis = analysis_variant("plate", tmp_path, [(ALUMINIUM, '"aluminium" 2.7e-6 6.32e6 3.13e6')])
    with pytest.warns(zemra3d.UnitWarning) as caught:
        solver.load(analysis)
    assert [str(w.message) for w in caught] == [
        "material #1 aluminium: the built-in air of the empty positions (1.225e-06 g/mm^3) is 45.37 % of its "
        "density 2.7e-06 and loads every free surface; densities are in g/mm^3: if 2.7e-06 is in kg/mm^3, "
        "write 0.0027"]
    assert caught[0].filename == __file__, "the warning points at the caller of load"

    analysis = analysis_variant("plate", tmp_path, [(ALUMINIUM, '"aluminium" 2.7e-3 6320 3130')])
    with pytest.warns(zemra3d.UnitWarning, match=r"^material #1 aluminium: cL 6320 and cT 3130 look like m/s; "
                                                 r"velocities are in mm/s: write cL 6.32e\+06 and cT 3.13e\+06$"):
        solver.load(analysis)


@pytest.mark.parametrize("example", ["plate", "piezo", "sets", "damping"])
def test_the_examples_load_without_unit_warnings(solver, example):
    with warnings.catch_warnings():
        warnings.simplefilter("error", zemra3d.UnitWarning)
        solver.load(EXAMPLES / example / f"{example}.txt")
    assert units.read_materials(EXAMPLES / example / f"{example}.txt")[2], "the scan found the materials"


def test_a_material_section_reached_through_an_include_is_seen(solver, zemra3d_program, tmp_path):
    analysis = analysis_variant("plate", tmp_path, [("MATERIALS\n", 'include "materials.txt"\n'),
                                                    (f"  1        0       {ALUMINIUM}\nEND\n", "")])
    (tmp_path / "materials.txt").write_text('MATERIALS 1 0\n include "name.txt" 2.7e-6 6.32e6 3.13e6 end\n')
    (tmp_path / "name.txt").write_text('"Included Al"')
    expected = program_warnings(zemra3d_program, analysis)
    assert len(expected) == 1 and expected[0].startswith("material #1 includedal: the built-in air")
    assert load_recording(solver, analysis) == expected


@pytest.mark.parametrize("failure", [units.ScanError("not understood"), OverflowError("unexpected")])
def test_a_file_the_scan_does_not_follow_still_loads(solver, tmp_path, monkeypatch, failure):
    analysis = analysis_variant("plate", tmp_path, [(ALUMINIUM, '"aluminium" 2.7e-6 6.32e6 3.13e6')])

    def fail(path):
        raise failure

    monkeypatch.setattr(units, "read_materials", fail)
    assert load_recording(solver, analysis) == []
    assert solver.info.model_cells == 120 * 120 * 3
    assert solver.warnings == ""


# Files whose materials this scan cannot tell: it gives up, and the load leaves them to the library.
GIVE_UP = {
    "no analysis first": 'MATERIALS END',
    "a lexical error": 'ANALYSIS cellsize 1 timestep 0.05 END MATERIALS 1 0 "a/b" 1 2 3 END',
    "a missing include": 'ANALYSIS cellsize 1 timestep 0.05 END include "none.txt"',
    "a repeated include": 'ANALYSIS cellsize 1 timestep 0.05 END include "m.txt" include "m.txt"',
    "format 3": 'ANALYSIS cellsize 1 timestep 0.05 END MATERIALS 1 3 "x" 1 2 3 END',
}


@pytest.mark.parametrize("text", GIVE_UP.values(), ids=GIVE_UP.keys())
def test_the_scan_gives_up_on_what_it_does_not_expect(tmp_path, text):
    (tmp_path / "m.txt").write_text("% nothing\n")
    (tmp_path / "a.txt").write_text(text)
    with pytest.raises((units.ScanError, OSError)):
        units.read_materials(tmp_path / "a.txt")
