#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "cudahost/HostRuntime.h"

using zdev::CopyKind;
using zdev::Error;
using zdev::HostRuntime;

namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;

// Three small devices; every test starts from fresh ones and leaves the process as it found it.
class HostMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostRuntime::Declare(
            "D0:3.5:1:1000000:1:65536:1024;D1:3.5:1:1000000:2:65536:1024;D2:2.0:1:1000000:1:32768:1024");
    }
    void TearDown() override { HostRuntime::ReloadConfiguration(); }

    // Allocates on `device`, failing the test on error.
    template <class T>
    T* Alloc(int device, std::size_t count)
    {
        EXPECT_EQ(zdev::SetDevice(device), Error::Success);
        void* p = nullptr;
        EXPECT_EQ(zdev::Malloc(&p, count * sizeof(T)), Error::Success);
        return static_cast<T*>(p);
    }
};

TEST_F(HostMemory, AllocationsPastTheDevicesMemoryFail)
{
    void* whole = nullptr;
    ASSERT_EQ(zdev::Malloc(&whole, MiB), Error::Success);  // device 0 has exactly 1 MiB
    EXPECT_EQ(HostRuntime::UsedMemory(0), MiB);
    void* more = reinterpret_cast<void*>(1);
    EXPECT_EQ(zdev::Malloc(&more, 1), Error::MemoryAllocation);
    EXPECT_EQ(zdev::GetLastError(), Error::MemoryAllocation);
    EXPECT_EQ(zdev::GetLastError(), Error::Success) << "reading the last error clears it";

    // Other devices keep their own budget.
    ASSERT_EQ(zdev::SetDevice(1), Error::Success);
    void* onOne = nullptr;
    EXPECT_EQ(zdev::Malloc(&onOne, 2 * MiB + 1), Error::MemoryAllocation);
    ASSERT_EQ(zdev::Malloc(&onOne, 2 * MiB), Error::Success);
    EXPECT_EQ(HostRuntime::UsedMemory(1), 2 * MiB);

    // Freeing gives the memory back.
    ASSERT_EQ(zdev::Free(whole), Error::Success);
    EXPECT_EQ(HostRuntime::UsedMemory(0), 0u);
    ASSERT_EQ(zdev::SetDevice(0), Error::Success);
    void* again = nullptr;
    ASSERT_EQ(zdev::Malloc(&again, MiB / 2), Error::Success);
    ASSERT_EQ(zdev::Malloc(&whole, MiB / 2), Error::Success);
    EXPECT_EQ(HostRuntime::LiveAllocations(), 3u);
    EXPECT_EQ(zdev::Free(again), Error::Success);
    EXPECT_EQ(zdev::Free(whole), Error::Success);
    EXPECT_EQ(zdev::Free(onOne), Error::Success);
    EXPECT_EQ(HostRuntime::LiveAllocations(), 0u);
}

TEST_F(HostMemory, MemGetInfoTellsWhatTheCurrentDeviceHasLeft)
{
    std::size_t free = 0, total = 0;
    ASSERT_EQ(zdev::SetDevice(1), Error::Success);
    ASSERT_EQ(zdev::MemGetInfo(&free, &total), Error::Success);
    EXPECT_EQ(total, 2 * MiB);
    EXPECT_EQ(free, 2 * MiB);
    void* p = nullptr;
    ASSERT_EQ(zdev::Malloc(&p, 1000), Error::Success);
    ASSERT_EQ(zdev::MemGetInfo(&free, &total), Error::Success);
    EXPECT_EQ(free, 2 * MiB - 1000);
    ASSERT_EQ(zdev::SetDevice(0), Error::Success);
    ASSERT_EQ(zdev::MemGetInfo(&free, &total), Error::Success);
    EXPECT_EQ(total, MiB);
    EXPECT_EQ(free, MiB);
    EXPECT_EQ(zdev::MemGetInfo(nullptr, &total), Error::InvalidValue);
    zdev::GetLastError();
    ASSERT_EQ(zdev::SetDevice(1), Error::Success);
    EXPECT_EQ(zdev::Free(p), Error::Success);
}

