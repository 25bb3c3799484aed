#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class FileProperties;
struct DumpView;

// Writes a dump as a tab-separated text file: "x y z f" and one column a code, one line a
// calculated point of the selected plane, in entry order.
class DumpText {
public:
    // A run of entries written in order and fetched in chunks of its own: the entries of a
    // single-device solver, or one part of the multi-device solver.
    struct Rows {
        uint32_t count = 0;
        // Whether entry `e` of the run is written, with its model coordinates and cube flag.
        std::function<bool(uint32_t e, int16_t& x, int16_t& y, int16_t& z, bool& cube)> selected;
        // `count` values of code `code` from entry `first` on, in place or copied into `slot`.
        std::function<const uint8_t*(int code, uint32_t first, uint32_t count, void* slot)> fetch;
    };

    // The entries of a single-device solver for the plane (axis 0 all, 1 x, 2 y, 3 z, else none).
    static Rows RowsOf(const DumpView& view, int planeAxis, int planeCoordinate);

    // `codes`: '0'..'8' (DumpView::Codes). `scratch` (`scratchBytes` long, the solver's 144 MiB
    // area, at least nine values long) takes device arrays nine slots at a time, 16 MiB each at
    // full size. Raises 18, 25, 26, 27.
    static void Write(int planeAxis, int planeCoordinate, const FileProperties& file, const DumpView& view,
                      const std::string& codes, void* scratch, uint64_t scratchBytes);

    // The lines of the runs one after the other, under one header.
    static void Write(const FileProperties& file, const std::vector<Rows>& runs, bool doublePrecision,
                      const std::string& codes, void* scratch, uint64_t scratchBytes);
};
