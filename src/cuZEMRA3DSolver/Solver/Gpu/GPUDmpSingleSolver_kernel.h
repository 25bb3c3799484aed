#pragma once
// The launch routines of the damping solver's kernels (GPUDmpSingleSolver_kernel.cu), for
// T = float and double: the damped update, the sampling of damping sums and the twins of the
// standard solver's other kernels. Each launches on the
// current device and waits for it; the caller then reads zdev::GetLastError(). Pointers are
// device addresses.
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver_kernel.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"
#include "cudahost/DeviceRuntime.h"

namespace GPUDmpKernels {

// Every kernel of the damping solver that spans the entries uses blocks of this many threads.
constexpr unsigned Block = 256;

// The damped update of the calculated entries: one-dimensional grid of Block-thread blocks.
// Writes the next levels and damping.sums2.
template <typename T>
void Iterate(T dt, T dx, cudaObjectSize dim, uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim,
             cuda3DGeo<T> geo, cudaDamping<T> damping, cudaDisplacements<T> data);

// One block of `sensors` threads: sensor t stores the sums1 of its entry and 0 at
// buffer + offset + t * singleSensor.
template <typename T>
void SaveDampingSums(unsigned sensors, cudaDamping<T> damping, const int32_t* indices, void* buffer, uint32_t offset,
                     uint32_t singleSensor);

// The twins of the standard solver's sensor, excitation and set kernels, under this solver's names.
template <typename T>
const GPUSingleKernels<T>& Launchers();

}  // namespace GPUDmpKernels
