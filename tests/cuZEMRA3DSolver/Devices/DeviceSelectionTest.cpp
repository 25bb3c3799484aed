// Device discovery, device records, the device plan and the checks of a solver choice, run on
// declared host devices through the context object behind the exported functions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Devices/DeviceList.h"
#include "cuZEMRA3DSolver/Solver/Devices/DevicePlan.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceInfo.h"
#include "cuZEMRA3DSolver/main/SolverContext.h"

#ifdef ZDEV_HOST_DEVICES
#  include "cudahost/HostDeviceConfig.h"
#  include "cudahost/HostRuntime.h"

namespace {

class DeviceSelection : public ::testing::Test {
protected:
    void TearDown() override { zdev::HostRuntime::ReloadConfiguration(); }
    // Declares the host devices and initialises with discovery.
    void Start(const char* declared)
    {
        zdev::HostRuntime::Declare(declared);
        context.Initialize(true);
    }
    int Choose(int32_t id, int32_t count, int32_t partsOrExponent, int32_t threadsPerBlock)
    {
        context.ChooseSolver(id, count, partsOrExponent, threadsPerBlock);
        return context.GetLastError();
    }
    // The error text without the source position appended to it.
    std::string Message() const
    {
        const std::string text = context.GetLastErrorString();
        return text.substr(0, text.find("\n\n[Exception thrown in source file"));
    }
    std::vector<int32_t> Selection() const
    {
        const SolverSelection& s = context.Selection();
        return {s.solverId, s.deviceOrThreadCount, s.partsOrExponent, s.threadsPerBlock};
    }
    const DeviceList& Devices() const { return context.Devices(); }
    const DevicePlan& Plan() const { return context.Plan(); }

