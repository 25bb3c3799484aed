#include "cudahost/DeviceCode.h"

#include <cstddef>

#include "IndexKernels.h"

namespace {

ZDEV_KERNEL(RecordThreadsKernel, ThreadRecord* records)
{
    const unsigned long long blockLinear =
        (ZDEV_BLOCK_IDX.z * (unsigned long long)ZDEV_GRID_DIM.y + ZDEV_BLOCK_IDX.y) * ZDEV_GRID_DIM.x
        + ZDEV_BLOCK_IDX.x;
    const unsigned threadsPerBlock = ZDEV_BLOCK_DIM.x * ZDEV_BLOCK_DIM.y * ZDEV_BLOCK_DIM.z;
    const unsigned threadLinear =
        (ZDEV_THREAD_IDX.z * ZDEV_BLOCK_DIM.y + ZDEV_THREAD_IDX.y) * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    ThreadRecord& record = records[blockLinear * threadsPerBlock + threadLinear];
    record.thread[0] = ZDEV_THREAD_IDX.x;
    record.thread[1] = ZDEV_THREAD_IDX.y;
    record.thread[2] = ZDEV_THREAD_IDX.z;
    record.block[0] = ZDEV_BLOCK_IDX.x;
    record.block[1] = ZDEV_BLOCK_IDX.y;
    record.block[2] = ZDEV_BLOCK_IDX.z;
    record.blockDim[0] = ZDEV_BLOCK_DIM.x;
    record.blockDim[1] = ZDEV_BLOCK_DIM.y;
    record.blockDim[2] = ZDEV_BLOCK_DIM.z;
    record.gridDim[0] = ZDEV_GRID_DIM.x;
    record.gridDim[1] = ZDEV_GRID_DIM.y;
    record.gridDim[2] = ZDEV_GRID_DIM.z;
    record.visits += 1;
}

ZDEV_KERNEL(AddToEachKernel, int* values, unsigned count, int addend)
{
    const unsigned i = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (i < count)
        values[i] += addend;
}

template <class Real>
ZDEV_KERNEL(ScaleKernel, Real* values, unsigned count, Real factor)
{
    const std::size_t i = std::size_t(ZDEV_BLOCK_IDX.x) * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (i < count)
        values[i] *= factor;
}

template <class Real>
zdev::Error LaunchScale(zdev::Dim3 grid, zdev::Dim3 block, Real* deviceValues, unsigned count, Real factor)
{
    ZDEV_LAUNCH(ScaleKernel<Real>, grid, block, deviceValues, count, factor);
    const zdev::Error error = zdev::GetLastError();
    zdev::DeviceSynchronize();
    return error;
}

}  // namespace

zdev::Error RecordThreads(zdev::Dim3 grid, zdev::Dim3 block, ThreadRecord* deviceRecords)
{
    ZDEV_LAUNCH(RecordThreadsKernel, grid, block, deviceRecords);
    const zdev::Error error = zdev::GetLastError();
    zdev::DeviceSynchronize();
    return error;
}

zdev::Error AddToEach(zdev::Dim3 grid, zdev::Dim3 block, int* deviceValues, unsigned count, int addend)
{
    ZDEV_LAUNCH(AddToEachKernel, grid, block, deviceValues, count, addend);
    const zdev::Error error = zdev::GetLastError();
    zdev::DeviceSynchronize();
    return error;
}

zdev::Error AddToEachWide(zdev::Dim3 grid, zdev::Dim3 block, int* deviceValues, long long count, double addend)
{
    ZDEV_LAUNCH(AddToEachKernel, grid, block, deviceValues, count, addend);
    const zdev::Error error = zdev::GetLastError();
    zdev::DeviceSynchronize();
    return error;
}

zdev::Error Scale(zdev::Dim3 grid, zdev::Dim3 block, float* deviceValues, unsigned count, float factor)
{
    return LaunchScale(grid, block, deviceValues, count, factor);
}

zdev::Error Scale(zdev::Dim3 grid, zdev::Dim3 block, double* deviceValues, unsigned count, double factor)
{
    return LaunchScale(grid, block, deviceValues, count, factor);
}
