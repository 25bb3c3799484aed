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
    SCOPED_TRACE(testing::Message() << "grid " << grid.x << "x" << grid.y << "x" << grid.z << ", block " << block.x
                                    << "x" << block.y << "x" << block.z);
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
        const unsigned expected[13] = {unsigned(t % block.x),
                                       unsigned(t / block.x % block.y),
                                       unsigned(t / (std::size_t(block.x) * block.y)),
                                       unsigned(b % grid.x),
                                       unsigned(b / grid.x % grid.y),
                                       unsigned(b / (std::size_t(grid.x) * grid.y)),
                                       block.x,
                                       block.y,
                                       block.z,
                                       grid.x,
                                       grid.y,
                                       grid.z,
                                       1u};
        if (std::memcmp(expected, &records[g], sizeof expected) != 0) {
            ADD_FAILURE() << "thread " << g << " (block " << b << ", thread " << t << ") ran " << records[g].visits
                          << " times or saw wrong indices";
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

TEST_F(HostLaunch, EveryThreadOfATwoDimensionalLaunchRunsOnceWithItsIndices)
{
    const Dim3 grids[] = {{1, 1}, {31, 33}, {1001, 1}, {1, 1000}, {32, 32}};
    const Dim3 blocks[] = {{1, 1}, {33, 31}, {32, 32}, {1, 1001}, {1000, 1}};
    for (Dim3 grid : grids)
        for (Dim3 block : blocks)
            ExpectEveryThreadOnce(grid, block);
}

TEST_F(HostLaunch, ThreeDimensionalShapesDecomposeLikeTheRealOnes)
{
    ExpectEveryThreadOnce(Dim3(3, 2, 5), Dim3(4, 3, 2));
    ExpectEveryThreadOnce(Dim3(33, 1, 31), Dim3(2, 1, 64));
}

// A launch the device refuses runs no thread and leaves a launch error for GetLastError.
void ExpectRefused(Dim3 grid, Dim3 block, Error expected)
{
    SCOPED_TRACE(testing::Message() << "grid " << grid.x << "x" << grid.y << "x" << grid.z << ", block " << block.x
                                    << "x" << block.y << "x" << block.z);
    int* values = nullptr;
    ASSERT_EQ(zdev::Malloc(reinterpret_cast<void**>(&values), 4), Error::Success);
    ASSERT_EQ(zdev::Memset(values, 0, 4), Error::Success);
    EXPECT_EQ(AddToEach(grid, block, values, 1, 1), expected);
    EXPECT_EQ(zdev::GetLastError(), Error::Success) << "reading the error clears it";
    int value = -1;
    ASSERT_EQ(zdev::Memcpy(&value, values, 4, zdev::CopyKind::DeviceToHost), Error::Success);
    EXPECT_EQ(value, 0) << "no thread may run";
    ASSERT_EQ(zdev::Free(values), Error::Success);
}

TEST_F(HostLaunch, ShapesBeyondTheDevicesLimitsFailAsLaunchErrors)
{
    // Device 0: 1024 threads per block, capability 7.5; device 1: 512 threads, 1.3; device 2: 2.0.
    HostRuntime::Declare("big:7.5:4:1500000:64:65536:1024;old:1.3:30:1296000:64:16384:512;"
                         "fermi:2.0:16:1150000:64:32768:1024");
    struct Case {
        int device;
        Dim3 grid, block;
    };
    const Case refused[] = {
        {0, Dim3(1), Dim3(1025)},    {0, Dim3(1), Dim3(32, 33)},   {0, Dim3(1), Dim3(1, 1, 65)},
        {0, Dim3(1), Dim3(0)},       {0, Dim3(1), Dim3(32, 0)},    {0, Dim3(0), Dim3(32)},
        {0, Dim3(4, 0), Dim3(32)},   {0, Dim3(1, 65536), Dim3(1)}, {0, Dim3(1, 1, 65536), Dim3(1)},
        {1, Dim3(1), Dim3(513)},     {1, Dim3(1), Dim3(16, 33)},   {1, Dim3(65536), Dim3(1)},
        {1, Dim3(1, 1, 2), Dim3(1)}, {2, Dim3(65536), Dim3(1)},    {2, Dim3(1, 65536), Dim3(1)},
    };
    for (const Case& c : refused) {
        ASSERT_EQ(zdev::SetDevice(c.device), Error::Success);
        SCOPED_TRACE(testing::Message() << "device " << c.device);
        ExpectRefused(c.grid, c.block, Error::InvalidConfiguration);
    }
    // The largest legal shapes run.
    const Case accepted[] = {
        {0, Dim3(1), Dim3(1024)},        {0, Dim3(1), Dim3(16, 64)}, {0, Dim3(1), Dim3(16, 1, 64)},
        {0, Dim3(65536), Dim3(1)},       {1, Dim3(1), Dim3(512)},    {1, Dim3(65535, 2), Dim3(1)},
        {2, Dim3(65535, 1, 2), Dim3(1)},
    };
    for (const Case& c : accepted) {
        ASSERT_EQ(zdev::SetDevice(c.device), Error::Success);
        int* values = nullptr;
        ASSERT_EQ(zdev::Malloc(reinterpret_cast<void**>(&values), 4), Error::Success);
        ASSERT_EQ(zdev::Memset(values, 0, 4), Error::Success);
        EXPECT_EQ(AddToEach(c.grid, c.block, values, 1, 3), Error::Success) << "device " << c.device;
        int value = 0;
        ASSERT_EQ(zdev::Memcpy(&value, values, 4, zdev::CopyKind::DeviceToHost), Error::Success);
        // The kernel reads only the x indices: every thread with x = 0 and block x = 0 adds.
        const int passing = int(c.block.y * c.block.z * c.grid.y * c.grid.z);
        EXPECT_EQ(value, 3 * passing) << "device " << c.device;
        ASSERT_EQ(zdev::Free(values), Error::Success);
    }
}

TEST_F(HostLaunch, WithoutDevicesNothingRuns)
{
    HostRuntime::Declare("0");
    int value = 0;
    EXPECT_EQ(AddToEach(Dim3(1), Dim3(1), &value, 1, 1), Error::NoDevice);
    EXPECT_EQ(value, 0);
}

TEST_F(HostLaunch, AnInjectedLaunchFailureSkipsTheKernel)
{
    constexpr unsigned n = 5000;
    int* values = nullptr;
    ASSERT_EQ(zdev::Malloc(reinterpret_cast<void**>(&values), n * 4), Error::Success);
    ASSERT_EQ(zdev::Memset(values, 0, n * 4), Error::Success);
    HostRuntime::InjectFailure(HostRuntime::Operation::Launch, 2);
    EXPECT_EQ(AddToEach(Dim3(20), Dim3(256), values, n, 1), Error::Success);
    EXPECT_EQ(AddToEach(Dim3(20), Dim3(256), values, n, 10), Error::LaunchFailure);
    EXPECT_EQ(AddToEach(Dim3(20), Dim3(256), values, n, 100), Error::Success);
    std::vector<int> back(n);
    ASSERT_EQ(zdev::Memcpy(back.data(), values, n * 4, zdev::CopyKind::DeviceToHost), Error::Success);
    for (unsigned i = 0; i < n; ++i)
        ASSERT_EQ(back[i], 101) << i;
    ASSERT_EQ(zdev::Free(values), Error::Success);
}

TEST_F(HostLaunch, ArgumentsReachTheKernelConvertedToItsParameterTypes)
{
    // An odd count leaves surplus threads in the last block; they must not write.
    constexpr unsigned n = 100001;
    std::vector<int> start(n + 7);
    for (unsigned i = 0; i < start.size(); ++i)
        start[i] = int(i) * 3 - 50;
    int* values = nullptr;
    ASSERT_EQ(zdev::Malloc(reinterpret_cast<void**>(&values), start.size() * 4), Error::Success);
    ASSERT_EQ(zdev::Memcpy(values, start.data(), start.size() * 4, zdev::CopyKind::HostToDevice), Error::Success);
    const unsigned block = 128;
    EXPECT_EQ(AddToEachWide(Dim3((n + block - 1) / block), Dim3(block), values, n, -7.9), Error::Success);
    std::vector<int> back(start.size());
    ASSERT_EQ(zdev::Memcpy(back.data(), values, back.size() * 4, zdev::CopyKind::DeviceToHost), Error::Success);
    for (unsigned i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], start[i] + (i < n ? -7 : 0)) << i;
    ASSERT_EQ(zdev::Free(values), Error::Success);
}

