#pragma once
// The per-entry arithmetic of every solver, once: the host loops of the CPU solver and the
// device kernels call these same functions. They are plain inline templates over the element type
// T (float or double): no exceptions, no allocation, no standard library calls a device cannot make.
// The order of every sum and product is part of the result: compile with -ffp-contract=off
// (nvcc: --fmad=false) and do not reassociate.
#include <math.h>
#include <stdint.h>

#include "cudahost/DeviceQualifiers.h"

// The arrays the update reads and writes: materials and the three time levels of u, v, w.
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

// ---- the update of one calculated entry

// Neighbour row (a, b, c) in {-1, 0, 1}^3 of a node, numbered 0..26.
ZDEV_HOST_DEVICE constexpr int StdRow(int a, int b, int c)
{
    return (a + 1) + 3 * (b + 1) + 9 * (c + 1);
}

// Rows the update reads, as bits StdRow(a, b, c): the node, its face and edge neighbours and the
// corner (1, 1, 1); the other seven corners are never read.
constexpr uint32_t StdReadRows =
    0x7FFFFFFu
    & ~((1u << StdRow(-1, -1, -1)) | (1u << StdRow(1, -1, -1)) | (1u << StdRow(-1, 1, -1)) | (1u << StdRow(1, 1, -1))
        | (1u << StdRow(-1, -1, 1)) | (1u << StdRow(1, -1, 1)) | (1u << StdRow(-1, 1, 1)));

// How the update rounds its intermediates. The host keeps every value in T; the device solvers
// round a few of them through float (StdDeviceRounding). Round: the scaled material sums and S*C;
// Divide: the quotient C; Sum: the two halves of the new value.
// Vectors pass by reference: 64-byte vector parameters draw an ABI note from GCC.
struct StdHostRounding {
    template <typename V>
    ZDEV_HOST_DEVICE ZDEV_INLINE static V Round(const V& v)
    {
        return v;
    }
    template <typename V>
    ZDEV_HOST_DEVICE ZDEV_INLINE static V Divide(const V& a, const V& b)
    {
        return a / b;
    }
    template <typename V>
    ZDEV_HOST_DEVICE ZDEV_INLINE static V Sum(const V& a, const V& b)
    {
        return a + b;
    }
};

