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

// Lanes entries starting at base[RunOffset(0, 0, 0)] + j; base holds the 27 row bases (the seven
// corners other than (1, 1, 1) are not read).
template <typename T>
__attribute__((always_inline)) inline void StdUpdateLanes(const int32_t* base, int64_t j, T dt2, T dx2,
                                                          const StdFields<T>& f)
{
    typedef typename StdRunVector<T>::Type V;
    int64_t row[27];
#pragma GCC unroll 27
    for (int k = 0; k < 27; ++k)
        row[k] = int64_t(base[k]) + j;

    int64_t cell[8];
    for (int k = 0; k < 8; ++k)
        cell[k] = row[RunOffset(k & 1, (k >> 1) & 1, k >> 2)];

    V rSum = StdRunLoad(f.rho + cell[0]), mSum = StdRunLoad(f.mu + cell[0]), lSum = StdRunLoad(f.lambda + cell[0]);
#pragma GCC unroll 7
    for (int k = 1; k < 8; ++k) {
        rSum = rSum + StdRunLoad(f.rho + cell[k]);
        mSum = mSum + StdRunLoad(f.mu + cell[k]);
        lSum = lSum + StdRunLoad(f.lambda + cell[k]);
    }

    const V one = StdRunSplat(T(1)), two = StdRunSplat(T(2)), eighth = StdRunSplat(T(0.125)),
            quarter = StdRunSplat(T(0.25));
    const V C = StdRunSplat(dt2) / (rSum * eighth * StdRunSplat(dx2));
    const V G = two * (one - ((lSum + two * mSum) * eighth + mSum * quarter) * C);

    const int64_t i = row[RunOffset(0, 0, 0)];
    const V u0c = StdRunLoad(f.uCur + i), v0c = StdRunLoad(f.vCur + i), w0c = StdRunLoad(f.wCur + i);
    V sU = StdRunSplat(T(0)), sV = sU, sW = sU;
#pragma GCC unroll 8
    for (int o = 0; o < 8; ++o) {
        const int sx = (o >> 2) * 2 - 1, sy = ((o >> 1) & 1) * 2 - 1, sz = (o & 1) * 2 - 1;
        const int64_t e = row[RunOffset((sx + 1) / 2, (sy + 1) / 2, (sz + 1) / 2)];
        const V l = StdRunLoad(f.lambda + e), m = StdRunLoad(f.mu + e);
        const V lp = l + m, lm = l - m, p = two * (l + two * m), q = two * m;
        const V xy = StdRunSplat(T(sx * sy)), xz = StdRunSplat(T(sx * sz)), yz = StdRunSplat(T(sy * sz));

        const int64_t nX = row[RunOffset(sx, 0, 0)], nY = row[RunOffset(0, sy, 0)], nZ = row[RunOffset(0, 0, sz)];
        const int64_t nXY = row[RunOffset(sx, sy, 0)], nXZ = row[RunOffset(sx, 0, sz)], nYZ = row[RunOffset(0, sy, sz)];
        const V uX = StdRunLoad(f.uCur + nX), uY = StdRunLoad(f.uCur + nY), uZ = StdRunLoad(f.uCur + nZ);
        const V vX = StdRunLoad(f.vCur + nX), vY = StdRunLoad(f.vCur + nY), vZ = StdRunLoad(f.vCur + nZ);
        const V wX = StdRunLoad(f.wCur + nX), wY = StdRunLoad(f.wCur + nY), wZ = StdRunLoad(f.wCur + nZ);

        sU = sU
             + (p * uX + q * uY + q * uZ + xy * (lp * (StdRunLoad(f.vCur + nXY) - v0c) + lm * (vY - vX))
                + xz * (lp * (StdRunLoad(f.wCur + nXZ) - w0c) + lm * (wZ - wX)));
        sV = sV
             + (p * vY + q * vZ + q * vX + xy * (lp * (StdRunLoad(f.uCur + nXY) - u0c) + lm * (uX - uY))
                + yz * (lp * (StdRunLoad(f.wCur + nYZ) - w0c) + lm * (wZ - wY)));
        sW = sW
             + (p * wZ + q * wY + q * wX + yz * (lp * (StdRunLoad(f.vCur + nYZ) - v0c) + lm * (vY - vZ))
                + xz * (lp * (StdRunLoad(f.uCur + nXZ) - u0c) + lm * (uX - uZ)));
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
template <typename T>
__attribute__((always_inline)) inline void StdUpdateRun(const int32_t* base, int64_t count, int32_t x, int32_t y,
                                                        int32_t z, const int32_t* indexMap, int32_t nx, int32_t ny,
                                                        T dt2, T dx2, const StdFields<T>& f)
{
    constexpr int W = StdRunVector<T>::Lanes;
    if (count < W) {
        const int32_t first = base[RunOffset(0, 0, 0)];
        for (int64_t j = 0; j < count; ++j)
            StdUpdateEntry<T>(first + int32_t(j), x + int32_t(j), y, z, indexMap, nx, ny, dt2, dx2, f);
        return;
    }
    int64_t j = 0;
    for (; j + W <= count; j += W)
        StdUpdateLanes<T>(base, j, dt2, dx2, f);
    if (j < count)
        StdUpdateLanes<T>(base, count - W, dt2, dx2, f);
}
