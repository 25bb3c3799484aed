#include "cudahost/DeviceCode.h"

#include <cstddef>

#include "AxpyKernel.h"

namespace {

// A 64-bit index, as kernels over large grids need anyway; it also spares the host compiler a
// zero extension per element.
ZDEV_KERNEL(AxpyKernel, float a, const float* x, float* y, std::size_t n)
{
    const std::size_t i = std::size_t(ZDEV_BLOCK_IDX.x) * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (i < n)
        y[i] = a * x[i] + y[i];
}

}  // namespace

zdev::Error LaunchAxpy(float a, const float* x, float* y, unsigned n)
{
    const unsigned block = 256;
    ZDEV_LAUNCH(AxpyKernel, (n + block - 1) / block, block, a, x, y, n);
    const zdev::Error error = zdev::GetLastError();
    zdev::DeviceSynchronize();
    return error;
}
