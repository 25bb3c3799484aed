#pragma once
#include <cstdint>
#include <string>

class FileProperties;
struct MultiDumpView;

// The MAT dump of the multi-device solver: the matrices of DumpMat, rows in the order of
// DumpTextMulti.
class DumpMatMulti {
public:
    static void Write(int planeAxis, int planeCoordinate, const std::string& coordsName, const std::string& valuesName,
                      const FileProperties& file, const MultiDumpView& view, const std::string& codes, void* scratch,
                      uint64_t scratchBytes);
};