// The explicit update, written once over a row reader `Rows` that supplies the value type V (T
// for one entry, a vector of T for several side by side), Load(array, row), Splat(T) and
// Store(array, V) at the entry itself. Every lane of a vector reader therefore gets exactly the
// operations of the one-entry update, in the same order.
template <typename T, typename Rows, typename Rounding = StdHostRounding>
ZDEV_HOST_DEVICE ZDEV_INLINE void StdUpdate(const Rows& r, T dt2, T dx2, const StdFields<T>& f)
{
    typedef typename Rows::Value V;

    // The eight cells around the node are stored at the nodes (0..1, 0..1, 0..1) from it, summed
    // in the order (0,0,0), (1,0,0), (0,1,0), ..., (1,1,1).
    V rSum = r.Load(f.rho, StdRow(0, 0, 0)), mSum = r.Load(f.mu, StdRow(0, 0, 0)),
      lSum = r.Load(f.lambda, StdRow(0, 0, 0));
    ZDEV_UNROLL
    for (int k = 1; k < 8; ++k) {
        const int e = StdRow(k & 1, (k >> 1) & 1, k >> 2);
        rSum = rSum + r.Load(f.rho, e);
        mSum = mSum + r.Load(f.mu, e);
        lSum = lSum + r.Load(f.lambda, e);
    }

    const V one = r.Splat(T(1)), two = r.Splat(T(2)), eighth = r.Splat(T(0.125)), quarter = r.Splat(T(0.25));
    const V C = Rounding::Divide(r.Splat(dt2), Rounding::Round(rSum * eighth) * r.Splat(dx2));
    const V G = two * (one - (Rounding::Round((lSum + two * mSum) * eighth) + Rounding::Round(mSum * quarter)) * C);

    const int self = StdRow(0, 0, 0);
    const V u0c = r.Load(f.uCur, self), v0c = r.Load(f.vCur, self), w0c = r.Load(f.wCur, self);
    V sU = r.Splat(T(0)), sV = sU, sW = sU;
    // Octants with sx outermost, then sy, then sz, each from -1 to +1. A real device keeps the loop:
    // unrolled, its loads are hoisted and overflow the registers a thread has.
#if ZDEV_DEVICE_PASS
#  pragma unroll 1
#else
    ZDEV_UNROLL
#endif
    for (int o = 0; o < 8; ++o) {
        const int sx = (o >> 2) * 2 - 1, sy = ((o >> 1) & 1) * 2 - 1, sz = (o & 1) * 2 - 1;
        const int e = StdRow((sx + 1) / 2, (sy + 1) / 2, (sz + 1) / 2);
        const V l = r.Load(f.lambda, e), m = r.Load(f.mu, e);
        const V lp = l + m, lm = l - m, p = two * (l + two * m), q = two * m;
        const V xy = r.Splat(T(sx * sy)), xz = r.Splat(T(sx * sz)), yz = r.Splat(T(sy * sz));

        const int nX = StdRow(sx, 0, 0), nY = StdRow(0, sy, 0), nZ = StdRow(0, 0, sz);
        const int nXY = StdRow(sx, sy, 0), nXZ = StdRow(sx, 0, sz), nYZ = StdRow(0, sy, sz);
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

    r.Store(f.uNext, Rounding::Sum(G * u0c - r.Load(f.uPrev, self), Rounding::Round(sU * C) * eighth));
    r.Store(f.vNext, Rounding::Sum(G * v0c - r.Load(f.vPrev, self), Rounding::Round(sV * C) * eighth));
    r.Store(f.wNext, Rounding::Sum(G * w0c - r.Load(f.wPrev, self), Rounding::Round(sW * C) * eighth));
}

// The reader of one entry: its neighbour entries looked up in the index map once.
template <typename T>
struct StdEntryRows {
    typedef T Value;
    int32_t entry;
    int32_t rows[27];

    // Entry i at grid node (x, y, z); `indexMap` maps x + nx*(y + ny*z) to entries.
    ZDEV_HOST_DEVICE ZDEV_INLINE StdEntryRows(int32_t i, int32_t x, int32_t y, int32_t z, const int32_t* indexMap,
                                              int32_t nx, int32_t ny)
        : entry(i)
    {
        const int64_t sy = nx, sz = int64_t(nx) * int64_t(ny);
        const int32_t* at = indexMap + (int64_t(x) + sy * y + sz * z);
        ZDEV_UNROLL
        for (int row = 0; row < 27; ++row)
            if ((StdReadRows >> row) & 1u)
                rows[row] = at[(row % 3 - 1) + sy * (row / 3 % 3 - 1) + sz * (row / 9 - 1)];
    }
    ZDEV_HOST_DEVICE ZDEV_INLINE T Load(const T* a, int row) const { return a[rows[row]]; }
    ZDEV_HOST_DEVICE ZDEV_INLINE static T Splat(T v) { return v; }
    ZDEV_HOST_DEVICE ZDEV_INLINE void Store(T* a, T v) const { a[entry] = v; }
};

// The update of calculated entry i at grid node (x, y, z). dt2 and dx2 are the squared time step
// and cell size, squared in double and then converted to T.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void StdUpdateEntry(int32_t i, int32_t x, int32_t y, int32_t z, const int32_t* indexMap,
                                                 int32_t nx, int32_t ny, T dt2, T dx2, const StdFields<T>& f)
{
    StdUpdate<T>(StdEntryRows<T>(i, x, y, z, indexMap, nx, ny), dt2, dx2, f);
}

// The device solvers' rounding of one entry's update in T.
//   float:  the two halves of the new value are formed in float, added in double and rounded once;
//   double: C is divided in float from operands rounded to float, and the scaled sums Rsum/8,
//           Msum/4, (Lsum + 2 Msum)/8 and the product S*C are rounded to float and widened.
template <typename T>
struct StdDeviceRounding;

