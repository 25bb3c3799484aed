#pragma once
#include <cstdint>
#include <string>

class FileProperties;
struct DumpView;

// Writes a dump as a tab-separated text file: "x y z f" and one column a code, one line a
// calculated point of the selected plane, in entry order.
class DumpText {
public:
    // `codes`: '0'..'8' (DumpView::Codes). `scratch` (`scratchBytes` long, the solver's 144 MiB
    // area, at least nine values long) takes device arrays nine slots at a time, 16 MiB each at
    // full size. Raises 18, 25, 26, 27.
    static void Write(int planeAxis, int planeCoordinate, const FileProperties& file, const DumpView& view,
                      const std::string& codes, void* scratch, std::uint64_t scratchBytes);
};
