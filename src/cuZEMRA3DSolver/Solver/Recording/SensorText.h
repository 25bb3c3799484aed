#pragma once
#include <cstdint>
#include <string>

class FileProperties;

// Writes a sensor's recorded rows as a tab-separated text file: a header of component letters
// (unless appending), then one line per row in the file's notation.
class SensorText {
public:
    // `values`: `count` raw values in the given precision, row after row, one per code of
    // `codes` ('0'..'3' for U, V, W, M). Raises 25, 26 or 27.
    static void Write(const uint8_t* values, uint32_t count, bool doublePrecision, const std::string& codes,
                      const FileProperties& file);
};
