#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/ReaderExport.h"

// Bounding box of all cubes, in cell coordinates.
class READER_API Bounds {
public:
    // Kept by the solver library for its own book-keeping.
    struct Norm {
        int32_t first = 0;
        int32_t second = 0;
    };

    Bounds() = default;

    // Inline: the reader calls it for every one of millions of cubes.
    void Update(int16_t x, int16_t y, int16_t z)
    {
        if (!defined) {
            defined = true;
            minX = maxX = x;
            minY = maxY = y;
            minZ = maxZ = z;
            return;
        }
        minX = x < minX ? x : minX;
        maxX = x > maxX ? x : maxX;
        minY = y < minY ? y : minY;
        maxY = y > maxY ? y : maxY;
        minZ = z < minZ ? z : minZ;
        maxZ = z > maxZ ? z : maxZ;
    }
    void Inflate(int16_t n);
    // Moves the minimum corner to the origin and remembers the shift in the offsets.
    void Normalize();

    bool defined = false;
    bool normalized = false;
    int16_t minX = 0;
    int16_t maxX = 0;
    int16_t minY = 0;
    int16_t maxY = 0;
    int16_t minZ = 0;
    int16_t maxZ = 0;
    int16_t offsetX = 0;
    int16_t offsetY = 0;
    int16_t offsetZ = 0;
};