TEST_F(HostMemory, DeviceNumbersOutOfRangeAreRejected)
{
    EXPECT_EQ(zdev::SetDevice(3), Error::InvalidDevice);
    EXPECT_EQ(zdev::SetDevice(-1), Error::InvalidDevice);
    zdev::DeviceProperties properties{};
    EXPECT_EQ(zdev::GetDeviceProperties(&properties, 3), Error::InvalidDevice);
    int current = -1;
    ASSERT_EQ(zdev::GetDevice(&current), Error::Success);
    EXPECT_EQ(current, 0) << "a rejected SetDevice keeps the current device";
    ASSERT_EQ(zdev::SetDevice(2), Error::Success);
    ASSERT_EQ(zdev::GetDevice(&current), Error::Success);
    EXPECT_EQ(current, 2);
}

TEST_F(HostMemory, FreeingAnythingButALiveAllocationFails)
{
    int* p = Alloc<int>(0, 16);
    EXPECT_EQ(zdev::Free(p + 1), Error::InvalidValue);
    int onHost = 0;
    EXPECT_EQ(zdev::Free(&onHost), Error::InvalidValue);
    EXPECT_EQ(zdev::Free(nullptr), Error::Success);
    EXPECT_EQ(zdev::Free(p), Error::Success);
    EXPECT_EQ(zdev::Free(p), Error::InvalidValue) << "double free";
    void* empty = reinterpret_cast<void*>(1);
    EXPECT_EQ(zdev::Malloc(&empty, 0), Error::Success);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(zdev::Malloc(nullptr, 16), Error::InvalidValue);
}