template <>
struct StdDeviceRounding<float> {
    ZDEV_HOST_DEVICE ZDEV_INLINE static float Round(float v) { return v; }
    ZDEV_HOST_DEVICE ZDEV_INLINE static float Divide(float a, float b) { return a / b; }
    ZDEV_HOST_DEVICE ZDEV_INLINE static float Sum(float a, float b) { return float(double(a) + double(b)); }
};

template <>
struct StdDeviceRounding<double> {
    ZDEV_HOST_DEVICE ZDEV_INLINE static double Round(double v) { return double(float(v)); }
    ZDEV_HOST_DEVICE ZDEV_INLINE static double Divide(double a, double b) { return double(float(a) / float(b)); }
    ZDEV_HOST_DEVICE ZDEV_INLINE static double Sum(double a, double b) { return a + b; }
};

// The reader of one entry on a real device: every load looks its neighbour up in the index map
// again (the lookups hit the cache), where keeping 19 neighbour entries would cost registers.
// Offsets in int32 like the index map's entries.
template <typename T>
struct StdMapRows {
    typedef T Value;
    int32_t entry;
    const int32_t* at;
    int32_t sy, sz;

    ZDEV_HOST_DEVICE ZDEV_INLINE StdMapRows(int32_t i, int32_t x, int32_t y, int32_t z, const int32_t* indexMap,
                                            int32_t nx, int32_t ny)
        : entry(i), at(indexMap + (x + nx * (y + ny * z))), sy(nx), sz(nx * ny)
    {
    }
    ZDEV_HOST_DEVICE ZDEV_INLINE T Load(const T* a, int row) const
    {
        return row == StdRow(0, 0, 0) ? a[entry] : a[at[(row % 3 - 1) + sy * (row / 3 % 3 - 1) + sz * (row / 9 - 1)]];
    }
    ZDEV_HOST_DEVICE ZDEV_INLINE static T Splat(T v) { return v; }
    ZDEV_HOST_DEVICE ZDEV_INLINE void Store(T* a, T v) const { a[entry] = v; }
};

// How the device solvers read neighbour rows: host devices through the neighbour table of
// StdEntryRows, real devices through the index map (same values).
#if ZDEV_DEVICE_PASS
template <typename T>
using StdDeviceRows = StdMapRows<T>;
#else
template <typename T>
using StdDeviceRows = StdEntryRows<T>;
#endif

// The update of calculated entry i as the device solvers compute it.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void StdDeviceUpdateEntry(int32_t i, int32_t x, int32_t y, int32_t z,
                                                       const int32_t* indexMap, int32_t nx, int32_t ny, T dt2, T dx2,
                                                       const StdFields<T>& f)
{
    StdUpdate<T, StdDeviceRows<T>, StdDeviceRounding<T>>(StdDeviceRows<T>(i, x, y, z, indexMap, nx, ny), dt2, dx2, f);
}

// ---- the absorbing layer

// An entry of the absorbing layer after its update. Its equation of motion gains the damping force
// m eta (u^{n+1} - u^{n-1}) / (2 dt) of its own mass m, so (1 + a) u^{n+1} = next + a u^{n-1} with
// the undamped new value `next`, a = eta dt / 2 and r = 1 / (1 + a). The same arithmetic on every
// backend.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE T AbsorbValue(T next, T prev, T a, T r)
{
    return (next + a * prev) * r;
}

// The three components of layer entry e.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void AbsorbEntry(const StdFields<T>& f, int32_t e, T a, T r)
{
    f.uNext[e] = AbsorbValue(f.uNext[e], f.uPrev[e], a, r);
    f.vNext[e] = AbsorbValue(f.vNext[e], f.vPrev[e], a, r);
    f.wNext[e] = AbsorbValue(f.wNext[e], f.wPrev[e], a, r);
}

// ---- the damped update of one calculated entry

// What the damped update reads and writes besides the standard fields: the damping coefficient
// of every entry and the damping sums of x, y, z after the previous step (in) and after this one
// (out).
template <typename T>
struct DmpFields {
    StdFields<T> levels;
    const T* eta;
    const T* sumsIn[3];
    T* sumsOut[3];
};

