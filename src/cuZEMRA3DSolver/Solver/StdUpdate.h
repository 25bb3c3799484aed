#pragma once
#include <cstdint>

// The explicit update of one calculated entry of the standard scheme, shared by every solver so
// that there is one copy of the formula. The order of every sum and product is part of the result:
// compile with -ffp-contract=off and do not reassociate.

template <typename T>
struct StdFields {
    const T* rho;
    const T* mu;
    const T* lambda;
    const T* uPrev;
    const T* uCur;
    T* uNext;
    const T* vPrev;
    const T* vCur;
    T* vNext;
    const T* wPrev;
    const T* wCur;
    T* wNext;
};

// Entry i at grid node (x, y, z); `indexMap` maps x + nx*(y + ny*z) to entries. dt2 and dx2 are the
// squared time step and cell size, squared in double and then converted to T.
template <typename T>
inline void StdUpdateEntry(int32_t i, int32_t x, int32_t y, int32_t z, const int32_t* indexMap, int32_t nx, int32_t ny,
                           T dt2, T dx2, const StdFields<T>& f)
{
    const int64_t sy = nx, sz = int64_t(nx) * int64_t(ny);
    const int32_t* at = indexMap + (int64_t(x) + sy * y + sz * z);
    auto N = [&](int a, int b, int c) { return at[a + sy * b + sz * c]; };

    // The eight cells around the node are stored at the nodes (0..1, 0..1, 0..1) from it.
    int32_t cell[2][2][2];
    for (int c = 0; c <= 1; ++c)
        for (int b = 0; b <= 1; ++b)
            for (int a = 0; a <= 1; ++a)
                cell[a][b][c] = N(a, b, c);

    T rSum = f.rho[cell[0][0][0]], mSum = f.mu[cell[0][0][0]], lSum = f.lambda[cell[0][0][0]];
    for (int k = 1; k < 8; ++k) {
        const int32_t e = cell[k & 1][(k >> 1) & 1][k >> 2];
        rSum = rSum + f.rho[e];
        mSum = mSum + f.mu[e];
        lSum = lSum + f.lambda[e];
    }

    const T C = dt2 / (rSum * T(0.125) * dx2);
    const T G = T(2) * (T(1) - ((lSum + T(2) * mSum) * T(0.125) + mSum * T(0.25)) * C);

    const T u0c = f.uCur[i], v0c = f.vCur[i], w0c = f.wCur[i];
    T sU = T(0), sV = T(0), sW = T(0);
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy_ = -1; sy_ <= 1; sy_ += 2)
            for (int sz_ = -1; sz_ <= 1; sz_ += 2) {
                const int32_t e = cell[(sx + 1) / 2][(sy_ + 1) / 2][(sz_ + 1) / 2];
                const T l = f.lambda[e], m = f.mu[e];
                const T lp = l + m, lm = l - m, p = T(2) * (l + T(2) * m), q = T(2) * m;
                const T xy = T(sx * sy_), xz = T(sx * sz_), yz = T(sy_ * sz_);

                const int32_t nX = N(sx, 0, 0), nY = N(0, sy_, 0), nZ = N(0, 0, sz_);
                const int32_t nXY = N(sx, sy_, 0), nXZ = N(sx, 0, sz_), nYZ = N(0, sy_, sz_);

                sU = sU
                     + (p * f.uCur[nX] + q * f.uCur[nY] + q * f.uCur[nZ]
                        + xy * (lp * (f.vCur[nXY] - v0c) + lm * (f.vCur[nY] - f.vCur[nX]))
                        + xz * (lp * (f.wCur[nXZ] - w0c) + lm * (f.wCur[nZ] - f.wCur[nX])));
                sV = sV
                     + (p * f.vCur[nY] + q * f.vCur[nZ] + q * f.vCur[nX]
                        + xy * (lp * (f.uCur[nXY] - u0c) + lm * (f.uCur[nX] - f.uCur[nY]))
                        + yz * (lp * (f.wCur[nYZ] - w0c) + lm * (f.wCur[nZ] - f.wCur[nY])));
                sW = sW
                     + (p * f.wCur[nZ] + q * f.wCur[nY] + q * f.wCur[nX]
                        + yz * (lp * (f.vCur[nYZ] - v0c) + lm * (f.vCur[nY] - f.vCur[nZ]))
                        + xz * (lp * (f.uCur[nXZ] - u0c) + lm * (f.uCur[nX] - f.uCur[nZ])));
            }

    f.uNext[i] = G * u0c - f.uPrev[i] + (sU * C) * T(0.125);
    f.vNext[i] = G * v0c - f.vPrev[i] + (sV * C) * T(0.125);
    f.wNext[i] = G * w0c - f.wPrev[i] + (sW * C) * T(0.125);
}
