#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Recording/DumpText.h"

class CellGrid;
class MaterialRepository;
struct DumpView;

// Writes the displacement field of a solver as a VTK image file (.vti) that ParaView
// opens: the box of the calculated nodes of the selected plane (axis 0: all of them), the dump's
// cube flag as point array "f", one point array a dump code named as the dump's column ("U0"),
// for each time level whose three components are all asked for a 3-component point array of them
// ("displacement" for u0 v0 w0, the image's vectors; "displacement1", "displacement2"), and the
// material of every cube as cell array "material" (the analysis file's material numbers, 0: none;
// a plane's flat cells show the cube beyond the plane, else the one before it). Nodes of the box
// that are not calculated hold 0. Values keep the solver's precision.
class SnapshotVtk {
public:
    // The dump codes of a snapshot request ("u0v0w0"); raises 35 for a missing file name, a plane
    // axis outside 0..3 or a malformed list.
    static std::string Codes(const char* fileName, const char* output, int planeAxis);

    // `codes`: '0'..'8' (DumpView::Codes). Node m lies at m * cellSize. Holds one array of the box
    // (three while a level's vector is due), the image position of every entry and a 16 MiB chunk. The file is
    // written beside its name and renamed when complete. Raises 12, 18, 26, 27, and 35 when no
    // calculated node lies in the plane.
    static void Write(const std::string& fileName, int planeAxis, int planeCoordinate, const DumpView& view,
                      const CellGrid& grid, const MaterialRepository& materials, const std::string& codes,
                      double cellSize);
    // The same for runs of entries (the parts of the multi-device solver, whose runs select the
    // plane themselves); `offset` is added to model coordinates to reach `grid`'s.
    static void Write(const std::string& fileName, const std::vector<DumpText::Rows>& runs, bool doublePrecision,
                      const CellGrid& grid, const MaterialRepository& materials, const int offset[3],
                      const std::string& codes, double cellSize);
};
