#pragma once
#include <cstdint>
#include <vector>

class WholeModelGrid;

// What the multi-device solver shows the dump writers: the whole grid for offsets and cubes, and
// for each part, in part order, its calculated points and its nine displacement arrays on its
// device.
struct MultiDumpView {
    struct Part {
        uint32_t number = 0;
        int32_t physicalDevice = 0;
        uint32_t points = 0;  // calculated points, the first entries of the part
        // Part-local grid coordinates of the points.
        const uint16_t* x = nullptr;
        const uint16_t* y = nullptr;
        const uint16_t* z = nullptr;
        // Whole-grid position of the part's local origin.
        int32_t origin[3] = {0, 0, 0};
        uint64_t arrayBytes = 0;
        uint32_t elementSize = 8;
        // Device arrays in dump code order: U0 V0 W0, U1 V1 W1, U2 V2 W2.
        const void* levels[9] = {};
    };

    bool doublePrecision = true;
    const WholeModelGrid* whole = nullptr;
    std::vector<Part> parts;

    uint32_t ElementSize() const { return doublePrecision ? 8 : 4; }
    // Whether point `i` of part `p` is written for the plane (axis 0 all, 1 x, 2 y, 3 z, else
    // none), with its model coordinates and cube flag.
    bool Selected(const Part& p, uint32_t i, int planeAxis, int planeCoordinate, int16_t& mx, int16_t& my, int16_t& mz,
                  bool& cube) const;
    // `count` values of code `code` of part `p` from point `first` on, copied into `slot` from
    // the part's device (42 naming `routine` when the device cannot be selected, 18 when the copy
    // fails).
    const uint8_t* Fetch(const Part& p, int code, uint32_t first, uint32_t count, void* slot,
                         const char* routine) const;
};
