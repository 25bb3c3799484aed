#pragma once
// The launch set of the damping solver's kernels (GPUDmpSingleSolver_kernel.cu), for T = float
// and double: the damped update, the sampling of damping sums and the twins of the standard
// solver's other kernels. Each launcher waits for the device; the caller then reads
// zdev::GetLastError(). Pointers are device addresses.
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver_kernel.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"
#include "cudahost/DeviceRuntime.h"

namespace GPUDmpKernels {

// Every kernel of the damping solver that spans the entries uses blocks of this many threads.
constexpr unsigned Block = 256;

template <typename T>
struct Set {
    // The damped update of the calculated entries: (dt, dx, dim, calculatedCells, dim2idx, idx2dim,
    // geo, damping, data, pseudoDumping) over a one-dimensional grid of Block-thread blocks.
    // Writes the next levels and damping.sums2.
    zdev::Launch<T, T, cudaObjectSize, uint32_t, const int32_t*, cudaIdx2Dim, cuda3DGeo<T>, cudaDamping<T>,
                 cudaDisplacements<T>, bool>
        iterate;
    // One block of a thread a sensor: (damping, indices, buffer, offset, singleSensor); sensor t
    // stores the sums1 of its entry and 0 at buffer + offset + t * singleSensor.
    zdev::Launch<cudaDamping<T>, const int32_t*, void*, uint32_t, uint32_t> saveDampingSums;
    // The twins of the standard solver's sensor, excitation and set kernels, under this solver's names.
    GPUSingleKernels<T> single;
};

template <typename T>
const Set<T>& Launchers();

}  // namespace GPUDmpKernels
