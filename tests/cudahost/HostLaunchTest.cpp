#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "IndexKernels.h"
#include "cudahost/HostRuntime.h"

using zdev::Dim3;
using zdev::Error;
using zdev::HostRuntime;

namespace {

class HostLaunch : public ::testing::Test {
protected:
    void TearDown() override { HostRuntime::ReloadConfiguration(); }
};

// Runs RecordThreads and checks every record against the position it was written to.
void ExpectEveryThreadOnce(Dim3 grid, Dim3 block)
{
    SCOPED_TRACE(testing::Message() << "grid " << grid.x << "x" << grid.y << "x" << grid.z << ", block "
                                    << block.x << "x" << block.y << "x" << block.z);
    const std::size_t blocks = std::size_t(grid.x) * grid.y * grid.z;
    const std::size_t perBlock = std::size_t(block.x) * block.y * block.z;
    const std::size_t total = blocks * perBlock;
    ThreadRecord* device = nullptr;
    ASSERT_EQ(zdev::Malloc(reinterpret_cast<void**>(&device), total * sizeof(ThreadRecord)), Error::Success);
    ASSERT_EQ(zdev::Memset(device, 0, total * sizeof(ThreadRecord)), Error::Success);
    ASSERT_EQ(RecordThreads(grid, block, device), Error::Success);
    std::vector<ThreadRecord> records(total);
    ASSERT_EQ(zdev::Memcpy(records.data(), device, total * sizeof(ThreadRecord), zdev::CopyKind::DeviceToHost),
              Error::Success);
    ASSERT_EQ(zdev::Free(device), Error::Success);

    std::size_t wrong = 0;
    for (std::size_t g = 0; g < total && wrong < 5; ++g) {
        const std::size_t b = g / perBlock, t = g % perBlock;
        const unsigned expected[13] = {
            unsigned(t % block.x), unsigned(t / block.x % block.y), unsigned(t / (std::size_t(block.x) * block.y)),
            unsigned(b % grid.x), unsigned(b / grid.x % grid.y), unsigned(b / (std::size_t(grid.x) * grid.y)),
            block.x, block.y, block.z, grid.x, grid.y, grid.z, 1u};
        if (std::memcmp(expected, &records[g], sizeof expected) != 0) {
            ADD_FAILURE() << "thread " << g << " (block " << b << ", thread " << t << ") ran "
                          << records[g].visits << " times or saw wrong indices";
            ++wrong;
        }
    }
}

TEST_F(HostLaunch, EveryThreadOfAOneDimensionalLaunchRunsOnceWithItsIndices)
{
    const unsigned sizes[] = {1, 31, 32, 33, 1000, 1001};
    for (unsigned grid : sizes)
        for (unsigned block : sizes)
            ExpectEveryThreadOnce(Dim3(grid), Dim3(block));
}

}  // namespace
