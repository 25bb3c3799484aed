// The kernels of the multi-device solver, on the per-entry formulas of the single-device ones.
#include "cudahost/DeviceCode.h"

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"
#include "cuZEMRA3DSolver/Solver/Multi/GPUStdMultiSolver_kernel.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver_kernel.h"

namespace {

unsigned Blocks(uint64_t count, unsigned block)
{
    return unsigned((count + block - 1) / block);
}

}  // namespace

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdMultiSolver_Iterate, T sqrTimeStep, T sqrCellSize,
                      cudaObjectSize dim, uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim,
                      cuda3DGeo<T> geo, cudaDisplacements<T> data)
{
    const uint32_t i = (ZDEV_BLOCK_IDX.y * ZDEV_GRID_DIM.x + ZDEV_BLOCK_IDX.x) * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (i >= calculatedCells)
        return;
    const StdFields<T> f = {geo.rho,    geo.mu,    geo.lambda, data.uPrev, data.uCur, data.uNext,
                            data.vPrev, data.vCur, data.vNext, data.wPrev, data.wCur, data.wNext};
    StdDeviceUpdateEntry<T>(int32_t(i), idx2dim.x[i], idx2dim.y[i], idx2dim.z[i], dim2idx, dim.x, dim.y, sqrTimeStep,
                            sqrCellSize, f);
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

namespace GPUStdMultiKernels {

template <typename T>
void Iterate(zdev::Dim3 grid, unsigned block, T sqrTimeStep, T sqrCellSize, cudaObjectSize dim,
             uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim, cuda3DGeo<T> geo,
             cudaDisplacements<T> data)
{
    ZDEV_LAUNCH(CUDA_kernel_GPUStdMultiSolver_Iterate<T>, grid, block, sqrTimeStep, sqrCellSize, dim, calculatedCells,
                dim2idx, idx2dim, geo, data);
}

template <typename T>
void GetOverlay(unsigned block, uint32_t count, const int32_t* list, T* transfer, cudaDisplacements<T> data)
{
    ZDEV_LAUNCH(CUDA_kernel_GPUStdMultiSolver_GetOverlay<T>, Blocks(count, block), block, count, list, transfer, data);
}

template <typename T>
void SetOverlay(unsigned block, uint32_t count, const int32_t* list, const T* transfer, cudaDisplacements<T> data)
{
    ZDEV_LAUNCH(CUDA_kernel_GPUStdMultiSolver_SetOverlay<T>, Blocks(count, block), block, count, list, transfer, data);
}

template <typename T>
void Piezo(bool absolute, unsigned block, int32_t pointsCount, int32_t sample, int32_t samplesCount, const int32_t* idx,
           const uint16_t* mode, const uint16_t* tables, const void* coeffs, const void* samples,
           cudaDisplacements<T> data, T amplitude)
{
    const unsigned grid = Blocks(uint64_t(pointsCount), block);
    if (absolute)
        ZDEV_LAUNCH(CUDA_kernel_GPUStdMultiSolver_PiezoAbsolute<T>, grid, block, pointsCount, sample, samplesCount, idx,
                    mode, tables, coeffs, samples, data, amplitude);
    else
        ZDEV_LAUNCH(CUDA_kernel_GPUStdMultiSolver_Piezo<T>, grid, block, pointsCount, sample, samplesCount, idx, mode,
                    tables, coeffs, samples, data, amplitude);
}

#define ZEMRA_GPU_MULTI_KERNELS(T)                                                                                     \
  template void Iterate<T>(zdev::Dim3, unsigned, T, T, cudaObjectSize, uint32_t, const int32_t*, cudaIdx2Dim,          \
                           cuda3DGeo<T>, cudaDisplacements<T>);                                                        \
  template void GetOverlay<T>(unsigned, uint32_t, const int32_t*, T*, cudaDisplacements<T>);                           \
  template void SetOverlay<T>(unsigned, uint32_t, const int32_t*, const T*, cudaDisplacements<T>);                     \
  template void Piezo<T>(bool, unsigned, int32_t, int32_t, int32_t, const int32_t*, const uint16_t*, const uint16_t*,  \
                         const void*, const void*, cudaDisplacements<T>, T);

ZEMRA_GPU_MULTI_KERNELS(float)
ZEMRA_GPU_MULTI_KERNELS(double)

}  // namespace GPUStdMultiKernels
