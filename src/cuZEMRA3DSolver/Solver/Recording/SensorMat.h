#pragma once
#include <cstdint>
#include <string>

class FileProperties;

// Writes a sensor's recorded rows as a MAT file holding one double matrix: one row per recorded
// step, one column per component, named after the configured file name.
class SensorMat {
public:
    // Arguments as for SensorText::Write. Raises 25, 26 or 27.
    static void Write(const uint8_t* values, uint32_t count, bool doublePrecision, const std::string& codes,
                      const FileProperties& file);

    // The configured file name without its last extension, every character but ASCII letters
    // and digits replaced by `_`, `_` in front of a leading digit, "noname" when empty.
    static std::string VariableName(const std::string& fileName);
};
