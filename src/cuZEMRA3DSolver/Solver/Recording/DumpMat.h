#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Recording/DumpText.h"

class FileProperties;
struct DumpView;

// Writes a dump as a MAT file: a coordinates matrix (x, y, z, f as 16-bit integers) when
// `coordsName` is not empty, and a values matrix (one double column a code) when `valuesName`
// is not empty, one row a calculated point of the selected plane, in entry order.
class DumpMat {
public:
    // Arguments as for DumpText::Write; device arrays come through `scratch` a whole area at a
    // time, one array after the other. Raises 18, 25, 26, 27.
    static void Write(int planeAxis, int planeCoordinate, const std::string& coordsName, const std::string& valuesName,
                      const FileProperties& file, const DumpView& view, const std::string& codes, void* scratch,
                      uint64_t scratchBytes);

    // The rows of the runs one after the other in each matrix.
    static void Write(const std::string& coordsName, const std::string& valuesName, const FileProperties& file,
                      const std::vector<DumpText::Rows>& runs, bool doublePrecision, const std::string& codes,
                      void* scratch, uint64_t scratchBytes);
};
