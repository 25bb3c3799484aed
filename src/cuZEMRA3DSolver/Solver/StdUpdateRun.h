#pragma once
#include <cstdint>
#include <cstring>

#include "cuZEMRA3DSolver/Solver/StdUpdate.h"

// The helpers below pass 64-byte vectors by value; they are always inlined, so no calling
// convention is involved (a unit that includes this may silence -Wpsabi).

// The update of StdUpdate.h for a run of consecutive calculated entries whose neighbour rows (the
// ones the update reads) are consecutive entries as well, so every operand is a unit-stride load. Each lane computes one entry
// with exactly the operations of StdUpdateEntry in the same order; only the lanes run side by side.

// Base entry of the neighbour row at offset (a, b, c) in {-1, 0, 1}^3.
__attribute__((always_inline)) constexpr int RunOffset(int a, int b, int c)
{
    return (a + 1) + 3 * (b + 1) + 9 * (c + 1);
}

template <typename T>
struct StdRunVector {
    // 64 bytes: one AVX-512 register; narrower targets split it.
    typedef T Type __attribute__((vector_size(64)));
    static constexpr int Lanes = int(64 / sizeof(T));
};

template <typename T>
__attribute__((always_inline)) inline typename StdRunVector<T>::Type StdRunLoad(const T* p)
{
    typename StdRunVector<T>::Type v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
__attribute__((always_inline)) inline typename StdRunVector<T>::Type StdRunSplat(T s)
{
    typename StdRunVector<T>::Type v = {};
    return v + s;
}

// Reads the neighbour rows of the lanes entries starting at base[RunOffset(0, 0, 0)] + j. base holds
// the 27 row bases (the seven corners other than (1, 1, 1) are not read). In a mixed run a row whose
// entries are not consecutive (bit clear in `unit`) is gathered through the index map instead.
template <typename T, bool Mixed>
struct StdRunRows {
    typedef typename StdRunVector<T>::Type V;
    const int32_t* base;
    int64_t j;
    uint32_t unit;           // mixed runs: bit o set when row o is consecutive
    const int32_t* map;      // mixed runs: index map at the node of lane 0
    const int64_t* offsets;  // mixed runs: grid offset of row o

    __attribute__((always_inline)) V Load(const T* a, int o) const
    {
        if (!Mixed || ((unit >> o) & 1u))
            return StdRunLoad(a + (int64_t(base[o]) + j));
        V v;
        const int32_t* at = map + offsets[o];
        for (int k = 0; k < StdRunVector<T>::Lanes; ++k)
            v[k] = a[at[k]];
        return v;
    }
};

template <typename T, bool Mixed>
__attribute__((always_inline)) inline void StdUpdateLanes(const StdRunRows<T, Mixed>& r, T dt2, T dx2,
                                                          const StdFields<T>& f)
{
    typedef typename StdRunVector<T>::Type V;
    int cell[8];
    for (int k = 0; k < 8; ++k)
        cell[k] = RunOffset(k & 1, (k >> 1) & 1, k >> 2);

    V rSum = r.Load(f.rho, cell[0]), mSum = r.Load(f.mu, cell[0]), lSum = r.Load(f.lambda, cell[0]);
#pragma GCC unroll 7
    for (int k = 1; k < 8; ++k) {
        rSum = rSum + r.Load(f.rho, cell[k]);
        mSum = mSum + r.Load(f.mu, cell[k]);
        lSum = lSum + r.Load(f.lambda, cell[k]);
    }

    const V one = StdRunSplat(T(1)), two = StdRunSplat(T(2)), eighth = StdRunSplat(T(0.125)),
            quarter = StdRunSplat(T(0.25));
    const V C = StdRunSplat(dt2) / (rSum * eighth * StdRunSplat(dx2));
    const V G = two * (one - ((lSum + two * mSum) * eighth + mSum * quarter) * C);

    // The entries themselves are consecutive in every run.
    const int64_t i = int64_t(r.base[RunOffset(0, 0, 0)]) + r.j;
    const V u0c = StdRunLoad(f.uCur + i), v0c = StdRunLoad(f.vCur + i), w0c = StdRunLoad(f.wCur + i);
    V sU = StdRunSplat(T(0)), sV = sU, sW = sU;
#pragma GCC unroll 8
    for (int o = 0; o < 8; ++o) {
        const int sx = (o >> 2) * 2 - 1, sy = ((o >> 1) & 1) * 2 - 1, sz = (o & 1) * 2 - 1;
        const int e = RunOffset((sx + 1) / 2, (sy + 1) / 2, (sz + 1) / 2);
        const V l = r.Load(f.lambda, e), m = r.Load(f.mu, e);
        const V lp = l + m, lm = l - m, p = two * (l + two * m), q = two * m;
        const V xy = StdRunSplat(T(sx * sy)), xz = StdRunSplat(T(sx * sz)), yz = StdRunSplat(T(sy * sz));

        const int nX = RunOffset(sx, 0, 0), nY = RunOffset(0, sy, 0), nZ = RunOffset(0, 0, sz);
        const int nXY = RunOffset(sx, sy, 0), nXZ = RunOffset(sx, 0, sz), nYZ = RunOffset(0, sy, sz);
        const V uX = r.Load(f.uCur, nX), uY = r.Load(f.uCur, nY), uZ = r.Load(f.uCur, nZ);
        const V vX = r.Load(f.vCur, nX), vY = r.Load(f.vCur, nY), vZ = r.Load(f.vCur, nZ);
        const V wX = r.Load(f.wCur, nX), wY = r.Load(f.wCur, nY), wZ = r.Load(f.wCur, nZ);

        sU = sU
             + (p * uX + q * uY + q * uZ + xy * (lp * (r.Load(f.vCur, nXY) - v0c) + lm * (vY - vX))
                + xz * (lp * (r.Load(f.wCur, nXZ) - w0c) + lm * (wZ - wX)));
        sV = sV
             + (p * vY + q * vZ + q * vX + xy * (lp * (r.Load(f.uCur, nXY) - u0c) + lm * (uX - uY))
                + yz * (lp * (r.Load(f.wCur, nYZ) - w0c) + lm * (wZ - wY)));
        sW = sW
             + (p * wZ + q * wY + q * wX + yz * (lp * (r.Load(f.vCur, nYZ) - v0c) + lm * (vY - vZ))
                + xz * (lp * (r.Load(f.uCur, nXZ) - u0c) + lm * (uX - uZ)));
    }

    const V uN = G * u0c - StdRunLoad(f.uPrev + i) + (sU * C) * eighth;
    const V vN = G * v0c - StdRunLoad(f.vPrev + i) + (sV * C) * eighth;
    const V wN = G * w0c - StdRunLoad(f.wPrev + i) + (sW * C) * eighth;
    std::memcpy(f.uNext + i, &uN, sizeof uN);
    std::memcpy(f.vNext + i, &vN, sizeof vN);
    std::memcpy(f.wNext + i, &wN, sizeof wN);
}

// A run of `count` entries. Runs of at least one vector end with a vector that overlaps the previous
// one (the overlapped entries are written twice with the same value); shorter runs go entry by entry.
// In a mixed run, `unit` marks the rows that are consecutive, `offsets` gives every row's grid offset.
template <typename T, bool Mixed>
__attribute__((always_inline)) inline void StdUpdateRun(const int32_t* base, int64_t count, int32_t x, int32_t y,
                                                        int32_t z, const int32_t* indexMap, int32_t nx, int32_t ny,
                                                        T dt2, T dx2, const StdFields<T>& f, uint32_t unit = 0,
                                                        const int64_t* offsets = nullptr)
{
    constexpr int W = StdRunVector<T>::Lanes;
    if (count < W) {
        const int32_t first = base[RunOffset(0, 0, 0)];
        for (int64_t j = 0; j < count; ++j)
            StdUpdateEntry<T>(first + int32_t(j), x + int32_t(j), y, z, indexMap, nx, ny, dt2, dx2, f);
        return;
    }
    const int32_t* map = indexMap + (int64_t(x) + int64_t(nx) * (int64_t(y) + int64_t(ny) * z));
    int64_t j = 0;
    for (; j + W <= count; j += W)
        StdUpdateLanes<T, Mixed>(StdRunRows<T, Mixed>{base, j, unit, map + j, offsets}, dt2, dx2, f);
    if (j < count)
        StdUpdateLanes<T, Mixed>(StdRunRows<T, Mixed>{base, count - W, unit, map + (count - W), offsets}, dt2, dx2, f);
}
