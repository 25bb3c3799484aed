#pragma once
#include <cstdint>
#include <string>

// What a single-device solver shows the dump writers of its fields: which entries are calculated,
// where they sit, whether a cube sits there, and the nine displacement arrays (indexed by entry),
// on the host or on the device.
struct DumpView {
    // Copies `bytes` from device memory at `source` into host memory at `target`; false when the
    // copy failed. Only used when `onDevice` is set.
    typedef bool (*FetchRoutine)(void* context, void* target, const void* source, uint64_t bytes);

    bool doublePrecision = true;
    bool onDevice = false;
    uint32_t entries = 0;     // N, the solver's entry count
    uint64_t arrayBytes = 0;  // bytes of one value array
    // Neighbourhood bit-grids (calculated nodes, model cells): bit 0x80 >> (x % 8) of byte
    // z * layerSize + y * rowSize + x / 8.
    const uint8_t* calculatedBits = nullptr;
    const uint8_t* cellBits = nullptr;
    uint64_t rowSize = 0;
    uint64_t layerSize = 0;
    // Grid coordinates of every entry, and the offset added to model coordinates to reach them.
    const uint16_t* x = nullptr;
    const uint16_t* y = nullptr;
    const uint16_t* z = nullptr;
    int16_t offsetX = 0;
    int16_t offsetY = 0;
    int16_t offsetZ = 0;
    // The array of each dump code: U0 V0 W0 (current), U1 V1 W1 (previous), U2 V2 W2 (third level).
    const void* levels[9] = {};
    FetchRoutine fetch = nullptr;
    void* fetchContext = nullptr;

    // Files the solver's three time levels under the dump codes.
    void SetDisplacements(const void* uPrev, const void* uCur, const void* uNext, const void* vPrev, const void* vCur,
                          const void* vNext, const void* wPrev, const void* wCur, const void* wNext);

    uint32_t ElementSize() const { return doublePrecision ? 8 : 4; }

    // The dump codes '0'..'8' of a DUMP output list ("u0w2..."): '0' + 3 * level + component.
    // The list must be a valid one (the reader's or a checked snapshot list).
    static std::string Codes(const std::string& output);

    // Whether entry `e` is written for the plane (axis 0 all, 1 x, 2 y, 3 z, else none), with
    // its model coordinates and cube flag.
    bool Selected(uint32_t e, int planeAxis, int planeCoordinate, int16_t& mx, int16_t& my, int16_t& mz,
                  bool& cube) const;

    // `count` values of code `code` from entry `first` on: read in place on the host, or copied
    // into `slot` from the device (raises 18 when the copy fails).
    const uint8_t* Fetch(int code, uint32_t first, uint32_t count, void* slot) const;
};
