#!/usr/bin/env bash
# Regenerates the real-mesher fixtures of the meshvox tests (tests/meshvox/data/*.bdf) with gmsh
# (Debian package `gmsh`, needed only here: the tests read the committed files). Each body is
# meshed with tetrahedra and exported as Nastran bulk data; the property ID of every CTETRA is the
# number of the body's physical volume (Mesh.SaveElementTagType = 2).
#   box.bdf        10 x 6 x 4 box, small fields (GRID), property 1
#   box_free.bdf   the same mesh in free fields (GRID,1,0,...), as Mesh.BdfFieldFormat = 0 writes it
#   box_ids.bdf    the same mesh in small fields with ids of 8 digits (points from 10000000,
#                  tetrahedra from 20000000)
#   cylinder.bdf   cylinder of radius 3 and height 8, small fields, property 2
#   plate_hole.bdf 20 x 12 x 2 plate with a through hole of radius 3, large fields (GRID*), property 3
#   plate_1mm.bdf  20 x 12 x 1 plate, small fields, property 4 (the thin plate of the README)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v gmsh >/dev/null || { echo "tools/make_meshvox_fixtures.sh: needs gmsh (apt-get install gmsh)" >&2; exit 1; }
out=tests/meshvox/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mesh() {  # name, field format (0 free, 1 small, 2 large), geometry and option lines
  local name=$1 format=$2
  shift 2
  {
    echo 'SetFactory("OpenCASCADE");'
    printf '%s\n' "$@"
    echo 'Mesh.MeshSizeMax = 1.6;'
    echo 'Mesh.RandomSeed = 1;'
    echo "Mesh.BdfFieldFormat = $format;"
    echo 'Mesh.SaveElementTagType = 2;'
    echo 'Mesh.SaveAll = 0;'
  } > "$work/$name.geo"
  gmsh -3 "$work/$name.geo" -format bdf -o "$out/$name.bdf" > "$work/$name.log" 2>&1 \
    || { cat "$work/$name.log" >&2; exit 1; }
  echo "$out/$name.bdf: $(grep -c '^CTETRA' "$out/$name.bdf") tetrahedra"
}

box='Box(1) = {0, 0, 0, 10, 6, 4};'
mesh box 1 "$box" 'Physical Volume(1) = {1};'
mesh box_free 0 "$box" 'Physical Volume(1) = {1};'
mesh box_ids 1 "$box" 'Physical Volume(1) = {1};' 'Mesh.FirstNodeTag = 10000000;' 'Mesh.FirstElementTag = 20000000;'
mesh cylinder 1 'Cylinder(2) = {0, 0, 0, 0, 0, 8, 3};' 'Physical Volume(2) = {2};'
mesh plate_hole 2 'Box(1) = {0, 0, 0, 20, 12, 2};' 'Cylinder(2) = {10, 6, -1, 0, 0, 4, 3};' \
  'BooleanDifference(3) = {Volume{1}; Delete;}{Volume{2}; Delete;};' 'Physical Volume(3) = {3};'
mesh plate_1mm 1 'Box(1) = {0, 0, 0, 20, 12, 1};' 'Physical Volume(4) = {1};'