TEST_F(HostMemory, PointersOfDifferentDevicesAreDistinctAndKeepTheirDevice)
{
    std::vector<std::uintptr_t> seen;
    std::vector<int*> blocks;
    for (int device = 0; device < 3; ++device)
        for (int i = 0; i < 4; ++i) {
            blocks.push_back(Alloc<int>(device, 1000));
            seen.push_back(reinterpret_cast<std::uintptr_t>(blocks.back()));
        }
    for (std::size_t i = 0; i < seen.size(); ++i)
        for (std::size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_TRUE(seen[i] + 4000 <= seen[j] || seen[j] + 4000 <= seen[i]) << i << " overlaps " << j;
    // A peer copy names the device of each side and is refused when the pointer lives elsewhere.
    EXPECT_EQ(zdev::MemcpyPeer(blocks[0], 1, blocks[4], 1, 4000), Error::InvalidValue);
    EXPECT_EQ(zdev::MemcpyPeer(blocks[0], 0, blocks[4], 1, 4000), Error::Success);
    for (int* b : blocks)
        EXPECT_EQ(zdev::Free(b), Error::Success);
}

TEST_F(HostMemory, CopiesGoInEveryDirectionAndStayInsideTheirAllocations)
{
    std::vector<int> source(1000), back(1000, -1);
    std::iota(source.begin(), source.end(), 7);
    int* a = Alloc<int>(0, 1000);
    int* b = Alloc<int>(0, 1000);

    ASSERT_EQ(zdev::Memcpy(a, source.data(), 4000, CopyKind::HostToDevice), Error::Success);
    ASSERT_EQ(zdev::Memcpy(b, a, 4000, CopyKind::DeviceToDevice), Error::Success);
    ASSERT_EQ(zdev::Memcpy(back.data(), b, 4000, CopyKind::DeviceToHost), Error::Success);
    EXPECT_EQ(back, source);
    std::vector<int> copy(1000, 0);
    ASSERT_EQ(zdev::Memcpy(copy.data(), source.data(), 4000, CopyKind::HostToHost), Error::Success);
    EXPECT_EQ(copy, source);

    // Part of an allocation, at an offset.
    ASSERT_EQ(zdev::Memcpy(b + 500, source.data(), 4 * 500, CopyKind::HostToDevice), Error::Success);
    ASSERT_EQ(zdev::Memcpy(back.data(), b, 4000, CopyKind::DeviceToHost), Error::Success);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(back[i], i < 500 ? source[i] : source[i - 500]) << i;

    struct Bad {
        void* destination;
        const void* source;
        std::size_t bytes;
        CopyKind kind;
        const char* what;
    };
    const Bad bad[] = {
        {a, source.data(), 4001, CopyKind::HostToDevice, "one byte past the allocation"},
        {a + 1, source.data(), 4000, CopyKind::HostToDevice, "shifted past the end"},
        {back.data(), a, 4004, CopyKind::DeviceToHost, "reading past the end"},
        {back.data(), source.data(), 4, CopyKind::HostToDevice, "destination not on a device"},
        {back.data(), source.data(), 4, CopyKind::DeviceToHost, "source not on a device"},
        {a, source.data(), 4, CopyKind::DeviceToDevice, "device copy from the host"},
        {nullptr, a, 4, CopyKind::DeviceToHost, "no destination"},
    };
    for (const Bad& c : bad) {
        EXPECT_EQ(zdev::Memcpy(c.destination, c.source, c.bytes, c.kind), Error::InvalidValue) << c.what;
        EXPECT_EQ(zdev::GetLastError(), Error::InvalidValue) << c.what;
    }
    EXPECT_EQ(zdev::Memcpy(nullptr, nullptr, 0, CopyKind::HostToDevice), Error::Success);
    EXPECT_EQ(zdev::Free(a), Error::Success);
    EXPECT_EQ(zdev::Free(b), Error::Success);
}

TEST_F(HostMemory, MemsetFillsBytesWithinOneAllocation)
{
    unsigned char* p = Alloc<unsigned char>(1, 100);
    ASSERT_EQ(zdev::Memset(p, 0, 100), Error::Success);
    ASSERT_EQ(zdev::Memset(p + 10, 0x1AB, 20), Error::Success);  // only the low byte counts
    std::vector<unsigned char> back(100);
    ASSERT_EQ(zdev::Memcpy(back.data(), p, 100, CopyKind::DeviceToHost), Error::Success);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(back[i], i >= 10 && i < 30 ? 0xAB : 0) << i;
    EXPECT_EQ(zdev::Memset(p + 90, 0, 11), Error::InvalidValue);
    unsigned char onHost[4];
    EXPECT_EQ(zdev::Memset(onHost, 0, 4), Error::InvalidValue);
    EXPECT_EQ(zdev::Free(p), Error::Success);
}

TEST_F(HostMemory, PeerCopiesWorkBetweenAnyTwoDevices)
{
    constexpr int n = 256;
    int* blocks[3];
    for (int device = 0; device < 3; ++device)
        blocks[device] = Alloc<int>(device, n);
    for (int from = 0; from < 3; ++from)
        for (int to = 0; to < 3; ++to) {
            std::vector<int> pattern(n), back(n, 0);
            for (int i = 0; i < n; ++i)
                pattern[i] = 1000 * from + 100 * to + i;
            ASSERT_EQ(zdev::Memcpy(blocks[from], pattern.data(), n * 4, CopyKind::HostToDevice), Error::Success);
            // Copy into the second half of the destination from the first half of the source.
            ASSERT_EQ(zdev::MemcpyPeer(blocks[to] + n / 2, to, blocks[from], from, n / 2 * 4), Error::Success)
                << from << " -> " << to;
            ASSERT_EQ(zdev::Memcpy(back.data(), blocks[to], n * 4, CopyKind::DeviceToHost), Error::Success);
            for (int i = n / 2; i < n; ++i)
                ASSERT_EQ(back[i], pattern[i - n / 2]) << from << " -> " << to << " at " << i;
        }
    EXPECT_EQ(zdev::MemcpyPeer(blocks[0], 0, blocks[1], 1, n * 4 + 4), Error::InvalidValue);
    EXPECT_EQ(zdev::MemcpyPeer(blocks[0], 3, blocks[1], 1, 4), Error::InvalidDevice);
    EXPECT_EQ(zdev::MemcpyPeer(blocks[0], 0, blocks[1], -1, 4), Error::InvalidDevice);
    for (int* b : blocks)
        EXPECT_EQ(zdev::Free(b), Error::Success);
}

TEST_F(HostMemory, InjectedFailuresHitExactlyTheNthOperation)
{
    struct Case {
        HostRuntime::Operation operation;
        Error expected;
        const char* what;
    };
    const Case cases[] = {
        {HostRuntime::Operation::Allocation, Error::MemoryAllocation, "allocation"},
        {HostRuntime::Operation::Copy, Error::Unknown, "copy"},
        {HostRuntime::Operation::Memset, Error::Unknown, "memset"},
        {HostRuntime::Operation::SelectDevice, Error::InvalidDevice, "device selection"},
    };
    int* a = Alloc<int>(0, 4);
    int* b = Alloc<int>(1, 4);
    const int value = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs one operation of the kind under test; the copies alternate between plain and peer.
        int step = 0;
        std::vector<void*> made;
        const auto run = [&]() -> Error {
            switch (c.operation) {
            case HostRuntime::Operation::Allocation: {
                void* p = nullptr;
                const Error e = zdev::Malloc(&p, 64);
                if (p != nullptr)
                    made.push_back(p);
                return e;
            }
            case HostRuntime::Operation::Copy:
                return ++step % 2 ? zdev::Memcpy(a, &value, 4, CopyKind::HostToDevice)
                                  : zdev::MemcpyPeer(b, 1, a, 0, 4);
            case HostRuntime::Operation::Memset:
                return zdev::Memset(a, 0, 16);
            case HostRuntime::Operation::SelectDevice:
                return zdev::SetDevice(++step % 2);
            default:
                return Error::Unknown;
            }
        };
        zdev::SetDevice(0);
        HostRuntime::InjectFailure(c.operation, 3);
        EXPECT_EQ(run(), Error::Success);
        EXPECT_EQ(run(), Error::Success);
        EXPECT_EQ(run(), c.expected);
        EXPECT_EQ(zdev::GetLastError(), c.expected);
        EXPECT_EQ(run(), Error::Success) << "the failure is one-shot";
        HostRuntime::InjectFailure(c.operation, 1);
        HostRuntime::ClearFailures();
        EXPECT_EQ(run(), Error::Success) << "cleared injections do not fire";
        for (void* p : made)
            zdev::Free(p);
    }
    // Injection into one kind leaves the others alone.
    HostRuntime::InjectFailure(HostRuntime::Operation::Copy, 1);
    EXPECT_EQ(zdev::Memset(a, 0, 16), Error::Success);
    EXPECT_EQ(zdev::Memcpy(a, &value, 4, CopyKind::HostToDevice), Error::Unknown);
    HostRuntime::ClearFailures();
    EXPECT_EQ(zdev::Free(a), Error::Success);
    EXPECT_EQ(zdev::Free(b), Error::Success);
}

TEST_F(HostMemory, RedeclaringDevicesReleasesTheirMemory)
{
    Alloc<int>(0, 100);
    Alloc<int>(1, 100);
    EXPECT_EQ(HostRuntime::LiveAllocations(), 2u);
    HostRuntime::Declare("X:7.5:1:1000:1:65536:1024");
    EXPECT_EQ(HostRuntime::LiveAllocations(), 0u);
    int count = 0;
    ASSERT_EQ(zdev::GetDeviceCount(&count), Error::Success);
    EXPECT_EQ(count, 1);
}

TEST_F(HostMemory, ErrorsHaveTexts)
{
    const Error all[] = {Error::Success,       Error::InvalidValue,         Error::MemoryAllocation, Error::NoDevice,
                         Error::InvalidDevice, Error::InvalidConfiguration, Error::LaunchFailure,    Error::Unknown};
    std::vector<std::string> texts;
    for (Error e : all) {
        const std::string text = zdev::ErrorText(e);
        EXPECT_FALSE(text.empty());
        for (const std::string& other : texts)
            EXPECT_NE(text, other);
        texts.push_back(text);
    }
}

}  // namespace
