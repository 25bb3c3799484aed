#pragma once
#include <cstdint>
#include <functional>

template <typename T>
class PiezoPointTables;

// One piezo's point tables as the device kernels read them, in one device block of five areas:
// the point's index (int32, -1 for a point that acts nowhere), its mode (uint16), its 12 table
// numbers (uint16, 0xFFFF empty), its 4 coefficients (T) and the samples (T), each area but the
// last rounded up to 16 bytes.
struct PiezoBlock {
    uint32_t points = 0;
    uint64_t samples = 0;  // n, samples per table
    void* memory = nullptr;
    int32_t* idx = nullptr;
    uint16_t* mode = nullptr;
    uint16_t* tables = nullptr;
    void* coeffs = nullptr;
    void* samplesArea = nullptr;

    // Packs `tables` on the host and copies them to the device block that `alloc` returns for the
    // given bytes. `index` gives the index area's value of point p; it is called once a point, in
    // point order. Code 12 when host memory runs out, 17 when the copy fails.
    template <typename T>
    static PiezoBlock Pack(const PiezoPointTables<T>& tables, const std::function<int32_t(uint64_t p)>& index,
                           const std::function<void*(uint64_t bytes)>& alloc);
};
