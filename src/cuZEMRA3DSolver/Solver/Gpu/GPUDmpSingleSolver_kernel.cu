// The kernels of the damping solver, one template for float and double each: the damped update and
// the sampling of damping sums, and the twins of the standard solver's sensor, excitation and set
// kernels (the same bodies under this solver's names).
#include "cudahost/DeviceCode.h"

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUDmpSingleSolver_kernel.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUSingleKernelBodies.h"

namespace {

// Component d of a buffer of damping sums.
template <typename T>
ZDEV_HOST_DEVICE ZDEV_INLINE T* SumComponent(T* buffer, uint64_t stride, int d)
{
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(buffer) + uint64_t(d) * stride);
}

}  // namespace

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUDmpSingleSolver_Iterate, T dt, T dx, cudaObjectSize dim,
                      uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim, cuda3DGeo<T> geo,
                      cudaDamping<T> damping, cudaDisplacements<T> data, bool pseudoDumping)
{
    (void)pseudoDumping;
    const uint32_t i = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (i >= calculatedCells)
        return;
    const DmpFields<T> f = {
        {geo.rho, geo.mu, geo.lambda, data.uPrev, data.uCur, data.uNext, data.vPrev, data.vCur, data.vNext, data.wPrev,
         data.wCur, data.wNext},
        damping.eta,
        {SumComponent(damping.sums1, damping.stride, 0), SumComponent(damping.sums1, damping.stride, 1),
         SumComponent(damping.sums1, damping.stride, 2)},
        {SumComponent(damping.sums2, damping.stride, 0), SumComponent(damping.sums2, damping.stride, 1),
         SumComponent(damping.sums2, damping.stride, 2)}};
    DmpDeviceUpdateEntry<T>(int32_t(i), idx2dim.x[i], idx2dim.y[i], idx2dim.z[i], dim2idx, dim.x, dim.y, dt, dx, f);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUDmpSingleSolver_SaveDampingSums, cudaDamping<T> damping,
                      const int32_t* indices, void* buffer, uint32_t offset, uint32_t singleSensor)
{
    const uint32_t t = ZDEV_THREAD_IDX.x;
    T* record = reinterpret_cast<T*>(static_cast<uint8_t*>(buffer) + offset + uint64_t(t) * singleSensor);
    const T* const sums[3] = {SumComponent(damping.sums1, damping.stride, 0),
                              SumComponent(damping.sums1, damping.stride, 1),
                              SumComponent(damping.sums1, damping.stride, 2)};
    DampingSumRecord<T>(sums, indices[t], record);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUDmpSingleSolver_SaveSensors, cudaDisplacements<T> data,
                      const int32_t* indices, void* buffer, uint32_t offset, uint32_t singleSensor)
{
    GPUSingleKernelBodies::SaveSensor<T>(ZDEV_THREAD_IDX.x, data, indices, buffer, offset, singleSensor);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUDmpSingleSolver_ImpulsePoint, T val, int32_t idx,
                      cudaDisplacements<T> data, bool iU, bool iV, bool iW, T uFac, T vFac, T wFac)
{
    GPUSingleKernelBodies::Impulse<T>(false, val, idx, data, iU, iV, iW, uFac, vFac, wFac);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUDmpSingleSolver_ImpulsePointAbsolute, T val, int32_t idx,
                      cudaDisplacements<T> data, bool iU, bool iV, bool iW, T uFac, T vFac, T wFac)
{
    GPUSingleKernelBodies::Impulse<T>(true, val, idx, data, iU, iV, iW, uFac, vFac, wFac);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUDmpSingleSolver_Piezo, int32_t points_count, int32_t sample,
                      int32_t samples_count, const int32_t* idx, const uint16_t* mode, const uint16_t* tables,
                      const void* coeffs, const void* samples, cudaDisplacements<T> data, const int32_t* dim2idx,
                      T amplitude)
{
    GPUSingleKernelBodies::PiezoPoint<T>(false, ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x, points_count,
                                         sample, samples_count, idx, mode, tables, coeffs, samples, data, dim2idx,
                                         amplitude);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUDmpSingleSolver_PiezoAbsolute, int32_t points_count,
                      int32_t sample, int32_t samples_count, const int32_t* idx, const uint16_t* mode,
                      const uint16_t* tables, const void* coeffs, const void* samples, cudaDisplacements<T> data,
                      const int32_t* dim2idx, T amplitude)
{
    GPUSingleKernelBodies::PiezoPoint<T>(true, ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x, points_count,
                                         sample, samples_count, idx, mode, tables, coeffs, samples, data, dim2idx,
                                         amplitude);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUDmpSingleSolver_GetModelData, uint32_t rows,
                      cudaDisplacements<T> data, cuda3DGeo<T> geo, const int32_t* indices, T* output)
{
    GPUSingleKernelBodies::GetModelRow<T>(ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x, rows, data, geo,
                                          indices, output);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUDmpSingleSolver_SetModelData, uint32_t rows,
                      const int32_t* indices, const T* input, cudaDisplacements<T> data, cuda3DGeo<T> geo, bool m0,
                      bool m1, bool m2, bool absoluteX, bool absoluteY, bool absoluteZ)
{
    GPUSingleKernelBodies::SetModelRow<T>(ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x, rows, indices, input,
                                          data, geo, m0, m1, m2, absoluteX, absoluteY, absoluteZ);
}

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_GPUDmpSingleSolver_LookAtField, uint32_t calculated,
                      cudaDisplacements<T> data, FieldShare* shares)
{
    GPUSingleKernelBodies::LookAtField<T>(ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x,
                                          ZDEV_GRID_DIM.x * ZDEV_BLOCK_DIM.x, calculated, data, shares);
}

template <typename T>
const GPUDmpKernels::Set<T>& GPUDmpKernels::Launchers()
{
    static const Set<T> set = {zdev::WaitingLauncher<CUDA_kernel_GPUDmpSingleSolver_Iterate<T>>,
                               zdev::WaitingLauncher<CUDA_kernel_GPUDmpSingleSolver_SaveDampingSums<T>>,
                               {zdev::WaitingLauncher<CUDA_kernel_GPUDmpSingleSolver_SaveSensors<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUDmpSingleSolver_ImpulsePoint<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUDmpSingleSolver_ImpulsePointAbsolute<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUDmpSingleSolver_Piezo<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUDmpSingleSolver_PiezoAbsolute<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUDmpSingleSolver_GetModelData<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUDmpSingleSolver_SetModelData<T>>,
                                zdev::WaitingLauncher<CUDA_kernel_GPUDmpSingleSolver_LookAtField<T>>}};
    return set;
}

template const GPUDmpKernels::Set<float>& GPUDmpKernels::Launchers<float>();
template const GPUDmpKernels::Set<double>& GPUDmpKernels::Launchers<double>();
