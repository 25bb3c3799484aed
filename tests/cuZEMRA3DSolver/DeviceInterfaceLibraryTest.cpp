// Device discovery and solver choice as a host sees them: the library loaded from its file with
// host devices declared in the environment before it first asks for devices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DeviceTestSupport.h"
#include "InterfaceLibrary.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceInfo.h"

#ifdef ZDEV_HOST_DEVICES

namespace {

// Declares the host devices for the libraries loaded during one test.
class DeclaredDevices : public ::testing::Test {
protected:
    static void Declare(const char* list) { ScopedHostDevices::Declare(list); }

private:
    // gtest builds a new fixture for each test, so this object exists before the test body
    // declares anything and goes away after it.
    ScopedHostDevices restore;
};

TEST_F(DeclaredDevices, OnlyTheBestCapabilityIsListed)
{
    // Two devices of 2.0 and one of 3.5: only the last is listed, at index 0, yet it keeps its
    // physical number 2.
    Declare("F0:2.0:16:1150000:3072:32768:1024;F1:2.0:16:1150000:3072:32768:1024;K:3.5:13:732000:6144:65536:1024");
    InterfaceLibrary lib;
    EXPECT_EQ(lib.GetDeviceCount(), 0) << "nothing before discovery";
    lib.Initialize(true);
    EXPECT_EQ(lib.GetLastError(), 0);
    ASSERT_EQ(lib.GetDeviceCount(), 1);
    DeviceInfo info;
    // The fill pattern keeps a field the call failed to write from passing by chance.
    std::memset(&info, 0x5A, sizeof info);
    lib.GetDeviceInfo(0, &info);
    EXPECT_EQ(info.physicalDevice, 2);
    EXPECT_EQ(info.major, 3);
    EXPECT_EQ(info.minor, 5);
    // 624 is 13 * 48, and the clock below is 732000 / 1024 = 714.8 cut to a whole number.
    EXPECT_EQ(info.cores, 624);
    EXPECT_EQ(info.clockRate, 714);
    EXPECT_EQ(info.globalMemory, 6144);
    EXPECT_STREQ(info.name, "K");
}

TEST_F(DeclaredDevices, IdenticalDevicesAreAllUsable)
{
    Declare("G0:3.5:13:732000:6144:65536:1024;G1:3.5:13:732000:6144:65536:1024");
    InterfaceLibrary lib;
    lib.Initialize(true);
    ASSERT_EQ(lib.GetDeviceCount(), 2);
    DeviceInfo info;
    lib.GetDeviceInfo(1, &info);
    EXPECT_EQ(info.physicalDevice, 1);
    EXPECT_STREQ(info.name, "G1");
    // The second argument is the number of devices wanted. 0 and 2 pass with two listed, 3 gives
    // error 38.
    lib.ChooseSolver(3, 0, 0, 0);
    EXPECT_EQ(lib.GetLastError(), 0);
    lib.ChooseSolver(3, 2, 2, 1024);
    EXPECT_EQ(lib.GetLastError(), 0);
    lib.ChooseSolver(3, 3, 0, 0);
    EXPECT_EQ(lib.GetLastError(), 38);
    EXPECT_EQ(lib.Message(), "Not enough CUDA devices ready to use.");
    // Out of range: the six numbers -1 and "<none>"; the error state is not touched.
    for (int32_t index : {2, 5, -1}) {
        // Refilled for each index, or the values left by the previous one could satisfy the check.
        std::memset(&info, 0x5A, sizeof info);
        lib.GetDeviceInfo(index, &info);
        ExpectNoDevice(info);
    }
    EXPECT_EQ(lib.GetLastError(), 38);
}

TEST_F(DeclaredDevices, PartsNeedAtLeastOnePerDevice)
{
    Declare("G0:3.5:13:732000:6144:65536:1024;G1:3.5:13:732000:6144:65536:1024;"
            "G2:3.5:13:732000:6144:65536:1024;G3:3.5:13:732000:6144:65536:1024");
    InterfaceLibrary lib;
    lib.Initialize(true);
    ASSERT_EQ(lib.GetDeviceCount(), 4);
    // Zero devices asked for means all four, so five parts are enough and three are refused with
    // error 40.
    lib.ChooseSolver(3, 0, 5, 0);
    EXPECT_EQ(lib.GetLastError(), 0);
    lib.ChooseSolver(3, 0, 3, 0);
    EXPECT_EQ(lib.GetLastError(), 40);
    EXPECT_EQ(lib.Message(), "Unsupported configuration (at least one model part per device expected.");
}

TEST_F(DeclaredDevices, RequestsAreCheckedAgainstTheDevicesCapability)
{
    // The two devices differ only in the last number, 1024 against 512.
    Declare("K:3.5:13:732000:6144:32768:1024;S:3.5:13:732000:6144:32768:512");
    InterfaceLibrary lib;
    lib.Initialize(true);
    ASSERT_EQ(lib.GetDeviceCount(), 2);
    lib.ChooseSolver(3, 1, 0, 1024);
    EXPECT_EQ(lib.GetLastError(), 0) << "1024 fits the first device's capability (and is capped to 512)";
    // Asking for all devices brings the second one into the check, and its 512 is below the 1024
    // requested; the message counts devices from 0.
    lib.ChooseSolver(3, 0, 0, 1024);
    EXPECT_EQ(lib.GetLastError(), 39);
    EXPECT_EQ(lib.Message(), "Not enough capabilities on physical CUDA device #1.");
}

TEST_F(DeclaredDevices, WithoutCudaNoDeviceIsListed)
{
    Declare("G0:3.5:13:732000:6144:65536:1024");
    InterfaceLibrary lib;
    lib.Initialize(false);
    EXPECT_EQ(lib.GetLastError(), 0);
    EXPECT_EQ(lib.GetDeviceCount(), 0);
    DeviceInfo info;
    lib.GetDeviceInfo(0, &info);
    ExpectNoDevice(info);
    // With 1 as first argument the count is not held against the empty device list: 4 passes,
    // while 65 is beyond what is accepted and gives error 35.
    lib.ChooseSolver(1, 4, 0, 0);
    EXPECT_EQ(lib.GetLastError(), 0);
    lib.ChooseSolver(1, 65, 0, 0);
    EXPECT_EQ(lib.GetLastError(), 35);
}

TEST_F(DeclaredDevices, NoDeclaredDeviceAndMalformedListsLeaveTheListEmpty)
{
    for (const char* value : {"0", "K:3.5:13"}) {
        // Declared before the library object exists, with a new library for each value, so nothing
        // found in one round carries over.
        Declare(value);
        InterfaceLibrary lib;
        testing::internal::CaptureStderr();
        lib.Initialize(true);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lib.GetLastError(), 0) << value;
        EXPECT_EQ(lib.GetDeviceCount(), 0) << value;
        // One comparison covers both cases: "0" is a valid way to declare no device and must stay
        // silent, while the cut-off entry must write something to stderr. Neither sets an error.
        EXPECT_EQ(said.empty(), std::string(value) == "0") << value << ": " << said;
    }
}

}  // namespace

#endif
