#pragma once
// The launch sets of the single-device solvers' kernels (GPUStdSingleSolver_kernel.cu,
// GPUDmpSingleSolver_kernel.cu), for T = float and double: one launcher a kernel, called with the
// launch shape and then the kernel's own parameters. Each waits for the device; the caller then
// reads zdev::GetLastError() for the launch's outcome. Pointers are device addresses.
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/Common/FieldShare.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"
#include "cudahost/DeviceRuntime.h"

// Every thread of every kernel fits in this many registers: the device plan caps each block so
// that a thread has at least as many.
constexpr int GPUKernelRegisters = 48;

// The kernels both single-device solvers have, each under its own names: the standard solver's
// and the damping solver's twins.
template <typename T>
struct GPUSingleKernels {
    // One block of a thread a sensor: (data, indices, buffer, offset, singleSensor); sensor t
    // stores its record at buffer + offset + t * singleSensor.
    zdev::Launch<cudaDisplacements<T>, const int32_t*, void*, uint32_t, uint32_t> saveSensors;
    // One thread: (val, idx, data, iU, iV, iW, uFac, vFac, wFac) adds (force) or stores
    // (absolute) val * factor into the flagged current levels at idx.
    zdev::Launch<T, int32_t, cudaDisplacements<T>, bool, bool, bool, T, T, T> impulsePoint, impulsePointAbsolute;
    // A thread a point of a piezo device block: (points, sample, samples, idx, mode, tables,
    // coeffs, samplesArea, data, dim2idx, amplitude).
    zdev::Launch<int32_t, int32_t, int32_t, const int32_t*, const uint16_t*, const uint16_t*, const void*, const void*,
                 cudaDisplacements<T>, const int32_t*, T>
        piezo, piezoAbsolute;
    // A thread a row: (rows, data, geo, indices, output), the twelve values of entry indices[r]
    // into output[12r ..].
    zdev::Launch<uint32_t, cudaDisplacements<T>, cuda3DGeo<T>, const int32_t*, T*> getModelData;
    // A thread a row: (rows, indices, input, data, geo, m0, m1, m2, absoluteX, absoluteY,
    // absoluteZ), the flagged values of input[6r ..] into entry indices[r].
    zdev::Launch<uint32_t, const int32_t*, const T*, cudaDisplacements<T>, cuda3DGeo<T>, bool, bool, bool, bool, bool,
                 bool>
        setModelData;
    // (calculated, data, shares): thread t of the whole grid leaves its share of the look at the
    // current level in shares[t].
    zdev::Launch<uint32_t, cudaDisplacements<T>, FieldShare*> lookAtField;
};

namespace GPUStdKernels {

template <typename T>
struct Set {
    // The update of the calculated entries: (sqrTimeStep, sqrCellSize, dim, calculatedCells,
    // dim2idx, idx2dim, geo, data, pseudoDumping), a thread an entry over a grid folded into rows.
    zdev::Launch<T, T, cudaObjectSize, uint32_t, const int32_t*, cudaIdx2Dim, cuda3DGeo<T>, cudaDisplacements<T>, bool>
        iterate;
    GPUSingleKernels<T> single;
};

template <typename T>
const Set<T>& Launchers();

}  // namespace GPUStdKernels