// How the damped update rounds. The host keeps every value in T.
struct DmpHostRounding {
    template <typename T>
    ZDEV_HOST_DEVICE ZDEV_INLINE static T Reciprocal(T v)
    {
        return T(1) / v;
    }
    // A division by the time step or its square.
    template <typename T>
    ZDEV_HOST_DEVICE ZDEV_INLINE static T DivideTime(T a, T b)
    {
        return a / b;
    }
};

// The device solver's rounding:
//   float:  everything in float; 1/dx is the device's approximate reciprocal;
//   double: 1/dx is exact, but every division by dt or dt^2 is done in float on operands rounded
//           to float.
template <typename T>
struct DmpDeviceRounding;

template <>
struct DmpDeviceRounding<float> {
    ZDEV_HOST_DEVICE ZDEV_INLINE static float Reciprocal(float v)
    {
#if ZDEV_DEVICE_PASS
        return __fdividef(1.0f, v);
#else
        return 1.0f / v;
#endif
    }
    ZDEV_HOST_DEVICE ZDEV_INLINE static float DivideTime(float a, float b)
    {
        return a / b;
    }
};

template <>
struct DmpDeviceRounding<double> {
    ZDEV_HOST_DEVICE ZDEV_INLINE static double Reciprocal(double v) { return 1.0 / v; }
    ZDEV_HOST_DEVICE ZDEV_INLINE static double DivideTime(double a, double b) { return double(float(a) / float(b)); }
};

