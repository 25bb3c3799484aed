#include "cudahost/DeviceCode.h"

#include "BusyKernel.h"

namespace {

ZDEV_KERNEL(BusyKernel, float* values, unsigned count, unsigned rounds)
{
    const unsigned i = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (i >= count)
        return;
    float x = values[i];
    for (unsigned r = 0; r < rounds; ++r)
        x = x * 0.999f + 0.001f * (1.0f - x * x);
    values[i] = x;
}

}  // namespace

zdev::Error LaunchBusy(float* values, unsigned count, unsigned rounds)
{
    const unsigned block = 256;
    ZDEV_LAUNCH(BusyKernel, (count + block - 1) / block, block, values, count, rounds);
    return zdev::GetLastError();
}
