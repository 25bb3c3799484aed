#include "cudahost/DeviceCode.h"

#include <atomic>
#include <chrono>

#include "QueueKernels.h"

namespace {

unsigned Blocks(unsigned count)
{
    return (count + queueBlock - 1) / queueBlock;
}

ZDEV_KERNEL(AffineKernel, int* values, unsigned count, int factor, int addend)
{
    const unsigned i = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (i < count)
        values[i] = values[i] * factor + addend;
}

ZDEV_KERNEL(CopyKernel, const int* from, int* to, unsigned count)
{
    const unsigned i = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (i < count)
        to[i] = from[i];
}

ZDEV_KERNEL(ArriveKernel, int* counter, int expected, unsigned arriving, int* outcome, double patienceSeconds)
{
    const unsigned block = ZDEV_BLOCK_IDX.x;
    if (ZDEV_THREAD_IDX.x != 0 || block >= arriving)
        return;
    std::atomic_ref<int> arrived(*counter);
    arrived.fetch_add(1);
    // Bounded, so that work run one after the other fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(patienceSeconds);
    while (arrived.load() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    outcome[block] = arrived.load() >= expected ? 1 : 0;
}

ZDEV_KERNEL(RecordWorkersKernel, std::thread::id* ids)
{
    if (ZDEV_THREAD_IDX.x == 0)
        ids[ZDEV_BLOCK_IDX.x] = std::this_thread::get_id();
}

}  // namespace

zdev::Error LaunchAffine(int* deviceValues, unsigned count, int factor, int addend)
{
    ZDEV_LAUNCH(AffineKernel, Blocks(count), queueBlock, deviceValues, count, factor, addend);
    return zdev::GetLastError();
}

zdev::Error LaunchCopy(const int* deviceFrom, int* deviceTo, unsigned count)
{
    ZDEV_LAUNCH(CopyKernel, Blocks(count), queueBlock, deviceFrom, deviceTo, count);
    return zdev::GetLastError();
}

zdev::Error LaunchArrive(int* counter, int expected, unsigned arriving, unsigned blocks, int* outcome,
                         double patienceSeconds)
{
    ZDEV_LAUNCH(ArriveKernel, blocks, queueBlock, counter, expected, arriving, outcome, patienceSeconds);
    return zdev::GetLastError();
}

zdev::Error LaunchRecordWorkers(std::thread::id* ids, unsigned blocks)
{
    ZDEV_LAUNCH(RecordWorkersKernel, blocks, queueBlock, ids);
    return zdev::GetLastError();
}
