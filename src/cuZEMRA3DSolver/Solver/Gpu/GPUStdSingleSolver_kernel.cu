// The kernels of the standard single-device solver, one template for float and double each, on
// the per-entry formulas the CPU solver uses too.
#include "cudahost/DeviceCode.h"

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUSingleKernelBodies.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver_kernel.h"

namespace {

unsigned Blocks(uint64_t count, unsigned block)
{
    return unsigned((count + block - 1) / block);
}

// Launches are synchronous: the device has finished when the routine returns.
void Wait()
{
    // A failed wait leaves its error for the caller's check, like a failed launch.
    zdev::DeviceSynchronize();
}

}  // namespace

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdSingleSolver_Iterate, T sqrTimeStep, T sqrCellSize,
                      cudaObjectSize dim, uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim,
                      cuda3DGeo<T> geo, cudaDisplacements<T> data, bool pseudoDumping)
{
    (void)pseudoDumping;
    // The grid folds its blocks into rows; all index arithmetic in 32 bits.
    const uint32_t i = (ZDEV_BLOCK_IDX.y * ZDEV_GRID_DIM.x + ZDEV_BLOCK_IDX.x) * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (i >= calculatedCells)
        return;
    const StdFields<T> f = {geo.rho,    geo.mu,    geo.lambda, data.uPrev, data.uCur, data.uNext,
                            data.vPrev, data.vCur, data.vNext, data.wPrev, data.wCur, data.wNext};
    StdDeviceUpdateEntry<T>(int32_t(i), idx2dim.x[i], idx2dim.y[i], idx2dim.z[i], dim2idx, dim.x, dim.y, sqrTimeStep,
                            sqrCellSize, f);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdSingleSolver_SaveSensors, cudaDisplacements<T> data,
                      const int32_t* indices, void* buffer, uint32_t offset, uint32_t singleSensor)
{
    GPUSingleKernelBodies::SaveSensor<T>(ZDEV_THREAD_IDX.x, data, indices, buffer, offset, singleSensor);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdSingleSolver_ImpulsePoint, T val, int32_t idx,
                      cudaDisplacements<T> data, bool iU, bool iV, bool iW, T uFac, T vFac, T wFac)
{
    GPUSingleKernelBodies::Impulse<T>(false, val, idx, data, iU, iV, iW, uFac, vFac, wFac);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdSingleSolver_ImpulsePointAbsolute, T val, int32_t idx,
                      cudaDisplacements<T> data, bool iU, bool iV, bool iW, T uFac, T vFac, T wFac)
{
    GPUSingleKernelBodies::Impulse<T>(true, val, idx, data, iU, iV, iW, uFac, vFac, wFac);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdSingleSolver_Piezo, int32_t points_count, int32_t sample,
                      int32_t samples_count, const int32_t* idx, const uint16_t* mode, const uint16_t* tables,
                      const void* coeffs, const void* samples, cudaDisplacements<T> data, const int32_t* dim2idx,
                      T amplitude)
{
    GPUSingleKernelBodies::PiezoPoint<T>(false, ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x, points_count,
                                         sample, samples_count, idx, mode, tables, coeffs, samples, data, dim2idx,
                                         amplitude);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdSingleSolver_PiezoAbsolute, int32_t points_count,
                      int32_t sample, int32_t samples_count, const int32_t* idx, const uint16_t* mode,
                      const uint16_t* tables, const void* coeffs, const void* samples, cudaDisplacements<T> data,
                      const int32_t* dim2idx, T amplitude)
{
    GPUSingleKernelBodies::PiezoPoint<T>(true, ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x, points_count,
                                         sample, samples_count, idx, mode, tables, coeffs, samples, data, dim2idx,
                                         amplitude);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdSingleSolver_GetModelData, uint32_t rows,
                      cudaDisplacements<T> data, cuda3DGeo<T> geo, const int32_t* indices, T* output)
{
    GPUSingleKernelBodies::GetModelRow<T>(ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x, rows, data, geo,
                                          indices, output);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdSingleSolver_SetModelData, uint32_t rows,
                      const int32_t* indices, const T* input, cudaDisplacements<T> data, cuda3DGeo<T> geo, bool m0,
                      bool m1, bool m2, bool absoluteX, bool absoluteY, bool absoluteZ)
{
    GPUSingleKernelBodies::SetModelRow<T>(ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x, rows, indices, input,
                                          data, geo, m0, m1, m2, absoluteX, absoluteY, absoluteZ);
}