// The damped update over a one-entry row reader (StdEntryRows, StdMapRows). dt and dx are the
// time step and cell size themselves. Per component d, with cells A around the node, their
// densities rho_A and coefficients eta_A:
//   sums_d := sums_d + dt/dx * sum_A eta_A * sum_e s^A_e * sigma^(A across e)_de
//   next_d := (sum_A rho_A dx^2 ((2 f - g)/dt^2 + eta_A g/dt - eta_A^2 f) + S_d - 2 dx sums_d)
//             / sum_A rho_A dx^2 (1/dt^2 + eta_A/dt)
// where sigma^B are the stresses of cell B from one-sided differences towards B (no division by
// dx) and S_d the stencil sum of the standard update with its centre terms. With every eta = 0
// this is the standard update.
template <typename T, typename Rows, typename Rounding = DmpHostRounding>
ZDEV_HOST_DEVICE ZDEV_INLINE void DmpUpdate(const Rows& r, T dt, T dx, const DmpFields<T>& f)
{
    const int self = StdRow(0, 0, 0);
    const T* const cur[3] = {f.levels.uCur, f.levels.vCur, f.levels.wCur};
    const T* const prev[3] = {f.levels.uPrev, f.levels.vPrev, f.levels.wPrev};
    T* const next[3] = {f.levels.uNext, f.levels.vNext, f.levels.wNext};

    // The node's own values and its face neighbours: face[c][j][h], component c, axis j, side h
    // (0: -1, 1: +1).
    T own[3], face[3][3][2];
    ZDEV_UNROLL
    for (int c = 0; c < 3; ++c) {
        own[c] = r.Load(cur[c], self);
        ZDEV_UNROLL
        for (int j = 0; j < 3; ++j)
            ZDEV_UNROLL
        for (int h = 0; h < 2; ++h)
            face[c][j][h] =
                r.Load(cur[c], StdRow(j == 0 ? 2 * h - 1 : 0, j == 1 ? 2 * h - 1 : 0, j == 2 ? 2 * h - 1 : 0));
    }

    T acc[3] = {T(0), T(0), T(0)}, S[3] = {T(0), T(0), T(0)};
#if ZDEV_DEVICE_PASS
#  pragma unroll 1
#endif
    for (int k = 0; k < 8; ++k) {
        const int bit[3] = {k & 1, (k >> 1) & 1, k >> 2};
        const int sx = 2 * bit[0] - 1, sy = 2 * bit[1] - 1, sz = 2 * bit[2] - 1;
        const T s[3] = {T(sx), T(sy), T(sz)};
        const int cell = StdRow(bit[0], bit[1], bit[2]);
        const T l = r.Load(f.levels.lambda, cell), m = r.Load(f.levels.mu, cell);

        // grad[c][j]: one-sided difference of component c along axis j towards this cell.
        T grad[3][3];
        ZDEV_UNROLL
        for (int c = 0; c < 3; ++c)
            ZDEV_UNROLL
        for (int j = 0; j < 3; ++j)
            grad[c][j] = s[j] * (face[c][j][bit[j]] - own[c]);
        T sigma[3][3];
        ZDEV_UNROLL
        for (int d = 0; d < 3; ++d)
            ZDEV_UNROLL
        for (int e = 0; e < 3; ++e)
            sigma[d][e] = d == e ? (l + T(2) * m) * grad[d][d]
                                       + l * (grad[(d + 1) % 3][(d + 1) % 3] + grad[(d + 2) % 3][(d + 2) % 3])
                                 : m * (grad[d][e] + grad[e][d]);
        // This cell's stresses reach the sums through its three face neighbours A = B across e,
        // whose sign on e is the opposite of this cell's.
        ZDEV_UNROLL
        for (int e = 0; e < 3; ++e) {
            const T eta = r.Load(f.eta, StdRow(e == 0 ? 1 - bit[0] : bit[0], e == 1 ? 1 - bit[1] : bit[1],
                                               e == 2 ? 1 - bit[2] : bit[2]));
            ZDEV_UNROLL
            for (int d = 0; d < 3; ++d)
                acc[d] = acc[d] + eta * (-s[e] * sigma[d][e]);
        }

        // The standard stencil of this cell, centre terms included.
        const T lp = l + m, lm = l - m, p = T(2) * (l + T(2) * m), q = T(2) * m;
        const T xy = T(sx * sy), xz = T(sx * sz), yz = T(sy * sz);
        const T uX = face[0][0][bit[0]], uY = face[0][1][bit[1]], uZ = face[0][2][bit[2]];
        const T vX = face[1][0][bit[0]], vY = face[1][1][bit[1]], vZ = face[1][2][bit[2]];
        const T wX = face[2][0][bit[0]], wY = face[2][1][bit[1]], wZ = face[2][2][bit[2]];
        const int nXY = StdRow(sx, sy, 0), nXZ = StdRow(sx, 0, sz), nYZ = StdRow(0, sy, sz);
        S[0] = S[0]
               + (p * (uX - own[0]) + q * (uY - own[0]) + q * (uZ - own[0])
                  + xy * (lp * (r.Load(cur[1], nXY) - own[1]) + lm * (vY - vX))
                  + xz * (lp * (r.Load(cur[2], nXZ) - own[2]) + lm * (wZ - wX)));
        S[1] = S[1]
               + (p * (vY - own[1]) + q * (vZ - own[1]) + q * (vX - own[1])
                  + xy * (lp * (r.Load(cur[0], nXY) - own[0]) + lm * (uX - uY))
                  + yz * (lp * (r.Load(cur[2], nYZ) - own[2]) + lm * (wZ - wY)));
        S[2] = S[2]
               + (p * (wZ - own[2]) + q * (wY - own[2]) + q * (wX - own[2])
                  + yz * (lp * (r.Load(cur[1], nYZ) - own[1]) + lm * (vY - vZ))
                  + xz * (lp * (r.Load(cur[0], nXZ) - own[0]) + lm * (uX - uZ)));
    }

    const T dx2 = dx * dx, dt2 = dt * dt;
    const T dtPerDx = dt * Rounding::Reciprocal(dx);
    const T perDt2 = Rounding::DivideTime(T(1), dt2);
    T sums[3], old[3], twice[3];
    ZDEV_UNROLL
    for (int d = 0; d < 3; ++d) {
        sums[d] = r.Load(f.sumsIn[d], self) + dtPerDx * acc[d];
        old[d] = r.Load(prev[d], self);
        twice[d] = Rounding::DivideTime(T(2) * own[d] - old[d], dt2);
    }
    T Q = T(0), P[3] = {T(0), T(0), T(0)};
    ZDEV_UNROLL
    for (int k = 0; k < 8; ++k) {
        const int cell = StdRow(k & 1, (k >> 1) & 1, k >> 2);
        const T rho = r.Load(f.levels.rho, cell) * dx2, eta = r.Load(f.eta, cell);
        Q = Q + rho * (perDt2 + Rounding::DivideTime(eta, dt));
        ZDEV_UNROLL
        for (int d = 0; d < 3; ++d)
            P[d] = P[d] + rho * (twice[d] + Rounding::DivideTime(eta * old[d], dt) - eta * eta * own[d]);
    }
    ZDEV_UNROLL
    for (int d = 0; d < 3; ++d) {
        r.Store(f.sumsOut[d], sums[d]);
        r.Store(next[d], (P[d] + S[d] - T(2) * dx * sums[d]) / Q);
    }
}

