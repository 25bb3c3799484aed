// Every binding function against the recording fake solver: which function it calls, with which
// arguments, and how it turns the answers into MATLAB's flat results.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BindingLibrary.h"
#include "FakeSolver.h"

namespace {

class BindingForwarding : public ::testing::Test {
protected:
    BindingLibrary lib{ZEMRA_FAKE_SOLVER};
    FakeSolver& fake = *reinterpret_cast<FakeSolver* (*)()>(lib.SolverSymbol("FakeSolver_State"))();

    void SetUp() override
    {
        fake.lastError = 0;
        fake.errorOnCall = 57;  // a code no call would otherwise leave
    }
};

struct Forwarded {
    const char* what;
    std::function<int32_t(BindingLibrary&)> call;
    const char* function;
    std::vector<int32_t> ints;
};

}  // namespace

TEST_F(BindingForwarding, ErrorReturningFunctionsForwardTheirArgumentsAndReturnTheErrorTheCallLeft)
{
    const std::vector<Forwarded> table = {
        {"Initialize", [](BindingLibrary& b) { return b.Initialize(true); }, "Initialize", {0, 0, 0, 0}},
        {"LoadAnalysis",
         [](BindingLibrary& b) { return b.LoadAnalysis(false, 2, "a.txt"); },
         "LoadAnalysis",
         {2, 0, 0, 0}},
        {"SaveSensorData", [](BindingLibrary& b) { return b.SaveSensorData(7); }, "SaveSensorData", {7, 0, 0, 0}},
        {"ClearSensorBuffer",
         [](BindingLibrary& b) { return b.ClearSensorBuffer(-3); },
         "ClearSensorBuffer",
         {-3, 0, 0, 0}},
        {"DumpData", [](BindingLibrary& b) { return b.DumpData(4, 3, 9, "c", "r"); }, "DumpData", {4, 3, 9, 0}},
        {"CleanUp", [](BindingLibrary& b) { return b.CleanUp(); }, "CleanUp", {0, 0, 0, 0}},
        {"ChooseSolver",
         [](BindingLibrary& b) { return b.ChooseSolver(3, 2, 5, 256); },
         "ChooseSolver",
         {3, 2, 5, 256}},
    };
    for (const Forwarded& row : table) {
        fake.lastError = 0;
        const int calls = fake.calls;
        EXPECT_EQ(row.call(lib), 57) << row.what;
        EXPECT_EQ(fake.calls, calls + 1) << row.what;
        EXPECT_STREQ(fake.last.function, row.function) << row.what;
        EXPECT_EQ(std::vector<int32_t>(fake.last.ints, fake.last.ints + 4), row.ints) << row.what;
    }
    lib.Initialize(true);
    EXPECT_TRUE(fake.last.flag);
    lib.LoadAnalysis(false, 2, "a.txt");
    EXPECT_FALSE(fake.last.flag);
    EXPECT_STREQ(fake.last.text[0], "a.txt");
}

TEST_F(BindingForwarding, PassThroughFunctionsReturnTheSolversAnswers)
{
    fake.lastError = 23;
    fake.errorText = "Specified sensor does not exist.";
    fake.warnings = "a warning";
    fake.deviceCount = 3;
    fake.iterateResult = 37;
    fake.version = "9.8.7";
    EXPECT_EQ(lib.GetLastError(), 23);
    EXPECT_STREQ(lib.GetLastErrorString(), "Specified sensor does not exist.");
    EXPECT_EQ(lib.GetWarnings(), fake.warnings);
    EXPECT_EQ(lib.GetDeviceCount(), 3);
    EXPECT_STREQ(lib.GetVersion(), "9.8.7");
    EXPECT_EQ(lib.Iterate(100), 37);
    EXPECT_STREQ(fake.last.function, "Iterate");
    EXPECT_EQ(fake.last.ints[0], 100);
}

TEST_F(BindingForwarding, DumpNamesDefaultOnlyWhenBothAreMissing)
{
    struct Row {
        const char* coords;
        const char* results;
        bool coordsGiven, resultsGiven;
        const char* coordsSeen;
        const char* resultsSeen;
    };
    const Row rows[] = {
        {nullptr, nullptr, true, true, "coords", "results"},
        {nullptr, "r", false, true, "", "r"},
        {"c", nullptr, true, false, "c", ""},
        {"", "", true, true, "", ""},
    };
    for (const Row& row : rows) {
        lib.DumpData(1, 0, 0, row.coords, row.results);
        EXPECT_EQ(fake.last.textGiven[0], row.coordsGiven);
        EXPECT_EQ(fake.last.textGiven[1], row.resultsGiven);
        EXPECT_STREQ(fake.last.text[0], row.coordsSeen);
        EXPECT_STREQ(fake.last.text[1], row.resultsSeen);
    }
}

TEST_F(BindingForwarding, PutDataPassesAnyNonZeroPrecisionAsTrue)
{
    const double values[3] = {1, 2, 3};
    for (const auto& [given, expected] :
         std::vector<std::pair<int32_t, bool>>{{7, true}, {1, true}, {-1, true}, {256, true}, {0, false}}) {
        lib.PutData(5, "au", given, 3, values);
        EXPECT_STREQ(fake.last.function, "PutData");
        EXPECT_EQ(fake.last.flag, expected) << given;
        EXPECT_EQ(fake.last.ints[2], expected ? 1 : 0) << "the byte the solver received for " << given;
        EXPECT_EQ(fake.last.ints[0], 5);
        EXPECT_EQ(fake.last.ints[1], 3);
        EXPECT_STREQ(fake.last.text[0], "au");
        EXPECT_EQ(fake.last.data, values);
        EXPECT_EQ(lib.GetLastError(), 57);
    }
}

