#pragma once
#include <cstdint>
#include <cstring>

#include "basic_types/Compiler.h"
#include "cuZEMRA3DSolver/Solver/EntryFormulas.h"

// The update of EntryFormulas.h for a run of consecutive calculated entries whose neighbour rows
// (the ones the update reads) are consecutive entries as well, so every operand is a unit-stride
// load. The lanes of one vector run the very formula of the one-entry update, side by side.
// The vectors are passed by value between always-inlined functions only (a unit that includes
// this may silence -Wpsabi).

template <typename T>
struct StdRunVector {
    // 64 bytes: one AVX-512 register; narrower targets split it.
    typedef ZEMRA_VECTOR_TYPE(T, 64) Type;
    static constexpr int Lanes = int(64 / sizeof(T));
};

// Reads the neighbour rows of the lanes entries starting at base[StdRow(0, 0, 0)] + j. base holds
// the 27 row bases (the seven corners other than (1, 1, 1) are not read). In a mixed run a row whose
// entries are not consecutive (bit clear in `unit`) is gathered through the index map instead.
template <typename T, bool Mixed>
struct StdRunRows {
    typedef typename StdRunVector<T>::Type Value;
    const int32_t* base;
    int64_t j;
    uint32_t unit;           // mixed runs: bit o set when row o is consecutive
    const int32_t* map;      // mixed runs: index map at the node of lane 0
    const int64_t* offsets;  // mixed runs: grid offset of row o

    ZDEV_INLINE Value Load(const T* a, int o) const
    {
        Value v;
        // The entries themselves are consecutive in every run.
        if (!Mixed || o == StdRow(0, 0, 0) || ((unit >> o) & 1u)) {
            std::memcpy(&v, a + (int64_t(base[o]) + j), sizeof v);
            return v;
        }
        const int32_t* at = map + offsets[o];
        for (int k = 0; k < StdRunVector<T>::Lanes; ++k)
            v[k] = a[at[k]];
        return v;
    }
    ZDEV_INLINE static Value Splat(T s)
    {
        Value v = {};
        return v + s;
    }
    ZDEV_INLINE void Store(T* a, Value v) const
    {
        std::memcpy(a + (int64_t(base[StdRow(0, 0, 0)]) + j), &v, sizeof v);
    }
};

// A run of `count` entries. Runs of at least one vector end with a vector that overlaps the previous
// one (the overlapped entries are written twice with the same value); shorter runs go entry by entry.
// In a mixed run, `unit` marks the rows that are consecutive, `offsets` gives every row's grid offset.
template <typename T, bool Mixed>
ZDEV_INLINE void StdUpdateRun(const int32_t* base, int64_t count, int32_t x, int32_t y, int32_t z,
                              const int32_t* indexMap, int32_t nx, int32_t ny, T dt2, T dx2, const StdFields<T>& f,
                              uint32_t unit = 0, const int64_t* offsets = nullptr)
{
    constexpr int W = StdRunVector<T>::Lanes;
    if (count < W) {
        const int32_t first = base[StdRow(0, 0, 0)];
        for (int64_t j = 0; j < count; ++j)
            StdUpdateEntry<T>(first + int32_t(j), x + int32_t(j), y, z, indexMap, nx, ny, dt2, dx2, f);
        return;
    }
    const int32_t* map = indexMap + (int64_t(x) + int64_t(nx) * (int64_t(y) + int64_t(ny) * z));
    int64_t j = 0;
    for (; j + W <= count; j += W)
        StdUpdate<T>(StdRunRows<T, Mixed>{base, j, unit, map + j, offsets}, dt2, dx2, f);
    if (j < count)
        StdUpdate<T>(StdRunRows<T, Mixed>{base, count - W, unit, map + (count - W), offsets}, dt2, dx2, f);
}
