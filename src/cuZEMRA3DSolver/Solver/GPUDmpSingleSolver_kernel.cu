// The kernels of the damping solver that differ from the standard solver's: the damped update and
// the sampling of damping sums, one template for float and double each, on the per-entry formulas.
#include "cudahost/DeviceCode.h"

#include "cuZEMRA3DSolver/Solver/EntryFormulas.h"
#include "cuZEMRA3DSolver/Solver/GPUDmpSingleSolver_kernel.h"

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
    const DmpFields<T> f = {{geo.rho, geo.mu, geo.lambda, data.uPrev, data.uCur, data.uNext, data.vPrev, data.vCur,
                             data.vNext, data.wPrev, data.wCur, data.wNext},
                            damping.eta,
                            {SumComponent(damping.sums1, damping.stride, 0),
                             SumComponent(damping.sums1, damping.stride, 1),
                             SumComponent(damping.sums1, damping.stride, 2)},
                            {SumComponent(damping.sums2, damping.stride, 0),
                             SumComponent(damping.sums2, damping.stride, 1),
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

namespace GPUDmpKernels {

template <typename T>
void Iterate(T dt, T dx, cudaObjectSize dim, uint32_t calculatedCells, const int32_t* dim2idx, cudaIdx2Dim idx2dim,
             cuda3DGeo<T> geo, cudaDamping<T> damping, cudaDisplacements<T> data)
{
    const unsigned blocks = unsigned((uint64_t(calculatedCells) + Block - 1) / Block);
    ZDEV_LAUNCH(CUDA_kernel_GPUDmpSingleSolver_Iterate<T>, blocks, Block, dt, dx, dim, calculatedCells, dim2idx,
                idx2dim, geo, damping, data, false);
    // A failed wait leaves its error for the caller's check, like a failed launch.
    zdev::DeviceSynchronize();
}

template <typename T>
void SaveDampingSums(unsigned sensors, cudaDamping<T> damping, const int32_t* indices, void* buffer, uint32_t offset,
                     uint32_t singleSensor)
{
    ZDEV_LAUNCH(CUDA_kernel_GPUDmpSingleSolver_SaveDampingSums<T>, 1u, sensors, damping, indices, buffer, offset,
                singleSensor);
    zdev::DeviceSynchronize();
}

#define ZEMRA_GPU_DMP_KERNELS(T)                                                                                      \
    template void Iterate<T>(T, T, cudaObjectSize, uint32_t, const int32_t*, cudaIdx2Dim, cuda3DGeo<T>,               \
                             cudaDamping<T>, cudaDisplacements<T>);                                                   \
    template void SaveDampingSums<T>(unsigned, cudaDamping<T>, const int32_t*, void*, uint32_t, uint32_t);

ZEMRA_GPU_DMP_KERNELS(float)
ZEMRA_GPU_DMP_KERNELS(double)

}  // namespace GPUDmpKernels
