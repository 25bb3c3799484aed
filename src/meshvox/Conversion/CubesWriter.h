#pragma once
// Writes a cube grid as a complete CUBES section with CRLF line ends. The text goes to a
// temporary file beside the output, flushed to the disk and renamed onto it once complete, so a
// failure leaves no partial file behind. A symbolic link stays a link (what it points to is
// replaced); a device or a FIFO is written in place.
#include <array>
#include <cstdint>
#include <string>

#include "meshvox/types/KernelTypes.h"

class CubesWriter {
public:
    static constexpr std::size_t bufferSize = 16 * 1024 * 1024;
    // Pending bytes above which the buffer is written out: room is left for one more line.
    static constexpr std::size_t flushThreshold = 16776960;

    struct Written {
        uint64_t cubes = 0;
        std::array<uint64_t, 256> perMaterial{};  // cubes written of each material byte
    };
    static Written Write(const std::string& path, const uint8_t* cubes, const CUDA_Dimensions& dim);
};