// The damped update of calculated entry i as the device solver computes it.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void DmpDeviceUpdateEntry(int32_t i, int32_t x, int32_t y, int32_t z,
                                                       const int32_t* indexMap, int32_t nx, int32_t ny, T dt, T dx,
                                                       const DmpFields<T>& f)
{
    DmpUpdate<T, StdDeviceRows<T>, DmpDeviceRounding<T>>(StdDeviceRows<T>(i, x, y, z, indexMap, nx, ny), dt, dx, f);
}

// A damping-sum sensor record at entry e: the x, y, z sums and 0.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void DampingSumRecord(const T* const sums[3], int32_t e, T record[4])
{
    record[0] = sums[0][e];
    record[1] = sums[1][e];
    record[2] = sums[2][e];
    record[3] = T(0);
}

// ---- excitation

// A point actuator's value s at entry e of the current levels: for each flagged component,
// s * factor stored (absolute) or added (force). Factors and s are already in T.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void ExcitePoint(T* const cur[3], int32_t e, T s, const bool flags[3], const T factors[3],
                                              bool absolute)
{
    for (int c = 0; c < 3; ++c) {
        if (!flags[c])
            continue;
        const T v = s * factors[c];
        cur[c][e] = absolute ? v : cur[c][e] + v;
    }
}

// Piezo point modes (PiezoInterpolation::Mode).
enum PiezoPointMode : uint16_t { PiezoOwn = 0, PiezoAlongX = 1, PiezoAlongY = 2, PiezoFourPoints = 3 };

// The rounding of a piezo point's four-point mean: the host computes it in T; the devices sum in T
// and, in double, round the sum to float before the float quarter.
struct PiezoHostRounding {
    template <typename T>
    ZDEV_HOST_DEVICE ZDEV_INLINE static T Quarter(T sum)
    {
        return T(0.25) * sum;
    }
};

struct PiezoDeviceRounding {
    ZDEV_HOST_DEVICE ZDEV_INLINE static float Quarter(float sum) { return sum * 0.25f; }
    ZDEV_HOST_DEVICE ZDEV_INLINE static double Quarter(double sum) { return double(float(sum) * 0.25f); }
};

// One piezo point's value for one direction from the current samples s of its four slots (modes
// 1 and 2 read slots 0 and 1, mode 0 only slot 0).
template <typename T, typename Rounding = PiezoHostRounding>
ZDEV_HOST_DEVICE ZDEV_INLINE T PiezoPointValue(uint16_t mode, const T s[4], const T c[4], T amplitude)
{
    switch (mode) {
    case PiezoOwn:
        return amplitude * s[0];
    case PiezoAlongX:
    case PiezoAlongY:
        return ((s[1] - s[0]) * c[0] + s[0]) * amplitude;
    case PiezoFourPoints:
        return Rounding::Quarter(((s[2] - s[0]) * c[0] + s[0]) + ((s[1] - s[0]) * c[1] + s[0])
                                 + ((s[3] - s[2]) * c[2] + s[2]) + ((s[3] - s[1]) * c[3] + s[1]))
               * amplitude;
    default:
        return T(0);
    }
}

