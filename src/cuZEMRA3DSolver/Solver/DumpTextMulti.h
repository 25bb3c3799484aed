#pragma once
#include <cstdint>
#include <string>

class FileProperties;
struct MultiDumpView;

// The text dump of the multi-device solver: the lines of DumpText, the parts in order and within
// a part its calculated points in entry order.
class DumpTextMulti {
public:
    static void Write(int planeAxis, int planeCoordinate, const FileProperties& file, const MultiDumpView& view,
                      const std::string& codes, void* scratch, std::uint64_t scratchBytes);
};
