#pragma once
// Writes a cube grid as a complete CUBES section with CRLF line ends. The text goes to a
// temporary file beside the output, renamed onto it once complete, so a failure leaves no
// partial file behind.
#include <cstdint>
#include <string>

#include "meshvox/types/KernelTypes.h"

class CubesWriter {
public:
    static constexpr std::size_t bufferSize = 16 * 1024 * 1024;
    // Pending bytes above which the buffer is written out: room is left for one more line.
    static constexpr std::size_t flushThreshold = 16776960;

    // Returns the number of cubes written.
    static uint64_t Write(const std::string& path, const uint8_t* cubes, const CUDA_Dimensions& dim);
};