template <class Real>
void ExpectScaled(unsigned n, unsigned block)
{
    std::vector<Real> start(n + 3);
    for (unsigned i = 0; i < start.size(); ++i)
        start[i] = Real(i) + Real(0.25);
    Real* values = nullptr;
    ASSERT_EQ(zdev::Malloc(reinterpret_cast<void**>(&values), start.size() * sizeof(Real)), Error::Success);
    ASSERT_EQ(zdev::Memcpy(values, start.data(), start.size() * sizeof(Real), zdev::CopyKind::HostToDevice),
              Error::Success);
    EXPECT_EQ(Scale(Dim3((n + block - 1) / block), Dim3(block), values, n, Real(-2)), Error::Success);
    std::vector<Real> back(start.size());
    ASSERT_EQ(zdev::Memcpy(back.data(), values, back.size() * sizeof(Real), zdev::CopyKind::DeviceToHost),
              Error::Success);
    for (unsigned i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], i < n ? -2 * start[i] : start[i]) << i;
    ASSERT_EQ(zdev::Free(values), Error::Success);
}

TEST_F(HostLaunch, AKernelTemplateRunsInBothPrecisions)
{
    ExpectScaled<float>(1001, 32);
    ExpectScaled<double>(1001, 32);
}

}  // namespace
