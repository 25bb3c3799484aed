#pragma once
// The launch set of the multi-device solver's own kernels (GPUStdMultiSolver_kernel.cu), for
// T = float and double. Each launcher starts its kernel on the current device and returns at
// once: the caller synchronises the device before it relies on the result. Pointers are device
// addresses.
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/Common/FieldShare.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"
#include "cudahost/DeviceRuntime.h"

namespace GPUStdMultiKernels {

template <typename T>
struct Set {
    // The update of a part's calculated entries: (sqrTimeStep, sqrCellSize, dim, calculatedCells,
    // dim2idx, idx2dim, geo, data), a thread an entry over a grid folded into rows.
    zdev::Launch<T, T, cudaObjectSize, uint32_t, const int32_t*, cudaIdx2Dim, cuda3DGeo<T>, cudaDisplacements<T>>
        iterate;
    // Element e < count of (count, list, transfer, data): the next level's x, y, z at list[e] into
    // transfer[3e ..].
    zdev::Launch<uint32_t, const int32_t*, T*, cudaDisplacements<T>> getOverlay;
    // Element e < count of (count, list, transfer, data): transfer[3e ..] into the next level's x,
    // y, z at list[e]; an entry of -1 is skipped.
    zdev::Launch<uint32_t, const int32_t*, const T*, cudaDisplacements<T>> setOverlay;
    // A thread a point of a piezo block: (points, sample, samples, idx, mode, tables, coeffs,
    // samplesArea, data, amplitude); `idx` holds the part's entry of each point, -1 for points
    // acting in other parts.
    zdev::Launch<int32_t, int32_t, int32_t, const int32_t*, const uint16_t*, const uint16_t*, const void*, const void*,
                 cudaDisplacements<T>, T>
        piezo, piezoAbsolute;
    // (calculated, data, shares): thread t of the whole grid leaves its share of the look at the
    // current level in shares[t].
    zdev::Launch<uint32_t, cudaDisplacements<T>, FieldShare*> lookAtField;
};

template <typename T>
const Set<T>& Launchers();

}  // namespace GPUStdMultiKernels
