#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Screenshots as Windows BMP files numbered screenshot_0001.bmp, screenshot_0002.bmp, ...
class Screenshot {
public:
    // The first numbered name in `directory` that names no existing file; empty when all
    // 9,999 are taken.
    static std::string NextFreeName(const std::string& directory = ".");
    // Writes a 24-bit BMP from `rgb`: width x height pixels of red, green, blue, bottom row
    // first. No file is left behind when writing fails.
    static bool WriteBmp(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
    // Saves `rgb` under the next free name; the name used, or empty on failure.
    static std::string Save(int width, int height, const std::vector<uint8_t>& rgb, const std::string& directory = ".");
};
