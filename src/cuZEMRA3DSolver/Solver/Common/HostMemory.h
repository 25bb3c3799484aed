#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

// Host arrays of the solvers: sized in bytes rounded up to 16, failures raised as "Out of memory.".
inline uint64_t RoundUp16(uint64_t bytes)
{
    return (bytes + 15) & ~uint64_t(15);
}

template <typename T>
std::unique_ptr<T[]> AllocHostArray(uint64_t count)
{
    const uint64_t bytes = RoundUp16(count * sizeof(T));
    if (count > SIZE_MAX / sizeof(T) || bytes < count * sizeof(T))
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    T* p = new (std::nothrow) T[bytes / sizeof(T) + (bytes % sizeof(T) != 0)];
    if (!p)
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    return std::unique_ptr<T[]>(p);
}

// The same, every byte set to `fill`.
template <typename T>
std::unique_ptr<T[]> AllocHostArray(uint64_t count, uint8_t fill)
{
    std::unique_ptr<T[]> a = AllocHostArray<T>(count);
    std::memset(a.get(), fill, RoundUp16(count * sizeof(T)));
    return a;
}
