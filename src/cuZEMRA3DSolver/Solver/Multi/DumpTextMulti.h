#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Recording/DumpText.h"

class FileProperties;
struct MultiDumpView;

// The text dump of the multi-device solver: the lines of DumpText, the parts in order and within
// a part its calculated points in entry order.
class DumpTextMulti {
public:
    static void Write(int planeAxis, int planeCoordinate, const FileProperties& file, const MultiDumpView& view,
                      const std::string& codes, void* scratch, uint64_t scratchBytes);

    // One run a part, in part order; device failures name `routine`.
    static std::vector<DumpText::Rows> RowsOf(const MultiDumpView& view, int planeAxis, int planeCoordinate,
                                              const char* routine);
};
