// The sensors and materials of the loaded analysis through the loaded library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "InterfaceLibrary.h"

namespace {

// The order in the text matters to the tests: sensors stand as 7, 3, 12 to show that they are
// listed by id, materials as 1, 9, 4 to show that they keep the file's order. The materials use
// formats 0, 1 and 2, one each. The argument becomes the output list of sensor 12.
std::string Analysis(const std::string& longOutput)
{
    return R"(ANALYSIS
  cellsize 1
  timestep 0.05
  starttime 2.5
END
MATERIALS
  1 0 "aluminium" 2.7e-3 6.32e6 3.13e6
  9 1 "Steel Plate, 2" 7.85e-3 2.1e11 0.3
  4 2 "warm" 0 0 2.7e-3  0 0 70e9  0 0 0.33
END
CUBES
  count 4
  format 0
  data
    0 0 0 1
    1 0 0 1
    0 1 0 1
    1 1 0 1
  end
END
ACTUATOR
  shape point
  position 1 1 0
  input definition
  method force
  direction w
  type fullpulse
  waveform sine
  envelope none
  frequency 0
  duration 0.5
  phase 0
END
SENSOR
  id 7
  shape point
  position 1 0 0
  output u w
  filename "seven.txt"
END
SENSOR
  id 3
  shape point
  position 0 1 -1
  output m v u
  filename "three.txt"
END
SENSOR
  id 12
  shape point
  position 0 0 0
  output )" + longOutput
           + R"(
  filename "twelve.txt"
END
)";
}

class SensorInfoInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        directory = std::filesystem::temp_directory_path() / ("zemra_sensorinfo_" + std::to_string(getpid()));
        std::filesystem::create_directories(directory);
        // Forty letters, u v w m repeated ten times, are more than the 35 that a SensorInfo record
        // holds.
        std::string letters;
        for (int i = 0; i < 40; ++i)
            letters += std::string(1, "uvwm"[i % 4]) + " ";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test loads it.
        std::ofstream(directory / "a.txt") << Analysis(letters);
    }
    void TearDown() override
    {
        // With an error code the removal does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::filesystem::path directory;
};

}  // namespace

TEST_F(SensorInfoInterface, ClosedBeforeInitializeAndWithoutModel)
{
    InterfaceLibrary lib;
    EXPECT_EQ(lib.GetSensorCount(), 0);
    EXPECT_EQ(lib.GetLastError(), 6);
    lib.Initialize(false);
    EXPECT_EQ(lib.GetSensorCount(), 0);
    EXPECT_EQ(lib.GetLastError(), 11);
    SensorInfo info;
    // Every byte becomes 0x5A, so an id that still reads 0x5A5A5A5A shows that the failed call
    // left the record alone.
    std::memset(&info, 0x5A, sizeof info);
    lib.GetSensorInfo(0, &info);
    EXPECT_EQ(lib.GetLastError(), 11);
    EXPECT_EQ(info.id, 0x5A5A5A5A);
}

