import pytest

import zemra3d
from zemra3d import library


def test_an_explicit_folder_or_file_is_used(library_path):
    assert zemra3d.find_library(library_path) == library_path
    assert zemra3d.find_library(library_path.parent) == library_path


def test_the_environment_names_the_library(library_path):
    assert zemra3d.find_library(environ={"ZEMRA3D_LIBRARY": str(library_path.parent)}) == library_path


def test_places_are_searched_in_order(library_path, tmp_path):
    assert zemra3d.find_library(environ={}, places=[tmp_path, library_path.parent]) == library_path


def test_a_missing_library_names_every_place_searched(tmp_path):
    places = [tmp_path / "a", tmp_path / "b"]
    with pytest.raises(zemra3d.LibraryNotFoundError) as raised:
        zemra3d.find_library(environ={}, places=places)
    text = str(raised.value)
    assert library.FILE_NAME in text
    for place in places:
        assert str(place / library.FILE_NAME) in text


@pytest.mark.parametrize("via", ["argument", "environment"])
def test_a_named_path_that_holds_no_library_is_final(library_path, tmp_path, via):
    missing = tmp_path / "nowhere"
    if via == "argument":
        call = lambda: zemra3d.find_library(missing, environ={"ZEMRA3D_LIBRARY": str(library_path)})
    else:
        call = lambda: zemra3d.find_library(environ={"ZEMRA3D_LIBRARY": str(missing)})
    with pytest.raises(zemra3d.LibraryNotFoundError) as raised:
        call()
    assert raised.value.places == [f"{missing} ({'given path' if via == 'argument' else 'ZEMRA3D_LIBRARY'})"]


def test_default_places_are_the_package_and_the_build_folders():
    places = library.default_places()
    assert places[0].name == "zemra3d"
    assert [p.parent.name for p in places[1:]] == ["release", "debug"]


def test_a_library_that_does_not_load_says_where_it_is(tmp_path):
    broken = tmp_path / library.FILE_NAME
    broken.write_bytes(b"not a library")
    with pytest.raises(OSError, match="found the solver library at"):
        zemra3d.Solver(broken)


def test_the_library_argument_must_be_a_path():
    with pytest.raises(TypeError):
        zemra3d.find_library(42)
