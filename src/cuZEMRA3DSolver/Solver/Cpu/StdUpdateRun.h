#pragma once
#include <cstdint>
#include <cstring>

#include "basic_types/Compiler.h"
#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"

// The update of EntryFormulas.h for a run of consecutive calculated entries whose neighbour rows
// (the ones the update reads) are consecutive entries as well, so every operand is a unit-stride
// load. The lanes of one vector run the very formula of the one-entry update, side by side.
// The vectors are passed by value between always-inlined functions only (a unit that includes
// this may silence -Wpsabi).

// `Bytes`: one register of the target (64 AVX-512, 32 AVX2, 16 SSE2). A wider vector than the
// registers would be split by the compiler into several registers each, and the update then
// spills most of its values to the stack.
template <typename T, int Bytes>
struct StdRunVector {
    typedef ZEMRA_VECTOR_TYPE(T, Bytes) Type;
    static constexpr int Lanes = int(Bytes / sizeof(T));
};

// Reads the neighbour rows of the lanes entries starting at base[StdRow(0, 0, 0)] + j. base holds
// the 27 row bases (the seven corners other than (1, 1, 1) are not read). In a mixed run a row whose
// entries are not consecutive (bit clear in `unit`) is gathered through the index map instead.
template <typename T, int Bytes, bool Mixed>
struct StdRunRows {
    typedef typename StdRunVector<T, Bytes>::Type Value;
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
        for (int k = 0; k < StdRunVector<T, Bytes>::Lanes; ++k)
            v[k] = a[at[k]];
        return v;
    }
    ZDEV_INLINE static Value Splat(T s)
    {
        Value v = {};
        return v + s;
    }
    ZDEV_INLINE void Store(T* a, Value v) const { std::memcpy(a + (int64_t(base[StdRow(0, 0, 0)]) + j), &v, sizeof v); }
};

// Entries ahead of lane 0 at which a unit-stride run asks for its cache lines (two lines; chosen
// by measurement with bench_cpu_update_rate).
template <typename T>
constexpr int64_t StdRunAhead = int64_t(128 / sizeof(T));

// Asks for the cache lines `StdRunAhead` entries ahead on every row a unit-stride run reads or
// writes. One step streams some 45 rows at once (27 of uCur, vCur, wCur, 12 of the materials,
// the previous and next levels), more than the processor's own prefetcher follows; the plane
// ahead comes from memory.
template <typename T>
ZDEV_INLINE void StdRunPrefetch(const int32_t* base, int64_t j, const StdFields<T>& f)
{
    for (int c = -1; c <= 1; ++c)
        for (int b = -1; b <= 1; ++b) {
            const int64_t at = int64_t(base[StdRow(0, b, c)]) + j;
            ZEMRA_PREFETCH(f.uCur + at, 0);
            ZEMRA_PREFETCH(f.vCur + at, 0);
            ZEMRA_PREFETCH(f.wCur + at, 0);
            if (b >= 0 && c >= 0) {
                ZEMRA_PREFETCH(f.rho + at, 0);
                ZEMRA_PREFETCH(f.mu + at, 0);
                ZEMRA_PREFETCH(f.lambda + at, 0);
            }
        }
    const int64_t self = int64_t(base[StdRow(0, 0, 0)]) + j;
    ZEMRA_PREFETCH(f.uPrev + self, 0);
    ZEMRA_PREFETCH(f.vPrev + self, 0);
    ZEMRA_PREFETCH(f.wPrev + self, 0);
    ZEMRA_PREFETCH(f.uNext + self, 1);
    ZEMRA_PREFETCH(f.vNext + self, 1);
    ZEMRA_PREFETCH(f.wNext + self, 1);
}

// A run of `count` entries. Runs of at least one vector end with a vector that overlaps the previous
// one (the overlapped entries are written twice with the same value); shorter runs go entry by entry.
// In a mixed run, `unit` marks the rows that are consecutive, `offsets` gives every row's grid offset.
template <typename T, int Bytes, bool Mixed>
ZDEV_INLINE void StdUpdateRun(const int32_t* base, int64_t count, int32_t x, int32_t y, int32_t z,
                              const int32_t* indexMap, int32_t nx, int32_t ny, T dt2, T dx2, const StdFields<T>& f,
                              uint32_t unit = 0, const int64_t* offsets = nullptr)
{
    constexpr int W = StdRunVector<T, Bytes>::Lanes;
    if (count < W) {
        const int32_t first = base[StdRow(0, 0, 0)];
        for (int64_t j = 0; j < count; ++j)
            StdUpdateEntry<T>(first + int32_t(j), x + int32_t(j), y, z, indexMap, nx, ny, dt2, dx2, f);
        return;
    }
    const int32_t* map = indexMap + (int64_t(x) + int64_t(nx) * (int64_t(y) + int64_t(ny) * z));
    int64_t j = 0;
    for (; j + W <= count; j += W) {
        // Within the run every row's entries exist, so the addresses stay inside the arrays.
        if (!Mixed && j + StdRunAhead<T> < count)
            StdRunPrefetch<T>(base, j + StdRunAhead<T>, f);
        StdUpdate<T>(StdRunRows<T, Bytes, Mixed>{base, j, unit, map + j, offsets}, dt2, dx2, f);
    }
    if (j < count)
        StdUpdate<T>(StdRunRows<T, Bytes, Mixed>{base, count - W, unit, map + (count - W), offsets}, dt2, dx2, f);
}