TEST_F(SensorInfoInterface, ListsTheSensorsByIdWithTheirNodesAndColumns)
{
    InterfaceLibrary lib;
    lib.Initialize(false);
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(true, 0, (directory / "a.txt").string().c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.Message();
    ASSERT_EQ(lib.GetSensorCount(), 3);
    EXPECT_EQ(lib.GetLastError(), 0);

    SensorInfo info;
    lib.GetSensorInfo(0, &info);
    ASSERT_EQ(lib.GetLastError(), 0) << lib.Message();
    // Position 0 is the lowest id, although sensor 3 is second in the file.
    EXPECT_EQ(info.id, 3);
    EXPECT_EQ(info.x, 0);
    EXPECT_EQ(info.y, 1);
    EXPECT_EQ(info.z, -1);
    EXPECT_EQ(info.outputCount, 3);
    // The letters keep the order of the file, "m v u", but come back in upper case and without
    // blanks.
    EXPECT_STREQ(info.output, "MVU");
    EXPECT_DOUBLE_EQ(info.startTime, 2.5);

    lib.GetSensorInfo(1, &info);
    EXPECT_EQ(info.id, 7);
    EXPECT_STREQ(info.output, "UW");
    EXPECT_EQ(info.x, 1);

    // A list longer than the record keeps its count; the record holds its first 35 letters.
    lib.GetSensorInfo(2, &info);
    EXPECT_EQ(info.id, 12);
    EXPECT_EQ(info.outputCount, 40);
    EXPECT_EQ(std::strlen(info.output), 35u);
    EXPECT_EQ(std::string(info.output, 8), "UVWMUVWM");
    // The recorded data must have all 40 columns: only the info record is cut, not the output.
    // GetSensorData takes the sensor's id, 12, where GetSensorInfo took its position, 2.
    lib.Iterate(2);
    bool isDouble = false;
    uint32_t columns = 0;
    int32_t rows = 0;
    lib.GetSensorData(12, &isDouble, &columns, &rows);
    EXPECT_EQ(columns, 40u);

    // One past the last position, a negative one and a very large one must all be refused with the
    // record untouched.
    for (int32_t index : {3, -1, 1 << 30}) {
        std::memset(&info, 0x5A, sizeof info);
        lib.GetSensorInfo(index, &info);
        EXPECT_EQ(lib.GetLastError(), 23) << index;
        EXPECT_EQ(lib.Message(), "Specified sensor does not exist.");
        EXPECT_EQ(info.id, 0x5A5A5A5A);
    }
    // The position is valid here, so the error comes from the null record alone.
    lib.GetSensorInfo(0, nullptr);
    EXPECT_EQ(lib.GetLastError(), 35);
    // After CleanUp the library answers as it did before a model was loaded.
    lib.CleanUp();
    EXPECT_EQ(lib.GetSensorCount(), 0);
    EXPECT_EQ(lib.GetLastError(), 11);
}

TEST_F(SensorInfoInterface, ListsTheMaterialsInTheFilesOrderWithoutTheAir)
{
    InterfaceLibrary lib;
    lib.Initialize(false);
    EXPECT_EQ(lib.GetMaterialCount(), 0);
    EXPECT_EQ(lib.GetLastError(), 11);
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(true, 0, (directory / "a.txt").string().c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.Message();
    ASSERT_EQ(lib.GetMaterialCount(), 3);

    MaterialInfo info;
    lib.GetMaterialInfo(0, &info);
    // The index is the number written in the file, not the position asked for.
    EXPECT_EQ(info.index, 1);
    EXPECT_STREQ(info.name, "aluminium");
    EXPECT_EQ(info.temperatureDependent, 0);
    EXPECT_EQ(info.density, 2.7e-3);
    EXPECT_EQ(info.cl, 6.32e6);
    EXPECT_EQ(info.ct, 3.13e6);

    // Format 1: the velocities from E and nu; names as the reader keeps them.
    lib.GetMaterialInfo(1, &info);
    EXPECT_EQ(info.index, 9);
    // "Steel Plate, 2" loses its capitals, blanks and comma.
    EXPECT_STREQ(info.name, "steelplate2");
    const double e = 2.1e11, nu = 0.3, rho = 7.85e-3;
    // With these values cL is about 6.00e6 mm/s and cT about 3.21e6 mm/s.
    EXPECT_DOUBLE_EQ(info.cl, std::sqrt(e * (1 - nu) / ((1 + nu) * (1 - 2 * nu) * rho)));
    EXPECT_DOUBLE_EQ(info.ct, std::sqrt(e / (2 * (1 + nu)) / rho));

    // Format 2 at the room temperature: constant coefficients give format 1's values.
    lib.GetMaterialInfo(2, &info);
    EXPECT_EQ(info.index, 4);
    EXPECT_EQ(info.temperatureDependent, 1);
    EXPECT_DOUBLE_EQ(info.density, 2.7e-3);
    // Only the last coefficient of each triple is nonzero, so temperature has no effect; 1.33 is 1
    // + nu, and cT is about 3.12e6 mm/s.
    EXPECT_DOUBLE_EQ(info.ct, std::sqrt(70e9 / (2 * 1.33) / 2.7e-3));

    // A bad material position gives error 35, where a bad sensor position gives 23.
    for (int32_t index : {3, -1}) {
        std::memset(&info, 0x5A, sizeof info);
        lib.GetMaterialInfo(index, &info);
        EXPECT_EQ(lib.GetLastError(), 35) << index;
        EXPECT_EQ(info.index, 0x5A5A5A5A);
    }
}