namespace GPUStdKernels {

template <typename T>
void Iterate(zdev::Dim3 grid, unsigned block, T sqrTimeStep, T sqrCellSize, cudaObjectSize dim,
             uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim, cuda3DGeo<T> geo,
             cudaDisplacements<T> data)
{
    ZDEV_LAUNCH(CUDA_kernel_GPUStdSingleSolver_Iterate<T>, grid, block, sqrTimeStep, sqrCellSize, dim, calculatedCells,
                dim2idx, idx2dim, geo, data, false);
    Wait();
}

template <typename T>
void SaveSensors(unsigned sensors, cudaDisplacements<T> data, const int32_t* indices, void* buffer, uint32_t offset,
                 uint32_t singleSensor)
{
    ZDEV_LAUNCH(CUDA_kernel_GPUStdSingleSolver_SaveSensors<T>, 1u, sensors, data, indices, buffer, offset,
                singleSensor);
    Wait();
}

template <typename T>
void ImpulsePoint(bool absolute, T val, int32_t idx, cudaDisplacements<T> data, bool iU, bool iV, bool iW, T uFac,
                  T vFac, T wFac)
{
    if (absolute)
        ZDEV_LAUNCH(CUDA_kernel_GPUStdSingleSolver_ImpulsePointAbsolute<T>, 1u, 1u, val, idx, data, iU, iV, iW, uFac,
                    vFac, wFac);
    else
        ZDEV_LAUNCH(CUDA_kernel_GPUStdSingleSolver_ImpulsePoint<T>, 1u, 1u, val, idx, data, iU, iV, iW, uFac, vFac,
                    wFac);
    Wait();
}

template <typename T>
void Piezo(bool absolute, unsigned block, int32_t pointsCount, int32_t sample, int32_t samplesCount, const int32_t* idx,
           const uint16_t* mode, const uint16_t* tables, const void* coeffs, const void* samples,
           cudaDisplacements<T> data, const int32_t* dim2idx, T amplitude)
{
    const unsigned grid = Blocks(uint64_t(pointsCount), block);
    if (absolute)
        ZDEV_LAUNCH(CUDA_kernel_GPUStdSingleSolver_PiezoAbsolute<T>, grid, block, pointsCount, sample, samplesCount,
                    idx, mode, tables, coeffs, samples, data, dim2idx, amplitude);
    else
        ZDEV_LAUNCH(CUDA_kernel_GPUStdSingleSolver_Piezo<T>, grid, block, pointsCount, sample, samplesCount, idx, mode,
                    tables, coeffs, samples, data, dim2idx, amplitude);
    Wait();
}

template <typename T>
void GetModelData(unsigned block, uint32_t rows, cudaDisplacements<T> data, cuda3DGeo<T> geo, const int32_t* indices,
                  T* output)
{
    ZDEV_LAUNCH(CUDA_kernel_GPUStdSingleSolver_GetModelData<T>, Blocks(rows, block), block, rows, data, geo, indices,
                output);
    Wait();
}

template <typename T>
void SetModelData(unsigned block, uint32_t rows, const int32_t* indices, const T* input, cudaDisplacements<T> data,
                  cuda3DGeo<T> geo, bool m0, bool m1, bool m2, bool absoluteX, bool absoluteY, bool absoluteZ)
{
    ZDEV_LAUNCH(CUDA_kernel_GPUStdSingleSolver_SetModelData<T>, Blocks(rows, block), block, rows, indices, input, data,
                geo, m0, m1, m2, absoluteX, absoluteY, absoluteZ);
    Wait();
}

template <typename T>
const GPUSingleKernels<T>& Launchers()
{
    static const GPUSingleKernels<T> set = {&SaveSensors<T>, &ImpulsePoint<T>, &Piezo<T>, &GetModelData<T>,
                                            &SetModelData<T>};
    return set;
}

#define ZEMRA_GPU_STD_KERNELS(T)                                                                                       \
  template void Iterate<T>(zdev::Dim3, unsigned, T, T, cudaObjectSize, uint32_t, const int32_t*, cudaIdx2Dim,          \
                           cuda3DGeo<T>, cudaDisplacements<T>);                                                        \
  template void SaveSensors<T>(unsigned, cudaDisplacements<T>, const int32_t*, void*, uint32_t, uint32_t);             \
  template void ImpulsePoint<T>(bool, T, int32_t, cudaDisplacements<T>, bool, bool, bool, T, T, T);                    \
  template void Piezo<T>(bool, unsigned, int32_t, int32_t, int32_t, const int32_t*, const uint16_t*, const uint16_t*,  \
                         const void*, const void*, cudaDisplacements<T>, const int32_t*, T);                           \
  template void GetModelData<T>(unsigned, uint32_t, cudaDisplacements<T>, cuda3DGeo<T>, const int32_t*, T*);           \
  template void SetModelData<T>(unsigned, uint32_t, const int32_t*, const T*, cudaDisplacements<T>, cuda3DGeo<T>,      \
                                bool, bool, bool, bool, bool, bool);                                                   \
  template const GPUSingleKernels<T>& Launchers<T>();

ZEMRA_GPU_STD_KERNELS(float)
ZEMRA_GPU_STD_KERNELS(double)

}  // namespace GPUStdKernels
