// Device discovery and solver choice as a host sees them: the library loaded from its file with
// host devices declared in the environment before it first asks for devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>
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
    ScopedHostDevices restore;
};

TEST_F(DeclaredDevices, OnlyTheBestCapabilityIsListed)
{
    Declare("F0:2.0:16:1150000:3072:32768:1024;F1:2.0:16:1150000:3072:32768:1024;K:3.5:13:732000:6144:65536:1024");
    InterfaceLibrary lib;
    EXPECT_EQ(lib.GetDeviceCount(), 0) << "nothing before discovery";
    lib.Initialize(true);
    EXPECT_EQ(lib.GetLastError(), 0);
    ASSERT_EQ(lib.GetDeviceCount(), 1);
    DeviceInfo info;
    std::memset(&info, 0x5A, sizeof info);
    lib.GetDeviceInfo(0, &info);
    EXPECT_EQ(info.physicalDevice, 2);
    EXPECT_EQ(info.major, 3);
    EXPECT_EQ(info.minor, 5);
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
    lib.ChooseSolver(3, 0, 0, 0);
    EXPECT_EQ(lib.GetLastError(), 0);
    lib.ChooseSolver(3, 2, 2, 1024);
    EXPECT_EQ(lib.GetLastError(), 0);
    lib.ChooseSolver(3, 3, 0, 0);
    EXPECT_EQ(lib.GetLastError(), 38);
    EXPECT_EQ(lib.Message(), "Not enough CUDA devices ready to use.");
    // Out of range: the six numbers -1 and "<none>"; the error state is not touched.
    for (int32_t index : {2, 5, -1}) {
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
    lib.ChooseSolver(3, 0, 5, 0);
    EXPECT_EQ(lib.GetLastError(), 0);
    lib.ChooseSolver(3, 0, 3, 0);
    EXPECT_EQ(lib.GetLastError(), 40);
    EXPECT_EQ(lib.Message(), "Unsupported configuration (at least one model part per device expected.");
}

TEST_F(DeclaredDevices, RequestsAreCheckedAgainstTheDevicesCapability)
{
    Declare("K:3.5:13:732000:6144:32768:1024;S:3.5:13:732000:6144:32768:512");
    InterfaceLibrary lib;
    lib.Initialize(true);
    ASSERT_EQ(lib.GetDeviceCount(), 2);
    lib.ChooseSolver(3, 1, 0, 1024);
    EXPECT_EQ(lib.GetLastError(), 0) << "1024 fits the first device's capability (and is capped to 512)";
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
    lib.ChooseSolver(1, 4, 0, 0);
    EXPECT_EQ(lib.GetLastError(), 0);
    lib.ChooseSolver(1, 65, 0, 0);
    EXPECT_EQ(lib.GetLastError(), 35);
}

TEST_F(DeclaredDevices, NoDeclaredDeviceAndMalformedListsLeaveTheListEmpty)
{
    for (const char* value : {"0", "K:3.5:13"}) {
        Declare(value);
        InterfaceLibrary lib;
        testing::internal::CaptureStderr();
        lib.Initialize(true);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lib.GetLastError(), 0) << value;
        EXPECT_EQ(lib.GetDeviceCount(), 0) << value;
        // A malformed list is a warning of the next load (InterfaceEnvironment), never printed.
        EXPECT_EQ(said, "") << value;
    }
}

}  // namespace

#endif

TEST_F(DeclaredDevices, SolverThreeRunsTheAnalysisOverTwoDevicesAsOneDeviceDoes)
{
    Declare("G0:3.5:13:732000:6144:65536:1024;G1:3.5:13:732000:6144:65536:1024");
    // A 10 x 2 x 2 steel bar, a force actuator at one end, a sensor at the other.
    std::string text = "ANALYSIS\n  cellsize 0.001\n  timestep 0.05\nEND\nMATERIALS\n  1 0 \"steel\" 7850 5900 3200\n"
                       "END\nCUBES\n  count 40\n  format 0\n  data\n";
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 10; ++x)
                text += "    " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " 1\n";
    text += "  end\nEND\nACTUATOR\n  shape point\n  position 1 1 1\n  input definition\n  method force\n"
            "  direction u\n  type fullpulse\n  waveform sine\n  envelope hannwindow\n  frequency 500\n"
            "  duration 2\n  phase 0\n  amplitude 1\nEND\nSENSOR\n  id 1\n  shape point\n  position 9 1 1\n"
            "  output u v w\n  filename \"sensor1.txt\"\nEND\n";
    const std::string file = testing::TempDir() + "solver_three_bar.txt";
    std::ofstream(file) << text;

    std::vector<uint8_t> records[2];
    int32_t calculated[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        InterfaceLibrary lib;
        lib.Initialize(true);
        lib.ChooseSolver(run == 0 ? 1 : 3, 0, run == 0 ? 0 : 2, 0);
        ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
        lib.LoadAnalysis(true, 0, file.c_str());
        ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
        EXPECT_EQ(lib.Iterate(60), 60);
        AnalysisInfo info{};
        lib.GetAnalysisInfo(&info);
        calculated[run] = info.calculatedNodes;
        bool isDouble = false;
        uint32_t columns = 0;
        int32_t rows = 0;
        const auto* data = static_cast<const uint8_t*>(lib.GetSensorData(1, &isDouble, &columns, &rows));
        ASSERT_EQ(rows, 60);
        ASSERT_EQ(columns, 3u);
        records[run].assign(data, data + size_t(rows) * columns * 8);
        lib.CleanUp();
    }
    EXPECT_EQ(calculated[1], calculated[0]);
    EXPECT_TRUE(records[1] == records[0]);
    double peak = 0;
    for (size_t i = 0; i < records[0].size(); i += 8) {
        double v;
        std::memcpy(&v, records[0].data() + i, 8);
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.0) << "the pulse reaches the sensor";
    std::remove(file.c_str());
}
