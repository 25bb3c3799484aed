// The kernels of the multi-device solver, on the per-entry formulas of the single-device ones.
#include "cudahost/DeviceCode.h"

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"
#include "cuZEMRA3DSolver/Solver/Multi/GPUStdMultiSolver_kernel.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUSingleKernelBodies.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver_kernel.h"

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdMultiSolver_Iterate, T sqrTimeStep, T sqrCellSize,
                      cudaObjectSize dim, uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim,
                      cuda3DGeo<T> geo, cudaDisplacements<T> data)
{
    const uint32_t i = (ZDEV_BLOCK_IDX.y * ZDEV_GRID_DIM.x + ZDEV_BLOCK_IDX.x) * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    GPUSingleKernelBodies::StdUpdate<T>(i, sqrTimeStep, sqrCellSize, dim, calculatedCells, dim2idx, idx2dim, geo, data);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdMultiSolver_GetOverlay, uint32_t count, const int32_t* list,
                      T* transfer, cudaDisplacements<T> data)
{
    const uint32_t e = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (e >= count)
        return;
    const int32_t at = list[e];
    transfer[3 * uint64_t(e)] = data.uNext[at];
    transfer[3 * uint64_t(e) + 1] = data.vNext[at];
    transfer[3 * uint64_t(e) + 2] = data.wNext[at];
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdMultiSolver_SetOverlay, uint32_t count, const int32_t* list,
                      const T* transfer, cudaDisplacements<T> data)
{
    const uint32_t e = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (e >= count)
        return;
    const int32_t at = list[e];
    if (at < 0)
        return;
    data.uNext[at] = transfer[3 * uint64_t(e)];
    data.vNext[at] = transfer[3 * uint64_t(e) + 1];
    data.wNext[at] = transfer[3 * uint64_t(e) + 2];
}

template <typename T>
ZDEV_DEVICE ZDEV_INLINE void MultiPiezoPoint(bool absolute, uint32_t p, int32_t sample, int32_t samplesCount,
                                             const int32_t* idx, const uint16_t* mode, const uint16_t* tables,
                                             const void* coeffs, const void* samples, const cudaDisplacements<T>& data,
                                             T amplitude)
{
    const int32_t e = idx[p];
    if (e < 0)
        return;
    T* cur[3] = {data.uCur, data.vCur, data.wCur};
    ExcitePiezoDevicePoint<T>(cur, e, mode[p], tables + 12 * uint64_t(p),
                              static_cast<const T*>(coeffs) + 4 * uint64_t(p), static_cast<const T*>(samples),
                              samplesCount, sample, amplitude, absolute);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdMultiSolver_Piezo, int32_t points_count, int32_t sample,
                      int32_t samples_count, const int32_t* idx, const uint16_t* mode, const uint16_t* tables,
                      const void* coeffs, const void* samples, cudaDisplacements<T> data, T amplitude)
{
    const uint32_t p = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (p >= uint32_t(points_count))
        return;
    MultiPiezoPoint<T>(false, p, sample, samples_count, idx, mode, tables, coeffs, samples, data, amplitude);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdMultiSolver_PiezoAbsolute, int32_t points_count,
                      int32_t sample, int32_t samples_count, const int32_t* idx, const uint16_t* mode,
                      const uint16_t* tables, const void* coeffs, const void* samples, cudaDisplacements<T> data,
                      T amplitude)
{
    const uint32_t p = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (p >= uint32_t(points_count))
        return;
    MultiPiezoPoint<T>(true, p, sample, samples_count, idx, mode, tables, coeffs, samples, data, amplitude);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdMultiSolver_LookAtField, uint32_t calculated,
                      cudaDisplacements<T> data, FieldShare* shares)
{
    GPUSingleKernelBodies::LookAtField<T>(ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x,
                                          ZDEV_GRID_DIM.x * ZDEV_BLOCK_DIM.x, calculated, data, shares);
}

template <typename T>
const GPUStdMultiKernels::Set<T>& GPUStdMultiKernels::Launchers()
{
    static const Set<T> set = {zdev::Launcher<CUDA_kernel_GPUStdMultiSolver_Iterate<T>>,
                               zdev::Launcher<CUDA_kernel_GPUStdMultiSolver_GetOverlay<T>>,
                               zdev::Launcher<CUDA_kernel_GPUStdMultiSolver_SetOverlay<T>>,
                               zdev::Launcher<CUDA_kernel_GPUStdMultiSolver_Piezo<T>>,
                               zdev::Launcher<CUDA_kernel_GPUStdMultiSolver_PiezoAbsolute<T>>,
                               zdev::Launcher<CUDA_kernel_GPUStdMultiSolver_LookAtField<T>>};
    return set;
}

template const GPUStdMultiKernels::Set<float>& GPUStdMultiKernels::Launchers<float>();
template const GPUStdMultiKernels::Set<double>& GPUStdMultiKernels::Launchers<double>();