    SolverContext context;
};

constexpr const char* twoIdentical = "G0:3.5:13:732000:6144:65536:1024;G1:3.5:13:732000:6144:65536:1024";
constexpr const char* fourIdentical = "G0:3.5:13:732000:6144:65536:1024;G1:3.5:13:732000:6144:65536:1024;"
                                      "G2:3.5:13:732000:6144:65536:1024;G3:3.5:13:732000:6144:65536:1024";

TEST(DeviceInfoRecord, HasTheFixedLayout)
{
    EXPECT_EQ(sizeof(DeviceInfo), 280u);
    EXPECT_EQ(offsetof(DeviceInfo, physicalDevice), 0u);
    EXPECT_EQ(offsetof(DeviceInfo, major), 4u);
    EXPECT_EQ(offsetof(DeviceInfo, minor), 8u);
    EXPECT_EQ(offsetof(DeviceInfo, cores), 12u);
    EXPECT_EQ(offsetof(DeviceInfo, clockRate), 16u);
    EXPECT_EQ(offsetof(DeviceInfo, globalMemory), 20u);
    EXPECT_EQ(offsetof(DeviceInfo, name), 24u);
}

TEST(DeviceScore, RanksCapabilityThenSpeedThenMemory)
{
    struct Case {
        const char* declared;
        int64_t score;
    };
    // Worked by hand: (((major & 255) * 256 + (minor & 255)) << 32) + int32(speed << 16) + MiB,
    // speed = trunc(kHz / 2^20 * cores).
    const Case cases[] = {
        {"K:3.5:13:732000:6144:65536:1024", 3320038234112},    // 624 cores, speed 435
        {"F:2.0:16:1150000:3072:32768:1024", 2199060024320},   // 512 cores, speed 561
        {"W:2.1:100:8000000:1024:32768:1024", 2201423250432},  // speed 36621: << 16 wraps negative
        {"Z:0.3:10:1000000:512:8192:512", 12884902400},        // major 0: no cores
        {"M:259.1:1:1024:1:8192:512", 3302829850625},          // major taken mod 256
        {"E:9999.9999:1:1000000:1024:8192:512", 0},            // emulation device
    };
    for (const Case& c : cases) {
        const auto parsed = zdev::HostDeviceConfig::Parse(c.declared);
        ASSERT_EQ(parsed.devices.size(), 1u) << c.declared;
        EXPECT_EQ(DeviceList::Score(parsed.devices[0]), c.score) << c.declared;
    }
}

TEST(DeviceScore, CoresFollowTheCapability)
{
    struct Case {
        const char* declared;
        int32_t cores;
    };
    const Case cases[] = {
        {"a:0.5:10:1000:1:8192:512", 0},  {"a:1.3:30:1000:1:8192:512", 240}, {"a:2.0:16:1000:1:8192:512", 512},
        {"a:2.1:7:1000:1:8192:512", 336}, {"a:7.5:4:1000:1:8192:512", 192},  {"a:8.0:108:1000:1:8192:512", 3456},
    };
    for (const Case& c : cases) {
        const auto parsed = zdev::HostDeviceConfig::Parse(c.declared);
        ASSERT_EQ(parsed.devices.size(), 1u) << c.declared;
        EXPECT_EQ(DeviceList::Cores(parsed.devices[0]), c.cores) << c.declared;
    }
}

TEST_F(DeviceSelection, OnlyTheBestDevicesAreListed)
{
    Start("F0:2.0:16:1150000:3072:32768:1024;F1:2.0:16:1150000:3072:32768:1024;K:3.5:13:732000:6144:65536:1024");
    ASSERT_EQ(Devices().Count(), 1);
    const DeviceInfo info = Devices().Info(0);
    EXPECT_EQ(info.physicalDevice, 2);
    EXPECT_EQ(info.major, 3);
    EXPECT_EQ(info.minor, 5);
    EXPECT_EQ(info.cores, 624);
    EXPECT_EQ(info.clockRate, 714);  // 732000 / 1024
    EXPECT_EQ(info.globalMemory, 6144);
    EXPECT_STREQ(info.name, "K");

    // The same capability with more memory wins.
    Start("a:3.5:13:732000:6144:65536:1024;b:3.5:13:732000:6145:65536:1024;c:3.5:13:732000:6144:65536:1024");
    ASSERT_EQ(Devices().Count(), 1);
    EXPECT_STREQ(Devices().Info(0).name, "b");
}

TEST_F(DeviceSelection, TheEmulationDeviceIsNeverListed)
{
    Start("E:9999.9999:1:1000000:1024:8192:512");
    EXPECT_EQ(Devices().Count(), 0);
    Start("E:9999.9999:1:1000000:1024:8192:512;T:1.0:1:1000:1:8192:512");
    ASSERT_EQ(Devices().Count(), 1);
    EXPECT_EQ(Devices().Info(0).physicalDevice, 1);
}

TEST_F(DeviceSelection, DefaultHostDeviceIsListedWithItsRecord)
{
    Start(nullptr);
    ASSERT_EQ(Devices().Count(), 1);
    zdev::DeviceProperties host{};
    ASSERT_EQ(zdev::GetDeviceProperties(&host, 0), zdev::Error::Success);
    const DeviceInfo info = Devices().Info(0);
    EXPECT_STREQ(info.name, "Host CPU");
    EXPECT_EQ(info.major, 7);
    EXPECT_EQ(info.minor, 5);
    EXPECT_EQ(info.cores, host.multiprocessors * 48);
    EXPECT_EQ(info.clockRate, host.clockKHz / 1024);
    EXPECT_EQ(info.globalMemory, int32_t(host.globalMemory >> 20));
    EXPECT_EQ(Plan().ChosenThreads(0), 1024);
}

TEST_F(DeviceSelection, IdenticalDevicesAreAllListedAndGetOnePartEach)
{
    Start(twoIdentical);
    ASSERT_EQ(Devices().Count(), 2);
    EXPECT_EQ(Devices().Info(0).physicalDevice, 0);
    EXPECT_EQ(Devices().Info(1).physicalDevice, 1);
    EXPECT_STREQ(Devices().Info(1).name, "G1");
    ASSERT_EQ(Choose(3, 0, 0, 0), 0);
    EXPECT_EQ(Plan().DevicesToUse(), 2);
    EXPECT_EQ(Plan().Parts(), 2);
    EXPECT_EQ(Plan().PartDevices(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Plan().PartMaxThreads(), (std::vector<int32_t>{1024, 1024}));
    EXPECT_EQ(Plan().PartChosenThreads(), (std::vector<int32_t>{1024, 1024}));
    EXPECT_EQ(Selection(), (std::vector<int32_t>{3, 0, 0, 0}));
}

TEST_F(DeviceSelection, PartsGoInConsecutiveGroupsToTheDevices)
{
    Start(fourIdentical);
    ASSERT_EQ(Choose(3, 0, 5, 0), 0);
    EXPECT_EQ(Plan().Parts(), 5);
    EXPECT_EQ(Plan().PartDevices(), (std::vector<int32_t>{0, 0, 1, 1, 2}));  // 2, 2, 1, 0

    ASSERT_EQ(Choose(3, 2, 5, 0), 0);
    EXPECT_EQ(Plan().DevicesToUse(), 2);
    EXPECT_EQ(Plan().PartDevices(), (std::vector<int32_t>{0, 0, 0, 1, 1}));

    ASSERT_EQ(Choose(3, 4, 16, 0), 0);
    EXPECT_EQ(Plan().PartDevices(), (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
}

TEST_F(DeviceSelection, FewerPartsThanDevicesAreRefused)
{
    Start(fourIdentical);
    EXPECT_EQ(Choose(3, 0, 3, 0), 40);
    EXPECT_EQ(Message(), "Unsupported configuration (at least one model part per device expected.");
    // The plan keeps what was done before the failure.
    EXPECT_EQ(Plan().DevicesToUse(), 4);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 0, 0, 0}));
}

TEST_F(DeviceSelection, ThreadsPerBlockAreCappedToKeep48RegistersPerThread)
{
    Start("K:3.5:13:732000:6144:32768:1024");
    EXPECT_EQ(Plan().ChosenThreads(0), 512);
    ASSERT_EQ(Choose(3, 0, 0, 1024), 0) << "the capability check passes";
    EXPECT_EQ(Plan().ChosenThreads(0), 512) << "then the cap applies";
    EXPECT_EQ(Plan().PartMaxThreads(), (std::vector<int32_t>{1024}));
    EXPECT_EQ(Plan().PartChosenThreads(), (std::vector<int32_t>{512}));
    ASSERT_EQ(Choose(3, 0, 0, 256), 0);
    EXPECT_EQ(Plan().ChosenThreads(0), 256);
}

TEST_F(DeviceSelection, PartListsCarryTheThreadsOfTheirDevice)
{
    Start("low:2.0:16:1150000:3072:32768:1024;r0:3.5:13:732000:6144:32768:1024;r1:3.5:13:732000:6144:65536:1024");
    ASSERT_EQ(Devices().Count(), 2);
    ASSERT_EQ(Choose(3, 0, 3, 0), 0);
    EXPECT_EQ(Plan().PartDevices(), (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(Plan().PartMaxThreads(), (std::vector<int32_t>{1024, 1024, 1024}));
    EXPECT_EQ(Plan().PartChosenThreads(), (std::vector<int32_t>{512, 512, 1024}));
}

TEST_F(DeviceSelection, EveryDeviceInUseMustOfferTheRequestedThreads)
{
    Start("low:2.0:16:1150000:3072:32768:1024;c0:3.5:13:732000:6144:65536:1024;c1:3.5:13:732000:6144:65536:512");
    ASSERT_EQ(Devices().Count(), 2);
    ASSERT_EQ(Choose(3, 1, 0, 1024), 0) << "only the first device is in use";
    EXPECT_EQ(Plan().ChosenThreads(0), 1024);
    EXPECT_EQ(Plan().ChosenThreads(1), 512);
    EXPECT_EQ(Choose(3, 2, 0, 1024), 39);
    EXPECT_EQ(Message(), "Not enough capabilities on physical CUDA device #2.");
    ASSERT_EQ(Choose(3, 0, 0, 128), 0);
    EXPECT_EQ(Plan().ChosenThreads(0), 128);
    EXPECT_EQ(Plan().ChosenThreads(1), 128);
    // Every choice starts from a reset plan.
    ASSERT_EQ(Choose(1, 0, 0, 0), 0);
    EXPECT_EQ(Plan().ChosenThreads(0), 1024);
    EXPECT_EQ(Plan().ChosenThreads(1), 512);
    EXPECT_EQ(Plan().DevicesToUse(), 1);
    EXPECT_EQ(Plan().Parts(), 0);
    EXPECT_TRUE(Plan().PartDevices().empty());
}

TEST_F(DeviceSelection, ChoicesAreCheckedPerSolver)
{
    Start(twoIdentical);
    struct Case {
        int32_t id, count, parts, threads;
        int code;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 34},   {4, 0, 0, 0, 34},  {-1, 0, 0, 0, 34},   {1, 65, 0, 0, 35},   {1, -1, 0, 0, 35},
        {1, 64, 0, 0, 0},   {1, 0, 0, 0, 0},   {1, 1, 99, 7, 0},  // parts and threads are not looked at for solver 1
        {2, 2, 0, 0, 35},   {2, -1, 0, 0, 35}, {2, 1, 41, 0, 35},   {2, 0, -41, 0, 35},  {2, 0, 40, 0, 0},
        {2, 1, -40, 0, 0},  {3, 5, 0, 0, 35},  {3, -1, 0, 0, 35},   {3, 3, 0, 0, 38},    {3, 2, 17, 0, 35},
        {3, 0, -1, 0, 35},  {3, 0, 1, 0, 40},  {3, 0, 0, 100, 35},  {3, 0, 0, 2048, 35}, {3, 0, 0, 32, 35},
        {3, 0, 0, -64, 35}, {3, 0, 0, 64, 0},  {3, 2, 16, 1024, 0}, {3, 1, 1, 512, 0},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> before = Selection();
        EXPECT_EQ(Choose(c.id, c.count, c.parts, c.threads), c.code)
            << c.id << ", " << c.count << ", " << c.parts << ", " << c.threads;
        if (c.code == 0)
            EXPECT_EQ(Selection(), (std::vector<int32_t>{c.id, c.count, c.parts, c.threads}));
        else
            EXPECT_EQ(Selection(), before) << "a refused choice keeps the previous selection";
    }
    EXPECT_EQ(Choose(7, 0, 0, 0), 34);
    EXPECT_EQ(Message(), "Invalid solver ID (1, 2 and 3 are correct).");
    EXPECT_EQ(Choose(1, 65, 0, 0), 35);
    EXPECT_EQ(Message(), "Invalid argument.");
    EXPECT_EQ(Choose(3, 3, 0, 0), 38);
    EXPECT_EQ(Message(), "Not enough CUDA devices ready to use.");
}

TEST_F(DeviceSelection, TheDevicePlanIsResetEvenWhenTheGateIsClosed)
{
    Start(twoIdentical);
    ASSERT_EQ(Choose(3, 0, 0, 64), 0);
    EXPECT_EQ(Plan().ChosenThreads(1), 64);
    context.SetError(3, "host failure");
    EXPECT_EQ(Choose(3, 0, 0, 128), 3);
    EXPECT_EQ(Plan().ChosenThreads(0), 1024);
    EXPECT_EQ(Plan().ChosenThreads(1), 1024);
    EXPECT_EQ(Plan().Parts(), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{3, 0, 0, 64}));
}

TEST_F(DeviceSelection, DeviceInfoOutOfRangeIsNone)
{
    Start(twoIdentical);
    for (int32_t index : {5, 2, -1, -1000})
        ExpectNoDevice(Devices().Info(index));
    EXPECT_STREQ(Devices().Info(1).name, "G1");
}

TEST_F(DeviceSelection, WithoutCudaOnlyTheCpuSolverRemains)
{
    zdev::HostRuntime::Declare(twoIdentical);
    context.Initialize(false);
    EXPECT_EQ(Devices().Count(), 0);
    ExpectNoDevice(Devices().Info(0));
    ASSERT_EQ(Choose(1, 4, 0, 0), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 4, 0, 0}));
    // A multi-device choice without devices plans nothing; parts without devices are refused.
    ASSERT_EQ(Choose(3, 0, 0, 0), 0);
    EXPECT_EQ(Plan().DevicesToUse(), 0);
    EXPECT_EQ(Plan().Parts(), 0);
    EXPECT_EQ(Choose(3, 0, 2, 0), 38);
    EXPECT_EQ(Choose(3, 1, 0, 0), 38);
}

TEST_F(DeviceSelection, NoDeviceAtAllGivesAnEmptyList)
{
    Start("0");
    EXPECT_EQ(Devices().Count(), 0);
    EXPECT_EQ(zdev::GetLastError(), zdev::Error::Success) << "discovery leaves no error behind";
}

TEST_F(DeviceSelection, RepeatedDiscoveryStartsAfresh)
{
    Start(twoIdentical);
    context.Initialize(true);
    EXPECT_EQ(Devices().Count(), 2);
    context.Initialize(false);
    EXPECT_EQ(Devices().Count(), 0);
}

TEST_F(DeviceSelection, DevicesWithFewRegistersStillGetAtLeastOneThread)
{
    // 512 registers for 1024 threads: halve until 512 / t >= 48, that is t = 8.
    Start("d:3.5:13:732000:6144:512:1024");
    EXPECT_EQ(Plan().ChosenThreads(0), 8);
    // Fewer than 48 registers in all: one thread per block is the floor.
    Start("d:3.5:13:732000:6144:40:1024");
    EXPECT_EQ(Plan().ChosenThreads(0), 1);
}

}  // namespace

#endif
