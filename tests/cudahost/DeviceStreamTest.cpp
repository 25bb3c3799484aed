// The default stream of host devices: launches return before they run, later work of a device sees
// the results of earlier work, and different devices compute at the same time.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QueueKernels.h"
#include "cudahost/HostRuntime.h"

using zdev::CopyKind;
using zdev::Error;
using zdev::HostRuntime;

namespace {

constexpr const char* twoDevices = "A:7.5:1:1000000:256:65536:1024;B:7.5:1:1000000:256:65536:1024";
// Long enough for a loaded machine; reached only when the work does not overlap.
constexpr double patience = 20.0;

class DeviceStream : public ::testing::Test {
protected:
    void SetUp() override { HostRuntime::Declare(twoDevices, "1"); }
    void TearDown() override { HostRuntime::ReloadConfiguration(); }
};

template <class T>
T* DeviceArray(std::size_t n)
{
    void* pointer = nullptr;
    EXPECT_EQ(zdev::Malloc(&pointer, n * sizeof(T)), Error::Success);
    return static_cast<T*>(pointer);
}

std::vector<int> Read(const int* device, std::size_t n)
{
    std::vector<int> values(n, -1);
    EXPECT_EQ(zdev::Memcpy(values.data(), device, n * sizeof(int), CopyKind::DeviceToHost), Error::Success);
    return values;
}

int Affine3(int x)
{
    return ((x * 3 + 1) * 3 + 1) * 3 + 1;
}

TEST_F(DeviceStream, WorkAfterQueuedLaunchesSeesTheirResults)
{
    constexpr unsigned n = 1 << 20;
    std::vector<int> start(n);
    std::iota(start.begin(), start.end(), -1000);
    struct Case {
        const char* name;
        // Runs right after the launches, with buffer a (device 0) holding the launches' target;
        // returns what is then read back.
        std::function<std::vector<int>(int* a)> follow;
        std::function<int(int start)> expected;
    };
    const Case cases[] = {
        {"device-to-host copy", [](int* a) { return Read(a, n); }, Affine3},
        {"device synchronise",
         [](int* a) {
             EXPECT_EQ(zdev::DeviceSynchronize(), Error::Success);
             return std::vector<int>(a, a + n);  // host device memory is host memory
         },
         Affine3},
        {"device-to-device copy",
         [](int* a) {
             int* b = DeviceArray<int>(n);
             EXPECT_EQ(zdev::Memcpy(b, a, n * sizeof(int), CopyKind::DeviceToDevice), Error::Success);
             std::vector<int> back = Read(b, n);
             EXPECT_EQ(zdev::Free(b), Error::Success);
             return back;
         },
         Affine3},
        {"peer copy",
         [](int* a) {
             EXPECT_EQ(zdev::SetDevice(1), Error::Success);
             int* c = DeviceArray<int>(n);
             EXPECT_EQ(zdev::MemcpyPeer(c, 1, a, 0, n * sizeof(int)), Error::Success);
             std::vector<int> back = Read(c, n);
             EXPECT_EQ(zdev::Free(c), Error::Success);
             EXPECT_EQ(zdev::SetDevice(0), Error::Success);
             return back;
         },
         Affine3},
        {"memset",
         [](int* a) {
             EXPECT_EQ(zdev::Memset(a, 0, n * sizeof(int)), Error::Success);
             return Read(a, n);
         },
         [](int) { return 0; }},
        {"host-to-device copy",
         [](int* a) {
             const std::vector<int> sevens(n, 7);
             EXPECT_EQ(zdev::Memcpy(a, sevens.data(), n * sizeof(int), CopyKind::HostToDevice), Error::Success);
             return Read(a, n);
         },
         [](int) { return 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zdev::SetDevice(0), Error::Success);
        int* a = DeviceArray<int>(n);
        ASSERT_EQ(zdev::Memcpy(a, start.data(), n * sizeof(int), CopyKind::HostToDevice), Error::Success);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(LaunchAffine(a, n, 3, 1), Error::Success);
        const std::vector<int> back = c.follow(a);
        ASSERT_EQ(back.size(), std::size_t(n));
        for (unsigned i = 0; i < n; ++i)
            ASSERT_EQ(back[i], c.expected(start[i])) << i;
        ASSERT_EQ(zdev::Free(a), Error::Success);
    }
}

TEST_F(DeviceStream, AHostToDeviceCopyWaitsForALaunchThatReadsItsTarget)
{
    constexpr unsigned n = 1 << 20;
    int* a = DeviceArray<int>(n);
    int* b = DeviceArray<int>(n);
    const std::vector<int> ones(n, 1), twos(n, 2);
    ASSERT_EQ(zdev::Memcpy(a, ones.data(), n * sizeof(int), CopyKind::HostToDevice), Error::Success);
    ASSERT_EQ(LaunchCopy(a, b, n), Error::Success);
    ASSERT_EQ(zdev::Memcpy(a, twos.data(), n * sizeof(int), CopyKind::HostToDevice), Error::Success);
    EXPECT_EQ(Read(b, n), ones);
    EXPECT_EQ(Read(a, n), twos);
    ASSERT_EQ(zdev::Free(b), Error::Success);
    ASSERT_EQ(zdev::Free(a), Error::Success);
}

TEST_F(DeviceStream, LaunchesOfOneDeviceRunInLaunchOrderWhateverTheirSize)
{
    // A one-element launch runs at once only on an idle device; behind queued work it waits.
    constexpr unsigned n = 1 << 20;
    int* a = DeviceArray<int>(n);
    ASSERT_EQ(zdev::Memset(a, 0, n * sizeof(int)), Error::Success);
    ASSERT_EQ(LaunchAffine(a, 1, 1, 5), Error::Success);   // a[0] = 5
    ASSERT_EQ(LaunchAffine(a, n, 2, 1), Error::Success);   // a[0] = 11, others 1
    ASSERT_EQ(LaunchAffine(a, 1, 10, 0), Error::Success);  // a[0] = 110
    ASSERT_EQ(LaunchAffine(a, n, 1, 3), Error::Success);   // a[0] = 113, others 4
    ASSERT_EQ(LaunchAffine(a, 2, -1, 0), Error::Success);  // a[0] = -113, a[1] = -4
    const std::vector<int> back = Read(a, n);
    EXPECT_EQ(back[0], -113);
    EXPECT_EQ(back[1], -4);
    for (unsigned i = 2; i < n; ++i)
        ASSERT_EQ(back[i], 4) << i;
    ASSERT_EQ(zdev::Free(a), Error::Success);
}

TEST_F(DeviceStream, TwoDevicesComputeAtTheSameTime)
{
    // Each launch's first block waits for the other device's: run one after the other, the first
    // would give up. Both are launched from this one thread before either device is waited for.
    int* counter = DeviceArray<int>(1);
    int* outcomes[2] = {DeviceArray<int>(64), nullptr};
    ASSERT_EQ(zdev::Memset(counter, 0, sizeof(int)), Error::Success);
    ASSERT_EQ(zdev::Memset(outcomes[0], 0, 64 * sizeof(int)), Error::Success);
    ASSERT_EQ(zdev::SetDevice(1), Error::Success);
    outcomes[1] = DeviceArray<int>(64);
    ASSERT_EQ(zdev::Memset(outcomes[1], 0, 64 * sizeof(int)), Error::Success);
    for (int device : {0, 1}) {
        ASSERT_EQ(zdev::SetDevice(device), Error::Success);
        ASSERT_EQ(LaunchArrive(counter, 2, 1, 64, outcomes[device], patience), Error::Success);
    }
    for (int device : {0, 1}) {
        ASSERT_EQ(zdev::SetDevice(device), Error::Success);
        ASSERT_EQ(zdev::DeviceSynchronize(), Error::Success);
        EXPECT_EQ(Read(outcomes[device], 1)[0], 1) << "device " << device << " waited in vain";
    }
    for (int* p : {outcomes[1], outcomes[0], counter})
        ASSERT_EQ(zdev::Free(p), Error::Success);
}

TEST_F(DeviceStream, TheWorkersOfADeviceShareALaunch)
{
    // Three workers: three blocks of one launch meet. One worker: every block runs on the same
    // thread, which is not the host thread.
    HostRuntime::Declare(twoDevices, "3");
    EXPECT_EQ(HostRuntime::Workers(), 3u);
    int* counter = DeviceArray<int>(1);
    int* outcome = DeviceArray<int>(64);
    ASSERT_EQ(zdev::Memset(counter, 0, sizeof(int)), Error::Success);
    ASSERT_EQ(zdev::Memset(outcome, 0, 64 * sizeof(int)), Error::Success);
    ASSERT_EQ(LaunchArrive(counter, 3, 3, 64, outcome, patience), Error::Success);
    EXPECT_EQ(Read(outcome, 3), std::vector<int>({1, 1, 1}));

    HostRuntime::Declare(twoDevices, "1");
    EXPECT_EQ(HostRuntime::Workers(), 1u);
    auto* ids = DeviceArray<std::thread::id>(64);
    ASSERT_EQ(LaunchRecordWorkers(ids, 64), Error::Success);
    ASSERT_EQ(zdev::DeviceSynchronize(), Error::Success);
    const std::set<std::thread::id> workers(ids, ids + 64);
    EXPECT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u);
    ASSERT_EQ(zdev::Free(ids), Error::Success);
}

TEST_F(DeviceStream, AFailureWhileRunningIsReportedOnceByTheDevicesNextSynchronisingCall)
{
    constexpr unsigned n = 1 << 16;
    struct Case {
        const char* name;
        std::function<Error(int* a, int* other)> synchronise;
    };
    const Case cases[] = {
        {"device synchronise", [](int*, int*) { return zdev::DeviceSynchronize(); }},
        {"device-to-host copy",
         [](int* a, int*) {
             int value = 0;
             return zdev::Memcpy(&value, a, sizeof value, CopyKind::DeviceToHost);
         }},
        {"memset", [](int* a, int*) { return zdev::Memset(a, 0, sizeof(int)); }},
        {"peer copy", [](int* a, int* other) { return zdev::MemcpyPeer(other, 1, a, 0, sizeof(int)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zdev::SetDevice(1), Error::Success);
        int* other = DeviceArray<int>(n);
        ASSERT_EQ(zdev::SetDevice(0), Error::Success);
        int* a = DeviceArray<int>(n);
        ASSERT_EQ(zdev::Memset(a, 0, n * sizeof(int)), Error::Success);
        HostRuntime::InjectFailure(HostRuntime::Operation::Execution, 2);
        ASSERT_EQ(LaunchAffine(a, n, 1, 1), Error::Success);
        EXPECT_EQ(LaunchAffine(a, n, 1, 10), Error::Success) << "the launch itself is accepted";
        ASSERT_EQ(LaunchAffine(a, n, 1, 100), Error::Success);
        // Neither the other device nor a free reports it.
        ASSERT_EQ(zdev::SetDevice(1), Error::Success);
        EXPECT_EQ(zdev::DeviceSynchronize(), Error::Success);
        ASSERT_EQ(zdev::SetDevice(0), Error::Success);
        int* spare = DeviceArray<int>(1);
        EXPECT_EQ(zdev::Free(spare), Error::Success);
        EXPECT_EQ(zdev::PeekLastError(), Error::Success);

        EXPECT_EQ(c.synchronise(a, other), Error::LaunchFailure);
        EXPECT_EQ(zdev::GetLastError(), Error::LaunchFailure);
        EXPECT_EQ(zdev::GetLastError(), Error::Success);
        EXPECT_EQ(zdev::DeviceSynchronize(), Error::Success) << "reported once";
        const std::vector<int> back = Read(a, n);
        for (unsigned i = 1; i < n; ++i)
            ASSERT_EQ(back[i], 101) << "the failed kernel must not run, the others must: " << i;
        ASSERT_EQ(zdev::Free(a), Error::Success);
        ASSERT_EQ(zdev::Free(other), Error::Success);
    }
}

TEST_F(DeviceStream, FreeWaitsForTheKernelsThatUseTheMemory)
{
    // Run under the sanitizers, a free that did not wait shows as a use after free.
    constexpr unsigned n = 1 << 20;
    for (int round = 0; round < 4; ++round) {
        int* a = DeviceArray<int>(n);
        ASSERT_EQ(LaunchAffine(a, n, 0, round), Error::Success);
        ASSERT_EQ(LaunchAffine(a, n, 2, 1), Error::Success);
        ASSERT_EQ(zdev::Free(a), Error::Success);
        EXPECT_EQ(HostRuntime::LiveAllocations(), 0u);
    }
}

}  // namespace
