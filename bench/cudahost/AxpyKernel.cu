#include "cudahost/DeviceCode.h"

#include "AxpyKernel.h"

namespace {

ZDEV_GLOBAL void AxpyKernel(float a, const float* x, float* y, unsigned n)
{
    const unsigned i = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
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
