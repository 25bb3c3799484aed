// The snapshot call through the loaded library: its gate, its argument checks and its file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "InterfaceLibrary.h"

namespace {

// A 3 x 2 x 2 aluminium block pushed at one corner.
const char* const Block = R"(ANALYSIS
  cellsize 1
  timestep 0.05
END
MATERIALS
  1 0 "aluminium" 2.7e-3 6.32e6 3.13e6
END
CUBES
  count 12
  format 0
  data
    0 0 0 1
    1 0 0 1
    2 0 0 1
    0 1 0 1
    1 1 0 1
    2 1 0 1
    0 0 1 1
    1 0 1 1
    2 0 1 1
    0 1 1 1
    1 1 1 1
    2 1 1 1
  end
END
ACTUATOR
  shape point
  position 2 1 1
  input definition
  method force
  direction u
  type fullpulse
  waveform sine
  envelope hannwindow
  frequency 2000
  duration 0.5
  phase 0
  amplitude 1
END
SENSOR
  id 1
  shape point
  position 0 0 0
  output u
  filename "sensor.txt"
END
DUMP
  id 1
  output u0
  filename "dump.txt"
END
)";

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SnapshotInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory = std::filesystem::temp_directory_path() / ("zemra_snapshot_" + std::to_string(getpid()));
        std::filesystem::create_directories(directory);
        std::ofstream(directory / "block.txt") << Block;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::filesystem::path directory;
};

}  // namespace

TEST_F(SnapshotInterface, ClosedBeforeInitializeAndWithoutModel)
{
    InterfaceLibrary lib;
    const auto file = (directory / "a.vti").string();
    lib.WriteSnapshot(file.c_str(), "u0", 0, 0);
    EXPECT_EQ(lib.GetLastError(), 6);
    lib.Initialize(false);
    lib.WriteSnapshot(file.c_str(), "u0", 0, 0);
    EXPECT_EQ(lib.GetLastError(), 11);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SnapshotInterface, RefusesBadArgumentsAndUnwritableNames)
{
    InterfaceLibrary lib;
    lib.Initialize(false);
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(true, 0, (directory / "block.txt").string().c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    const auto file = (directory / "a.vti").string();
    const auto nowhere = (directory / "none" / "a.vti").string();
    const struct {
        const char* name;
        const char* output;
        int axis;
        int code;
    } cases[] = {
        {file.c_str(), "", 0, 35},
        {file.c_str(), "u", 0, 35},
        {file.c_str(), "u3", 0, 35},
        {file.c_str(), "x0", 0, 35},
        {file.c_str(), "u0", 4, 35},
        {file.c_str(), "u0", -1, 35},
        {"", "u0", 0, 35},
        {nullptr, "u0", 0, 35},
        {file.c_str(), nullptr, 0, 35},
        {nowhere.c_str(), "u0", 0, 26},
    };
    for (const auto& c : cases) {
        lib.WriteSnapshot(c.name, c.output, c.axis, 0);
        EXPECT_EQ(lib.GetLastError(), c.code)
            << (c.name ? c.name : "(null)") << " " << (c.output ? c.output : "(null)") << " " << c.axis;
    }
    // Nodes lie at z = -1 .. 1: the plane z = 2 holds none.
    lib.WriteSnapshot(file.c_str(), "u0", 3, 2);
    EXPECT_EQ(lib.GetLastError(), 35);
    lib.WriteSnapshot(file.c_str(), "u0", 3, 1);
    EXPECT_EQ(lib.GetLastError(), 0);
    EXPECT_TRUE(std::filesystem::remove(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    // Coordinates beyond 16 bits are not taken modulo 2^16: 65537 is not the plane 1, INT_MIN + 1 not 1.
    // The dump writes into the working directory.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    for (const int32_t coordinate : {65537, INT32_MAX, INT32_MIN + 1, -32769, 32768}) {
        lib.WriteSnapshot(file.c_str(), "u0", 3, coordinate);
        EXPECT_EQ(lib.GetLastError(), 35) << coordinate;
        EXPECT_FALSE(std::filesystem::exists(file)) << coordinate;
        // The dump of a plane compares 16-bit values too, and refuses alike; the file stays as it was.
        std::ofstream(directory / "dump.txt", std::ios::binary) << "before\n";
        lib.DumpData(1, 3, coordinate, "", "");
        EXPECT_EQ(lib.GetLastError(), 35) << coordinate;
        EXPECT_EQ(ReadAll(directory / "dump.txt"), "before\n") << coordinate;
    }
    // A 16-bit coordinate without nodes keeps its meaning: the dump's file gets its header only.
    lib.DumpData(1, 3, 1000, "", "");
    EXPECT_EQ(lib.GetLastError(), 0);
    EXPECT_EQ(ReadAll(directory / "dump.txt").find("before"), std::string::npos);
    lib.DumpData(1, 3, 1, "", "");
    EXPECT_EQ(lib.GetLastError(), 0);
    EXPECT_GT(ReadAll(directory / "dump.txt").size(), 20u);
    std::filesystem::current_path(before);
}

TEST_F(SnapshotInterface, WritesAnImageOfTheCalculatedNodes)
{
    InterfaceLibrary lib;
    lib.Initialize(false);
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(false, 0, (directory / "block.txt").string().c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    lib.Iterate(5);
    const auto file = directory / "b.vti";
    lib.WriteSnapshot(file.string().c_str(), "w0u0", 0, 0);
    ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    const std::string text = ReadAll(file);
    // Cubes 0..2 x 0..1 x 0..1 have their nodes at -1..2 x -1..1 x -1..1: 4 x 3 x 3 points, 3 x 2 x 2 cells.
    EXPECT_NE(text.find("WholeExtent=\"-1 2 -1 1 -1 1\""), std::string::npos);
    const auto w = text.find("Name=\"W0\""), u = text.find("Name=\"U0\""), f = text.find("Name=\"f\"");
    ASSERT_NE(f, std::string::npos);
    EXPECT_LT(f, w);
    EXPECT_LT(w, u);
    EXPECT_NE(text.find("type=\"Float32\" Name=\"W0\""), std::string::npos);
    // Appended blocks: 36 flags, two of 36 floats, 12 materials, each after 8 bytes of count.
    const std::string start = "<AppendedData encoding=\"raw\">\n   _";
    ASSERT_NE(text.find(start), std::string::npos);
    const auto data = text.find(start) + start.size();
    const std::size_t tail = std::strlen("\n  </AppendedData>\n</VTKFile>\n");
    EXPECT_EQ(text.size() - data - tail, 4 * 8 + 2 * 36 * 4 + 36 + 12);
    uint64_t count = 0;
    std::memcpy(&count, text.data() + data, 8);
    EXPECT_EQ(count, 36u);
    std::memcpy(&count, text.data() + data + 8 + 36, 8);
    EXPECT_EQ(count, 36u * 4);
    // Every cell holds a cube of material 1.
    EXPECT_EQ(text.substr(text.size() - tail - 12, 12), std::string(12, '\1'));
}