// One piezo point at sample `sample`: grid position `gridIndex` (-1: outside the grid), its mode,
// its 12 table columns (slot k, direction d at 3k + d; -1 empty), its 4 coefficients, and the
// table matrix (column j, sample c at j * sampleCount + c). A point without an entry is skipped.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void ExcitePiezoPoint(T* const cur[3], const int32_t* indexMap, int64_t gridIndex,
                                                   uint16_t mode, const int32_t columns[12], const T coefficients[4],
                                                   const T* samples, uint64_t sampleCount, uint64_t sample, T amplitude,
                                                   bool absolute)
{
    if (gridIndex < 0)
        return;
    const int32_t e = indexMap[gridIndex];
    if (e < 0)
        return;
    for (int d = 0; d < 3; ++d) {
        T s[4];
        for (int slot = 0; slot < 4; ++slot) {
            const int32_t col = columns[3 * slot + d];
            s[slot] = col < 0 ? T(0) : samples[uint64_t(col) * sampleCount + sample];
        }
        const T v = PiezoPointValue<T>(mode, s, coefficients, amplitude);
        cur[d][e] = absolute ? v : cur[d][e] + v;
    }
}

// One piezo point of the device block at sample `sample`: e is its entry (the caller has skipped
// points without one), `tables` its 12 table numbers (corner k, direction d at 3k + d; 0xFFFF
// unused, read as 0), `samples` table t's sample s at s + sampleCount * t. Corners the kind does
// not use are not read. Components are written u, v, w.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void
ExcitePiezoDevicePoint(T* const cur[3], int32_t e, uint16_t mode, const uint16_t tables[12], const T coefficients[4],
                       const T* samples, int32_t sampleCount, int32_t sample, T amplitude, bool absolute)
{
    const int corners = mode == 0 ? 1 : mode <= 2 ? 2 : 4;
    for (int d = 0; d < 3; ++d) {
        T s[4] = {T(0), T(0), T(0), T(0)};
        for (int k = 0; k < corners; ++k) {
            const uint16_t t = tables[3 * k + d];
            s[k] = t == 0xFFFF ? T(0) : samples[int64_t(sample) + int64_t(sampleCount) * t];
        }
        const T v = PiezoPointValue<T, PiezoDeviceRounding>(mode, s, coefficients, amplitude);
        cur[d][e] = absolute ? v : v + cur[d][e];
    }
}

// ---- recording and sets

ZDEV_HOST_DEVICE ZDEV_INLINE float EntrySqrt(float v)
{
    return sqrtf(v);
}

ZDEV_HOST_DEVICE ZDEV_INLINE double EntrySqrt(double v)
{
    return sqrt(v);
}

// A sensor's record at entry e: u, v, w and the magnitude, rooted in T.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void SensorRecord(const T* u, const T* v, const T* w, int32_t e, T record[4])
{
    const T a = u[e], b = v[e], c = w[e];
    record[0] = a;
    record[1] = b;
    record[2] = c;
    record[3] = EntrySqrt(a * a + b * b + c * c);
}

// The device solvers' sensor record: the magnitude sums (v*v + u*u) + w*w in T and always takes
// the root in float.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void SensorDeviceRecord(const T* u, const T* v, const T* w, int32_t e, T record[4])
{
    const T a = u[e], b = v[e], c = w[e];
    record[0] = a;
    record[1] = b;
    record[2] = c;
    record[3] = T(sqrtf(float((b * b + a * a) + c * c)));
}

// The set record of entry e: the twelve arrays rho, mu, lambda, uCur, vCur, wCur, uPrev, vPrev,
// wPrev, uNext, vNext, wNext, in that order.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void GatherSetRecord(const T* const arrays[12], int32_t e, T record[12])
{
    for (int k = 0; k < 12; ++k)
        record[k] = arrays[k][e];
}

// The flagged values of one write record into rho, mu, lambda, uCur, vCur, wCur at entry e.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void ScatterSetRecord(T* const arrays[6], int32_t e, const T record[6],
                                                   const bool present[6])
{
    for (int k = 0; k < 6; ++k)
        if (present[k])
            arrays[k][e] = record[k];
}
