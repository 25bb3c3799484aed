// The kernels of the standard single-device solver, one template for float and double each, on
// the per-entry formulas the CPU solver uses too.
#include "cudahost/DeviceCode.h"

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUSingleKernelBodies.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver_kernel.h"

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdSingleSolver_Iterate, T sqrTimeStep, T sqrCellSize,
                      cudaObjectSize dim, uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim,
                      cuda3DGeo<T> geo, cudaDisplacements<T> data, bool pseudoDumping)
{
    (void)pseudoDumping;
    // The grid folds its blocks into rows; all index arithmetic in 32 bits.
    const uint32_t i = (ZDEV_BLOCK_IDX.y * ZDEV_GRID_DIM.x + ZDEV_BLOCK_IDX.x) * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    GPUSingleKernelBodies::StdUpdate<T>(i, sqrTimeStep, sqrCellSize, dim, calculatedCells, dim2idx, idx2dim, geo, data);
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

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUStdSingleSolver_LookAtField, uint32_t calculated,
                      cudaDisplacements<T> data, FieldShare* shares)
{
    GPUSingleKernelBodies::LookAtField<T>(ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x,
                                          ZDEV_GRID_DIM.x * ZDEV_BLOCK_DIM.x, calculated, data, shares);
}

template <typename T>
const GPUStdKernels::Set<T>& GPUStdKernels::Launchers()
{
    static const Set<T> set = {zdev::WaitingLauncher<CUDA_kernel_GPUStdSingleSolver_Iterate<T>>,
                               {zdev::WaitingLauncher<CUDA_kernel_GPUStdSingleSolver_SaveSensors<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUStdSingleSolver_ImpulsePoint<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUStdSingleSolver_ImpulsePointAbsolute<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUStdSingleSolver_Piezo<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUStdSingleSolver_PiezoAbsolute<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUStdSingleSolver_GetModelData<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUStdSingleSolver_SetModelData<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUStdSingleSolver_LookAtField<T>>}};
    return set;
}

template const GPUStdKernels::Set<float>& GPUStdKernels::Launchers<float>();
template const GPUStdKernels::Set<double>& GPUStdKernels::Launchers<double>();
