#pragma once
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/EntryFormulas.h"

// The nine displacement arrays of the standard scheme by component (u, v, w) and time level; the
// pointers rotate after every step, never the data. Host or device addresses alike.
template <typename T>
struct StdLevels {
    enum Level { Prev = 0, Cur = 1, Next = 2 };

    T* at[3][3] = {};

    // uPrev, uCur, uNext, vPrev, ..., wNext, `valueArray` bytes apart from `block`.
    void Carve(void* block, uint64_t valueArray)
    {
        for (int c = 0; c < 3; ++c)
            for (int l = 0; l < 3; ++l)
                at[c][l] = reinterpret_cast<T*>(static_cast<uint8_t*>(block) + uint64_t(3 * c + l) * valueArray);
    }

    // Previous := current, current := next, next := old previous.
    void Rotate()
    {
        for (int c = 0; c < 3; ++c) {
            T* oldPrev = at[c][Prev];
            at[c][Prev] = at[c][Cur];
            at[c][Cur] = at[c][Next];
            at[c][Next] = oldPrev;
        }
    }

    StdFields<T> Fields(const T* rho, const T* mu, const T* lambda) const
    {
        return {rho,          mu,           lambda,       at[0][Prev], at[0][Cur], at[0][Next],
                at[1][Prev], at[1][Cur], at[1][Next], at[2][Prev], at[2][Cur], at[2][Next]};
    }
};
