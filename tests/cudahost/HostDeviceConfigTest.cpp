#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "cudahost/HostDeviceConfig.h"
#include "cudahost/HostRuntime.h"

using zdev::DeviceProperties;
using zdev::Error;
using zdev::HostDeviceConfig;
using zdev::HostRuntime;

namespace {

// Sets the variables for one test and restores the state of the process afterwards.
class DevicesVariable : public ::testing::Test {
protected:
    static constexpr const char* names[2] = {"ZEMRA3D_HOST_DEVICES", "ZEMRA3D_HOST_WORKERS"};
    void SetUp() override
    {
        for (int i = 0; i < 2; ++i) {
            const char* old = std::getenv(names[i]);
            hadValue[i] = old != nullptr;
            if (hadValue[i])
                oldValue[i] = old;
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; ++i) {
            if (hadValue[i])
                setenv(names[i], oldValue[i].c_str(), 1);
            else
                unsetenv(names[i]);
        }
        HostRuntime::ReloadConfiguration();
    }
    bool hadValue[2] = {};
    std::string oldValue[2];
};

TEST(HostDeviceConfig, UnsetGivesOneHostCpuOfCapability75SizedAfterThisMachine)
{
    const HostDeviceConfig::Result result = HostDeviceConfig::Parse(nullptr);
    ASSERT_TRUE(result.error.empty());
    ASSERT_EQ(result.devices.size(), 1u);
    const DeviceProperties& d = result.devices[0];
    EXPECT_STREQ(d.name, "Host CPU");
    EXPECT_EQ(d.major, 7);
    EXPECT_EQ(d.minor, 5);
    EXPECT_EQ(d.multiprocessors, int(std::thread::hardware_concurrency()));
    EXPECT_EQ(d.maxThreadsPerBlock, 1024);
    EXPECT_EQ(d.registersPerBlock, 65536);
    EXPECT_EQ(d.globalMemory, std::size_t(sysconf(_SC_PHYS_PAGES)) * std::size_t(sysconf(_SC_PAGE_SIZE)) / 2);
    EXPECT_GT(d.clockKHz, 0);
    EXPECT_EQ(d.maxBlockDim[0], 1024);
    EXPECT_EQ(d.maxBlockDim[1], 1024);
    EXPECT_EQ(d.maxBlockDim[2], 64);
    EXPECT_EQ(d.maxGridDim[0], INT_MAX);
    EXPECT_EQ(d.maxGridDim[1], 65535);
    EXPECT_EQ(d.maxGridDim[2], 65535);
}

TEST(HostDeviceConfig, DeclaredDevicesKeepEveryFieldInOrder)
{
    const HostDeviceConfig::Result result =
        HostDeviceConfig::Parse("A:3.5:13:732000:6144:65536:1024;B:2.0:16:1150000:3072:32768:1024");
    ASSERT_TRUE(result.error.empty()) << result.error;
    ASSERT_EQ(result.devices.size(), 2u);
    const DeviceProperties& a = result.devices[0];
    EXPECT_STREQ(a.name, "A");
    EXPECT_EQ(a.major, 3);
    EXPECT_EQ(a.minor, 5);
    EXPECT_EQ(a.multiprocessors, 13);
    EXPECT_EQ(a.clockKHz, 732000);
    EXPECT_EQ(a.globalMemory, std::size_t(6144) * 1024 * 1024);
    EXPECT_EQ(a.registersPerBlock, 65536);
    EXPECT_EQ(a.maxThreadsPerBlock, 1024);
    const DeviceProperties& b = result.devices[1];
    EXPECT_STREQ(b.name, "B");
    EXPECT_EQ(b.major, 2);
    EXPECT_EQ(b.minor, 0);
    EXPECT_EQ(b.multiprocessors, 16);
    EXPECT_EQ(b.clockKHz, 1150000);
    EXPECT_EQ(b.globalMemory, std::size_t(3072) * 1024 * 1024);
    EXPECT_EQ(b.registersPerBlock, 32768);
    EXPECT_EQ(b.maxThreadsPerBlock, 1024);
}

TEST(HostDeviceConfig, ZeroDeclaresNoDevice)
{
    const HostDeviceConfig::Result result = HostDeviceConfig::Parse("0");
    EXPECT_TRUE(result.error.empty());
    EXPECT_TRUE(result.devices.empty());
}

TEST(HostDeviceConfig, GridLimitsFollowTheCapability)
{
    struct Case {
        const char* value;
        int grid[3];
    };
    const Case cases[] = {
        {"a:1.3:30:1296000:4096:16384:512", {65535, 65535, 1}},
        {"a:2.0:16:1150000:3072:32768:1024", {65535, 65535, 65535}},
        {"a:3.5:13:732000:6144:65536:1024", {INT_MAX, 65535, 65535}},
    };
    for (const Case& c : cases) {
        const HostDeviceConfig::Result result = HostDeviceConfig::Parse(c.value);
        ASSERT_EQ(result.devices.size(), 1u) << c.value;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(result.devices[0].maxGridDim[i], c.grid[i]) << c.value << " dimension " << i;
    }
    const HostDeviceConfig::Result small = HostDeviceConfig::Parse("s:1.0:1:1000:1:8192:32");
    ASSERT_EQ(small.devices.size(), 1u);
    EXPECT_EQ(small.devices[0].maxBlockDim[0], 32);
    EXPECT_EQ(small.devices[0].maxBlockDim[2], 32);
}

TEST(HostDeviceConfig, MalformedValuesDeclareNothingAndSayWhy)
{
    const char* const malformed[] = {
        "",
        ";",
        "A:3.5:13:732000:6144:65536:1024;",
        "A:3.5:13:732000:6144:65536",
        "A:3.5:13:732000:6144:65536:1024:7",
        ":3.5:13:732000:6144:65536:1024",
        "A:3:13:732000:6144:65536:1024",
        "A:3.:13:732000:6144:65536:1024",
        "A:.5:13:732000:6144:65536:1024",
        "A:3.5.1:13:732000:6144:65536:1024",
        "A:x.5:13:732000:6144:65536:1024",
        "A:3.5:-13:732000:6144:65536:1024",
        "A:3.5:+13:732000:6144:65536:1024",
        "A:3.5:13 :732000:6144:65536:1024",
        "A:3.5:13:732kHz:6144:65536:1024",
        "A:3.5:13:732000:99999999999:65536:1024",
        "A:3.5:0:732000:6144:65536:1024",
        "A:3.5:13:732000:0:65536:1024",
        "A:3.5:13:732000:6144:65536:0",
        "A:3.5:13:732000:6144:0:1024",
        "B:2.0:16:1150000:3072:32768:1024;A:3.5:13:732000:6144:65536",
        "1",
    };
    for (const char* value : malformed) {
        const HostDeviceConfig::Result result = HostDeviceConfig::Parse(value);
        EXPECT_FALSE(result.error.empty()) << "'" << value << "'";
        EXPECT_TRUE(result.devices.empty()) << "'" << value << "'";
    }
    const std::string longName(256, 'n');
    EXPECT_FALSE(HostDeviceConfig::Parse((longName + ":3.5:13:732000:6144:65536:1024").c_str()).error.empty());
    const std::string longestName(255, 'n');
    const HostDeviceConfig::Result longest = HostDeviceConfig::Parse((longestName + ":3.5:1:1:1:1:1").c_str());
    ASSERT_EQ(longest.devices.size(), 1u);
    EXPECT_EQ(std::string(longest.devices[0].name), longestName);
}

TEST_F(DevicesVariable, TheRuntimeReadsTheVariable)
{
    setenv("ZEMRA3D_HOST_DEVICES", "A:3.5:13:732000:6144:65536:1024;B:2.0:16:1150000:3072:32768:1024", 1);
    HostRuntime::ReloadConfiguration();
    int count = -1;
    ASSERT_EQ(zdev::GetDeviceCount(&count), Error::Success);
    EXPECT_EQ(count, 2);
    DeviceProperties b{};
    ASSERT_EQ(zdev::GetDeviceProperties(&b, 1), Error::Success);
    EXPECT_STREQ(b.name, "B");
    EXPECT_EQ(b.clockKHz, 1150000);

    unsetenv("ZEMRA3D_HOST_DEVICES");
    HostRuntime::ReloadConfiguration();
    ASSERT_EQ(zdev::GetDeviceCount(&count), Error::Success);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(zdev::GetDeviceProperties(&b, 0), Error::Success);
    EXPECT_STREQ(b.name, "Host CPU");
}

TEST_F(DevicesVariable, ZeroLeavesTheRuntimeWithoutDevices)
{
    setenv("ZEMRA3D_HOST_DEVICES", "0", 1);
    HostRuntime::ReloadConfiguration();
    int count = -1;
    EXPECT_EQ(zdev::GetDeviceCount(&count), Error::NoDevice);
    EXPECT_EQ(count, 0);
    void* p = nullptr;
    EXPECT_EQ(zdev::Malloc(&p, 16), Error::NoDevice);
    EXPECT_EQ(zdev::SetDevice(0), Error::NoDevice);
    DeviceProperties properties{};
    EXPECT_EQ(zdev::GetDeviceProperties(&properties, 0), Error::NoDevice);
    EXPECT_EQ(zdev::GetLastError(), Error::NoDevice);
}

TEST_F(DevicesVariable, AMalformedValueIsAConfigurationWarningAndLeavesNoDevices)
{
    setenv("ZEMRA3D_HOST_DEVICES", "A:3.5:13:fast:6144:65536:1024", 1);
    testing::internal::CaptureStderr();
    HostRuntime::ReloadConfiguration();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the layer does not print";
    const std::string message = zdev::ConfigurationWarnings();
    EXPECT_EQ(message.rfind("ZEMRA3D_HOST_DEVICES: ", 0), 0u) << message;
    EXPECT_NE(message.find("A:3.5:13:fast:6144:65536:1024"), std::string::npos) << message;
    EXPECT_EQ(message.back(), '\n');
    int count = -1;
    EXPECT_EQ(zdev::GetDeviceCount(&count), Error::NoDevice);
    EXPECT_EQ(count, 0);
    unsetenv("ZEMRA3D_HOST_DEVICES");
    HostRuntime::ReloadConfiguration();
    EXPECT_EQ(zdev::ConfigurationWarnings(), "") << "a good configuration clears the warning";
}

TEST(HostDeviceConfig, WorkersAreAWholeNumberFrom1To1024AndDefaultToTheHardwareThreads)
{
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const struct {
        const char* value;
        unsigned workers;
        bool understood;
    } cases[] = {
        {nullptr, hardware, true},
        {"1", 1, true},
        {"7", 7, true},
        {"1024", 1024, true},
        {"0", hardware, false},
        {"1025", hardware, false},
        {"-2", hardware, false},
        {"", hardware, false},
        {"2x", hardware, false},
        {" 2", hardware, false},
        {"99999999999", hardware, false},
    };
    for (const auto& c : cases) {
        std::string error = "stale";
        EXPECT_EQ(HostDeviceConfig::ParseWorkers(c.value, error), c.workers) << (c.value ? c.value : "unset");
        EXPECT_EQ(error.empty(), c.understood) << (c.value ? c.value : "unset") << ": " << error;
    }
}

TEST_F(DevicesVariable, TheRuntimeReadsTheWorkersVariable)
{
    setenv("ZEMRA3D_HOST_WORKERS", "2", 1);
    HostRuntime::ReloadConfiguration();
    EXPECT_EQ(HostRuntime::Workers(), 2u);

    setenv("ZEMRA3D_HOST_WORKERS", "many", 1);
    testing::internal::CaptureStderr();
    HostRuntime::ReloadConfiguration();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the layer does not print";
    const std::string message = zdev::ConfigurationWarnings();
    EXPECT_EQ(message.rfind("ZEMRA3D_HOST_WORKERS: ", 0), 0u) << message;
    EXPECT_NE(message.find("'many'"), std::string::npos) << message;
    EXPECT_NE(message.find("; " + std::to_string(HostRuntime::Workers()) + " workers a device\n"), std::string::npos)
        << message;
    EXPECT_EQ(HostRuntime::Workers(), std::max(1u, std::thread::hardware_concurrency()));
    int count = -1;
    EXPECT_EQ(zdev::GetDeviceCount(&count), Error::Success) << "the devices are still there";
    EXPECT_EQ(count, 1);
}

}  // namespace
