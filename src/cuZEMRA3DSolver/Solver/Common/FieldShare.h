#pragma once
// A share of the look at the field for values that are not finite: what one CPU loop, one device
// thread or one model part found. Shares merge in any order to the same result.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "cudahost/DeviceQualifiers.h"

struct FieldShare {
    uint64_t nonFinite;
    uint64_t values;
    double largest;  // of the finite values' magnitudes
    int32_t first;   // the smallest entry with a value that is not finite, -1 without
    int32_t padding;
};

ZDEV_HOST_DEVICE ZDEV_INLINE FieldShare EmptyFieldShare()
{
    return {0, 0, 0.0, -1, 0};
}

// Counts the value of entry `entry`.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void LookAtValue(FieldShare& share, T value, int32_t entry)
{
    ++share.values;
    if (isfinite(value)) {
        const double magnitude = fabs(double(value));
        if (magnitude > share.largest)
            share.largest = magnitude;
    } else {
        ++share.nonFinite;
        if (share.first < 0 || entry < share.first)
            share.first = entry;
    }
}

ZDEV_HOST_DEVICE ZDEV_INLINE void MergeFieldShare(FieldShare& into, const FieldShare& share)
{
    into.nonFinite += share.nonFinite;
    into.values += share.values;
    if (share.largest > into.largest)
        into.largest = share.largest;
    if (share.first >= 0 && (into.first < 0 || share.first < into.first))
        into.first = share.first;
}

// The values v[0 .. n) of entries 0 .. n-1 looked at on the host: the same share as LookAtValue
// entry by entry gives. The pass works on the bits (all exponent bits set: not finite; without the
// sign, finite values order as integers), which the compiler turns into vector code; the walk that
// names the first entry runs only when there is one to name.
template <typename T, typename Bits>
inline void LookAtValues(FieldShare& share, const T* v, uint64_t n)
{
    static_assert(sizeof(T) == sizeof(Bits));
    constexpr Bits sign = Bits(1) << (8 * sizeof(Bits) - 1);
    constexpr Bits exponent = sizeof(Bits) == 8 ? Bits(0x7ff0000000000000ull) : Bits(0x7f800000u);
    Bits nonFinite = 0, largest = 0;
    for (uint64_t i = 0; i < n; ++i) {
        Bits b;
        memcpy(&b, v + i, sizeof b);
        const Bits magnitude = b & ~sign;
        const Bits bad = (magnitude & exponent) == exponent;
        nonFinite += bad;
        const Bits finite = bad ? 0 : magnitude;
        largest = finite > largest ? finite : largest;
    }
    T top;
    memcpy(&top, &largest, sizeof top);
    share.values += n;
    share.nonFinite += nonFinite;
    if (double(top) > share.largest)
        share.largest = double(top);
    for (uint64_t i = 0; nonFinite && i < n; ++i)
        if (!isfinite(v[i])) {
            if (share.first < 0 || int32_t(i) < share.first)
                share.first = int32_t(i);
            break;
        }
}