TEST_F(BindingForwarding, AnalysisInformationBecomesElevenDoubles)
{
    fake.analysis = AnalysisInfo{};
    fake.analysis.precision = 2;  // any non-zero byte means double
    fake.analysis.cellSize = 0.25;
    fake.analysis.timeStep = 0.04;
    const int32_t counts[8] = {124, 125, 7, 43200, 58564, 90774, 2147483647, -5};
    std::memcpy(&fake.analysis.nx, counts, sizeof counts);
    const double* info = lib.GetAnalysisInfo();
    const double expected[11] = {1.0, 0.25, 0.04, 124, 125, 7, 43200, 58564, 90774, 2147483647.0, -5};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(info[i], expected[i]) << i;
    fake.analysis.precision = 0;
    EXPECT_EQ(lib.GetAnalysisInfo()[0], 0.0);
    EXPECT_EQ(lib.GetAnalysisInfo(), info) << "one static storage";
}

TEST_F(BindingForwarding, BenchmarkInformationBecomesTwentyFourDoubles)
{
    fake.benchmark = BenchmarkInfo{};
    fake.benchmark.stats[0] = {12, 3, 7, 0.5, 2.5, 1.25};
    fake.benchmark.stats[1] = {0x180000001ull, 4294967295u, 1, 1.0, 1.0, 1.0};  // low 32 bits, signed
    fake.benchmark.stats[2] = {0xFFFFFFFFull, 0, 0, 0, 0, 0};
    fake.benchmark.stats[3] = {0x100000000ull, 2, 2, -0.0, 1e-300, 3e300};
    const double* b = lib.GetBenchmarkInfo();
    const double expected[24] = {12, 3, 7, 0.5, 2.5, 1.25, -2147483647.0, 4294967295.0, 1,    1.0, 1.0, 1.0, -1.0, 0, 0,
                                 0,  0, 0, 0,   2,   2,    -0.0,          1e-300,       3e300};
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(b[i], expected[i]) << i;
}

TEST_F(BindingForwarding, DevicePropertiesAndNameAreCopiedOut)
{
    fake.device = DeviceInfo{4, 3, 5, 624, 714, 6144, {}};
    std::strcpy(fake.device.name, "Tesla K20");
    const int32_t* properties = lib.GetDeviceProperties(2);
    EXPECT_EQ(fake.last.ints[0], 2);
    const int32_t expected[6] = {4, 3, 5, 624, 714, 6144};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(properties[i], expected[i]) << i;
    EXPECT_STREQ(lib.GetDeviceName(1), "Tesla K20");
    EXPECT_EQ(fake.last.ints[0], 1);
    // A name that fills all 256 bytes still ends within the storage.
    std::memset(fake.device.name, 'x', sizeof fake.device.name);
    EXPECT_EQ(std::strlen(lib.GetDeviceName(0)), 255u);
}

TEST_F(BindingForwarding, SensorDataRecord)
{
    const double samples[6] = {1, 2, 3, 4, 5, 6};
    fake.sensorData = samples;
    fake.sensorDouble = true;
    fake.sensorColumns = 2;
    fake.sensorRows = 3;
    const cuZEMRA3Dm_SensorData* record = lib.GetSensorData(9);
    EXPECT_EQ(fake.last.ints[0], 9);
    EXPECT_EQ(record->rows, 3);
    EXPECT_EQ(record->columns, 2u);
    EXPECT_EQ(record->data, samples);
    EXPECT_EQ(record->isDouble, 1);

    fake.sensorData = nullptr;  // the call fails
    EXPECT_EQ(lib.GetSensorData(8), record);
    EXPECT_EQ(record->rows, -1);
    EXPECT_EQ(record->data, nullptr);
    EXPECT_EQ(record->columns, 0u) << "nothing left from the earlier sensor";
    EXPECT_EQ(record->isDouble, 0);
    EXPECT_EQ(lib.GetLastError(), 57);
}

TEST_F(BindingForwarding, SetDataRecordCountsColumnsItself)
{
    const float values[4] = {1, 2, 3, 4};
    fake.setData = values;
    fake.setDouble = false;
    fake.setCount = 2;
    const cuZEMRA3Dm_SetData* record = lib.GetData(4, "rhu0");
    EXPECT_EQ(fake.last.ints[0], 4);
    EXPECT_STREQ(fake.last.text[0], "rhu0");
    EXPECT_EQ(record->count, 2);
    EXPECT_EQ(record->columns, 2);
    EXPECT_EQ(record->data, values);
    EXPECT_EQ(record->isDouble, 0);

    fake.setData = nullptr;
    const struct {
        const char* columns;
        int32_t expected;
    } failures[] = {{"rhu0", 2}, {"rhu", 1}, {"", 0}, {nullptr, 0}};
    for (const auto& row : failures) {
        record = lib.GetData(5, row.columns);
        EXPECT_EQ(record->columns, row.expected);
        EXPECT_EQ(record->data, nullptr);
        EXPECT_EQ(record->count, 0);
        EXPECT_EQ(lib.GetLastError(), 57);
    }
}
