#pragma once
// The launch routines of the multi-device solver's own kernels (GPUStdMultiSolver_kernel.cu), for
// T = float and double. Each launches on the current device and returns at once: the caller
// synchronises the device before it relies on the result. Pointers are device addresses.
#include <cstdint>

#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"
#include "cudahost/DeviceRuntime.h"

namespace GPUStdMultiKernels {

// The update of a part's calculated entries: `block` threads a block, grid `grid`.
template <typename T>
void Iterate(zdev::Dim3 grid, unsigned block, T sqrTimeStep, T sqrCellSize, cudaObjectSize dim,
             uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim, cuda3DGeo<T> geo,
             cudaDisplacements<T> data);

// Element e < count: the next level's x, y, z at list[e] into transfer[3e ..].
template <typename T>
void GetOverlay(unsigned block, uint32_t count, const int32_t* list, T* transfer, cudaDisplacements<T> data);

// Element e < count: transfer[3e ..] into the next level's x, y, z at list[e]; an entry of -1 is
// skipped.
template <typename T>
void SetOverlay(unsigned block, uint32_t count, const int32_t* list, const T* transfer, cudaDisplacements<T> data);

// One thread a point of a piezo block; `idx` holds the part's entry of each point, -1 for points
// acting in other parts.
template <typename T>
void Piezo(bool absolute, unsigned block, int32_t pointsCount, int32_t sample, int32_t samplesCount, const int32_t* idx,
           const uint16_t* mode, const uint16_t* tables, const void* coeffs, const void* samples,
           cudaDisplacements<T> data, T amplitude);

}  // namespace GPUStdMultiKernels
