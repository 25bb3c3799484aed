#pragma once
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"

// Previous := current, current := next, next := old previous: the step's rotation of three time
// levels (displacements, the damping sums).
template <typename P>
void RotateThree(P& prev, P& cur, P& next)
{
    P oldPrev = prev;
    prev = cur;
    cur = next;
    next = oldPrev;
}

// The same rotation of a device solver's displacement record.
template <typename T>
void RotateLevels(cudaDisplacements<T>& d)
{
    RotateThree(d.uPrev, d.uCur, d.uNext);
    RotateThree(d.vPrev, d.vCur, d.vNext);
    RotateThree(d.wPrev, d.wCur, d.wNext);
}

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

    void Rotate()
    {
        for (auto& component : at)
            RotateThree(component[Prev], component[Cur], component[Next]);
    }

    StdFields<T> Fields(const T* rho, const T* mu, const T* lambda) const
    {
        return {rho,         mu,         lambda,      at[0][Prev], at[0][Cur], at[0][Next],
                at[1][Prev], at[1][Cur], at[1][Next], at[2][Prev], at[2][Cur], at[2][Next]};
    }
};
