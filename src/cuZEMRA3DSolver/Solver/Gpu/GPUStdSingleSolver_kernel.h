#pragma once
// The launch routines of the standard single-device solver's kernels (GPUStdSingleSolver_kernel.cu),
// for T = float and double. Each configures its launch, launches on the current device and waits
// for the device; the caller then reads zdev::GetLastError() for the launch's outcome. Pointers
// are device addresses.
#include <cstdint>

#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"
#include "cudahost/DeviceRuntime.h"

// Every thread of every kernel fits in this many registers: the device plan caps each block so
// that a thread has at least as many.
constexpr int GPUKernelRegisters = 48;

// The launch routines of the kernels both single-device solvers have, each under its own names:
// the standard solver's (GPUStdKernels::Launchers) and the damping solver's twins
// (GPUDmpKernels::Launchers). Parameters as the routines below.
template <typename T>
struct GPUSingleKernels {
    void (*saveSensors)(unsigned, cudaDisplacements<T>, const int32_t*, void*, uint32_t, uint32_t);
    void (*impulsePoint)(bool, T, int32_t, cudaDisplacements<T>, bool, bool, bool, T, T, T);
    void (*piezo)(bool, unsigned, int32_t, int32_t, int32_t, const int32_t*, const uint16_t*, const uint16_t*,
                  const void*, const void*, cudaDisplacements<T>, const int32_t*, T);
    void (*getModelData)(unsigned, uint32_t, cudaDisplacements<T>, cuda3DGeo<T>, const int32_t*, T*);
    void (*setModelData)(unsigned, uint32_t, const int32_t*, const T*, cudaDisplacements<T>, cuda3DGeo<T>, bool, bool,
                         bool, bool, bool, bool);
};

namespace GPUStdKernels {

// The update of the calculated entries: `block` threads a block, grid `grid`.
template <typename T>
void Iterate(zdev::Dim3 grid, unsigned block, T sqrTimeStep, T sqrCellSize, cudaObjectSize dim,
             uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim, cuda3DGeo<T> geo,
             cudaDisplacements<T> data);

// One block of `sensors` threads: sensor t stores its record at buffer + offset + t * singleSensor.
template <typename T>
void SaveSensors(unsigned sensors, cudaDisplacements<T> data, const int32_t* indices, void* buffer, uint32_t offset,
                 uint32_t singleSensor);

// One thread: adds (force) or stores (absolute) val * factor into the flagged current levels at idx.
template <typename T>
void ImpulsePoint(bool absolute, T val, int32_t idx, cudaDisplacements<T> data, bool iU, bool iV, bool iW, T uFac,
                  T vFac, T wFac);

// One thread a point of a piezo device block, `block` threads a block.
template <typename T>
void Piezo(bool absolute, unsigned block, int32_t pointsCount, int32_t sample, int32_t samplesCount, const int32_t* idx,
           const uint16_t* mode, const uint16_t* tables, const void* coeffs, const void* samples,
           cudaDisplacements<T> data, const int32_t* dim2idx, T amplitude);

// One thread a row: the twelve values of entry indices[r] into output[12r ..].
template <typename T>
void GetModelData(unsigned block, uint32_t rows, cudaDisplacements<T> data, cuda3DGeo<T> geo, const int32_t* indices,
                  T* output);

// One thread a row: the flagged values of input[6r ..] into entry indices[r].
template <typename T>
void SetModelData(unsigned block, uint32_t rows, const int32_t* indices, const T* input, cudaDisplacements<T> data,
                  cuda3DGeo<T> geo, bool m0, bool m1, bool m2, bool absoluteX, bool absoluteY, bool absoluteZ);

// The routines above as a set.
template <typename T>
const GPUSingleKernels<T>& Launchers();

}  // namespace GPUStdKernels
