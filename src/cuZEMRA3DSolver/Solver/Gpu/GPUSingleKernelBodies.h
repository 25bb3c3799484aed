#pragma once
// The bodies of the single-device kernels that the standard and the damping solver share: each
// solver launches them under its own kernel names (GPUStdSingleSolver_kernel.cu,
// GPUDmpSingleSolver_kernel.cu); the multi-device update runs the standard one too. A body
// receives its thread's index from the kernel.
#include <stdint.h>

#include "cuZEMRA3DSolver/Solver/Common/FieldShare.h"
#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"
#include "cudahost/DeviceQualifiers.h"

namespace GPUSingleKernelBodies {

template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE T* const* CurrentLevels(const cudaDisplacements<T>& data, T* (&cur)[3])
{
    cur[0] = data.uCur;
    cur[1] = data.vCur;
    cur[2] = data.wCur;
    return cur;
}

// Thread t of `threads` looks at the current level of the calculated entries t, t + threads, ...
// and leaves its share at shares[t].
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void LookAtField(uint32_t t, uint32_t threads, uint32_t calculated,
                                              const cudaDisplacements<T>& data, FieldShare* shares)
{
    FieldShare share = EmptyFieldShare();
    const T* const cur[3] = {data.uCur, data.vCur, data.wCur};
    for (int c = 0; c < 3; ++c)
        for (uint32_t i = t; i < calculated; i += threads)
            LookAtValue(share, cur[c][i], int32_t(i));
    shares[t] = share;
}

// The standard update of calculated entry i; threads beyond the entries do nothing.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void
StdUpdate(uint32_t i, T sqrTimeStep, T sqrCellSize, const cudaObjectSize& dim, uint32_t calculatedCells,
          const int32_t* dim2idx, const cudaIdx2Dim& idx2dim, const cuda3DGeo<T>& geo, const cudaDisplacements<T>& data)
{
    if (i >= calculatedCells)
        return;
    const StdFields<T> f = {geo.rho,    geo.mu,    geo.lambda, data.uPrev, data.uCur, data.uNext,
                            data.vPrev, data.vCur, data.vNext, data.wPrev, data.wCur, data.wNext};
    StdDeviceUpdateEntry<T>(int32_t(i), idx2dim.x[i], idx2dim.y[i], idx2dim.z[i], dim2idx, dim.x, dim.y, sqrTimeStep,
                            sqrCellSize, f);
}

// Sensor t stores its record at buffer + offset + t * singleSensor.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void SaveSensor(uint32_t t, const cudaDisplacements<T>& data, const int32_t* indices,
                                             void* buffer, uint32_t offset, uint32_t singleSensor)
{
    T* record = reinterpret_cast<T*>(static_cast<uint8_t*>(buffer) + offset + uint64_t(t) * singleSensor);
    SensorDeviceRecord<T>(data.uCur, data.vCur, data.wCur, indices[t], record);
}

template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void Impulse(bool absolute, T val, int32_t idx, const cudaDisplacements<T>& data, bool iU,
                                          bool iV, bool iW, T uFac, T vFac, T wFac)
{
    T* cur[3];
    const bool flags[3] = {iU, iV, iW};
    const T factors[3] = {uFac, vFac, wFac};
    ExcitePoint<T>(CurrentLevels(data, cur), idx, val, flags, factors, absolute);
}

// Point p of a piezo device block.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void PiezoPoint(bool absolute, uint32_t p, int32_t pointsCount, int32_t sample,
                                             int32_t samplesCount, const int32_t* idx, const uint16_t* mode,
                                             const uint16_t* tables, const void* coeffs, const void* samples,
                                             const cudaDisplacements<T>& data, const int32_t* dim2idx, T amplitude)
{
    if (p >= uint32_t(pointsCount))
        return;
    // Points outside the grid carry -1; points on grid positions without a node are skipped too.
    const int32_t g = idx[p];
    if (g < 0)
        return;
    const int32_t e = dim2idx[g];
    if (e < 0)
        return;
    T* cur[3];
    ExcitePiezoDevicePoint<T>(CurrentLevels(data, cur), e, mode[p], tables + 12 * uint64_t(p),
                              static_cast<const T*>(coeffs) + 4 * uint64_t(p), static_cast<const T*>(samples),
                              samplesCount, sample, amplitude, absolute);
}

// Row r: the twelve values of entry indices[r] into output[12r ..].
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void GetModelRow(uint32_t r, uint32_t rows, const cudaDisplacements<T>& data,
                                              const cuda3DGeo<T>& geo, const int32_t* indices, T* output)
{
    if (r >= rows)
        return;
    const T* const arrays[12] = {geo.rho,    geo.mu,     geo.lambda, data.uCur,  data.vCur,  data.wCur,
                                 data.uPrev, data.vPrev, data.wPrev, data.uNext, data.vNext, data.wNext};
    GatherSetRecord<T>(arrays, indices[r], output + 12 * uint64_t(r));
}

// Row r: the flagged values of input[6r ..] into entry indices[r].
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE void SetModelRow(uint32_t r, uint32_t rows, const int32_t* indices, const T* input,
                                              const cudaDisplacements<T>& data, const cuda3DGeo<T>& geo, bool m0,
                                              bool m1, bool m2, bool absoluteX, bool absoluteY, bool absoluteZ)
{
    if (r >= rows)
        return;
    T* const arrays[6] = {geo.rho, geo.mu, geo.lambda, data.uCur, data.vCur, data.wCur};
    const bool present[6] = {m0, m1, m2, absoluteX, absoluteY, absoluteZ};
    ScatterSetRecord<T>(arrays, indices[r], input + 6 * uint64_t(r), present);
}

}  // namespace GPUSingleKernelBodies
