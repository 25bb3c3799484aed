// The binding over the real solver library: the edge cases a MATLAB user meets first and one
// analysis run through it, with the MAT dump read back by libmatio.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BindingLibrary.h"
#include "cuZEMRA3DSolver/Matio.h"

namespace {

const std::filesystem::path examples = ZEMRA_EXAMPLES;

std::filesystem::path RealSolver()
{
    return std::filesystem::path(ZEMRA_BIN_DIR) / "libcuZEMRA3D.so";
}

// Runs in a directory of its own, where the solver writes its files.
class WorkDirectory {
public:
    explicit WorkDirectory(const std::filesystem::path& directory) : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(directory);
    }
    ~WorkDirectory() { std::filesystem::current_path(previous); }

private:
    std::filesystem::path previous;
};

// The plate example with a second dump, in MAT format, beside the text one.
std::filesystem::path PlateWithMatDump(const std::filesystem::path& directory)
{
    std::filesystem::copy_file(examples / "plate" / "plate_cubes.txt", directory / "plate_cubes.txt");
    std::ifstream in(examples / "plate" / "plate.txt");
    std::stringstream text;
    text << in.rdbuf()
         << "\nDUMP\n  ID = 2\n  Output = u0 w0\n  FileName = \"plate_dump.mat\"\n  FileFormat = mat\nEND\n";
    std::ofstream(directory / "plate.txt") << text.str();
    return directory / "plate.txt";
}

}  // namespace

TEST(BindingSolver, AnalysisInformationBeforeAnyLoad)
{
    InOwnProcess([] {
        BindingLibrary lib(RealSolver());
        EXPECT_EQ(lib.GetLastError(), 6);
        const double* info = lib.GetAnalysisInfo();
        const double expected[11] = {0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(info[i], expected[i]) << i;
        const cuZEMRA3Dm_SensorData* sensor = lib.GetSensorData(1);
        EXPECT_EQ(sensor->rows, -1);
        EXPECT_EQ(sensor->data, nullptr);
        EXPECT_EQ(lib.Iterate(3), 0);
        EXPECT_EQ(lib.GetLastError(), 6);
        const double* bench = lib.GetBenchmarkInfo();
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(bench[i], 0.0) << i;
        EXPECT_EQ(lib.Initialize(false), 0);
        EXPECT_STREQ(lib.GetDeviceName(0), "<none>");
        EXPECT_EQ(lib.GetDeviceProperties(0)[5], -1);
    });
}

TEST(BindingSolver, SetDataOfAMissingSetStillCountsItsColumns)
{
    InOwnProcess([] {
        BindingLibrary lib(RealSolver());
        ASSERT_EQ(lib.Initialize(false), 0);
        ASSERT_EQ(lib.ChooseSolver(1, 1, 0, 0), 0);
        ASSERT_EQ(lib.LoadAnalysis(true, 0, (examples / "sets" / "sets.txt").c_str()), 0) << lib.GetLastErrorString();
        const cuZEMRA3Dm_SetData* missing = lib.GetData(5, "rhu0");
        EXPECT_EQ(missing->columns, 2);
        EXPECT_EQ(missing->data, nullptr);
        EXPECT_EQ(lib.GetLastError(), 30);

        std::vector<double> moved(48);
        for (std::size_t i = 0; i < moved.size(); ++i)
            moved[i] = 0.5 * static_cast<double>(i) - 3;
        lib.PutData(1, "av", 7, 48, moved.data());
        ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
        const cuZEMRA3Dm_SetData* read = lib.GetData(1, "v0rh");
        ASSERT_EQ(lib.GetLastError(), 0);
        ASSERT_EQ(read->count, 48);
        ASSERT_EQ(read->columns, 2);
        EXPECT_EQ(read->isDouble, 1);
        const auto* values = static_cast<const double*>(read->data);
        for (int i = 0; i < 48; ++i) {
            EXPECT_EQ(values[2 * i], moved[i]) << i;
            EXPECT_DOUBLE_EQ(values[2 * i + 1], 7.85e-3) << i;
        }
        lib.PutData(1, "av", 1, 47, moved.data());
        EXPECT_EQ(lib.GetLastError(), 32);
    });
}

TEST(BindingSolver, APlateRunWithADumpOfDefaultNames)
{
    InOwnProcess([] {
        BindingLibrary lib(RealSolver());
        WorkDirectory work(lib.Directory());
        const auto analysis = PlateWithMatDump(lib.Directory());
        ASSERT_EQ(lib.Initialize(false), 0);
        ASSERT_EQ(lib.ChooseSolver(1, 2, 0, 0), 0);
        ASSERT_EQ(lib.LoadAnalysis(true, 0, analysis.c_str()), 0) << lib.GetLastErrorString();
        EXPECT_STREQ(lib.GetWarnings(), "");
        const double* info = lib.GetAnalysisInfo();
        EXPECT_EQ(info[0], 1.0);
        EXPECT_EQ(info[1], 1.0);
        EXPECT_DOUBLE_EQ(info[2], 0.05);
        EXPECT_EQ(info[6], 120 * 120 * 3);
        const int nodes = static_cast<int>(info[7]);

        ASSERT_EQ(lib.Iterate(80), 80);
        const double* bench = lib.GetBenchmarkInfo();
        EXPECT_EQ(bench[0], 80);
        EXPECT_LE(bench[3], bench[5]);
        EXPECT_LE(bench[5], bench[4]);
        for (int sensor = 1; sensor <= 3; ++sensor) {
            const cuZEMRA3Dm_SensorData* record = lib.GetSensorData(sensor);
            EXPECT_EQ(record->rows, 80);
            EXPECT_EQ(record->columns, 2u);
            EXPECT_EQ(record->isDouble, 1);
            EXPECT_EQ(lib.SaveSensorData(sensor), 0);
        }
        EXPECT_TRUE(std::filesystem::exists(lib.Directory() / "plate_sensor3.txt"));

        ASSERT_EQ(lib.DumpData(2, 0, 0, nullptr, nullptr), 0) << lib.GetLastErrorString();
        std::vector<MatioVariable> variables;
        ASSERT_TRUE(MatioRead((lib.Directory() / "plate_dump.mat").string(), variables));
        ASSERT_EQ(variables.size(), 2u);
        EXPECT_EQ(variables[0].name, "coords");
        EXPECT_EQ(variables[0].rows, static_cast<std::size_t>(nodes));
        EXPECT_EQ(variables[0].columns, 4u);
        EXPECT_EQ(variables[1].name, "results");
        EXPECT_EQ(variables[1].rows, static_cast<std::size_t>(nodes));
        EXPECT_EQ(variables[1].columns, 2u);

        EXPECT_EQ(lib.DumpData(7, 0, 0, nullptr, nullptr), 24);
        EXPECT_EQ(lib.ClearSensorBuffer(1), 0);
        EXPECT_EQ(lib.GetSensorData(1)->rows, 0);
        EXPECT_EQ(lib.CleanUp(), 0);
        EXPECT_EQ(lib.GetAnalysisInfo()[3], -1);
        EXPECT_EQ(lib.Iterate(1), 0);
        EXPECT_EQ(lib.GetLastError(), 11);
    });
}
