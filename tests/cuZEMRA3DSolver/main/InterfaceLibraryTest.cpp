// The library as a host sees it: loaded from its file, driven only through its exports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "InterfaceLibrary.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

namespace {

std::vector<std::string>* seen = nullptr;

void Record(SolverState* s)
{
    if (seen)
        seen->push_back("state " + std::to_string(s->state) + " file '" + s->analysisFile + "'");
}

void ExpectResetAnalysisInfo(const InterfaceLibrary& lib)
{
    AnalysisInfo info;
    std::memset(&info, 0x5A, sizeof info);
    lib.GetAnalysisInfo(&info);
    unsigned char expected[56] = {};
    for (int offset = 24; offset < 56; ++offset)
        expected[offset] = 0xFF;  // eight int32 fields of -1
    EXPECT_EQ(std::memcmp(&info, expected, sizeof expected), 0);
}

}  // namespace

TEST(InterfaceLibrary, ExportsEveryFunctionByNameAndHidesTheRest)
{
    InterfaceLibrary lib;  // binding every export would have thrown
    EXPECT_EQ(lib.Symbol("_ZN13SolverContext10InitializeEb"), nullptr);
    EXPECT_EQ(lib.Symbol("_ZN18PiezoInterpolation5BuildEv"), nullptr);
}

TEST(InterfaceLibrary, VersionIsTheHeadersAndAnswersBeforeInitialize)
{
    InterfaceLibrary lib;
    const std::string version = lib.GetVersion();
    EXPECT_EQ(version, ZEMRA3D_VERSION);
    EXPECT_EQ(version, std::to_string(ZEMRA3D_VERSION_MAJOR) + "." + std::to_string(ZEMRA3D_VERSION_MINOR) + "."
                           + std::to_string(ZEMRA3D_VERSION_PATCH));
    EXPECT_EQ(lib.GetLastError(), 6) << "the version call leaves the gate as it was";
}

TEST(InterfaceLibrary, FreshLibraryKeepsEveryGuardedCallClosedUntilInitialize)
{
    InterfaceLibrary lib;
    std::vector<std::string> events;
    seen = &events;
    SolverState* record = lib.SetCallbacks(Record, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->state, SolverState::StateNone);

    EXPECT_EQ(lib.GetLastError(), 6);
    EXPECT_STREQ(lib.GetLastErrorString(), "Library not initialized (call cuZEMRA3D_Initialize first).");
    EXPECT_STREQ(lib.GetWarnings(), "");
    EXPECT_EQ(lib.GetDeviceCount(), 0);
    ExpectResetAnalysisInfo(lib);

    const double values[2] = {};
    bool isDouble = true;
    uint32_t columns = 7;
    int32_t rows = 7;
    int32_t count = 7;
    lib.ChooseSolver(1, 4, 0, 0);
    lib.LoadAnalysis(false, 0, "no-such-file.txt");
    EXPECT_EQ(lib.Iterate(10), 0);
    EXPECT_EQ(lib.GetSensorData(1, &isDouble, &columns, &rows), nullptr);
    EXPECT_EQ(rows, -1);
    EXPECT_EQ(columns, 7u);
    lib.SaveSensorData(1);
    lib.ClearSensorBuffer(1);
    lib.DumpData(1, 0, 0, nullptr, nullptr);
    EXPECT_EQ(lib.GetData(1, "u0", &isDouble, &count), nullptr);
    EXPECT_EQ(count, 7);
    lib.PutData(1, "u0", true, 2, values);
    lib.CleanUp();

    BenchmarkInfo bench;
    std::memset(&bench, 0xAB, sizeof bench);
    lib.GetBenchmarkInfo(&bench);
    const BenchmarkInfo zero{};
    EXPECT_EQ(std::memcmp(&bench, &zero, sizeof bench), 0);

    EXPECT_EQ(lib.GetLastError(), 6);
    EXPECT_EQ(record->state, SolverState::StateNone);
    EXPECT_TRUE(events.empty());
    ExpectResetAnalysisInfo(lib);

    lib.Initialize(false);
    EXPECT_EQ(lib.GetLastError(), 0);
    EXPECT_STREQ(lib.GetLastErrorString(), "No error.");
    EXPECT_EQ(lib.GetDeviceCount(), 0);
    seen = nullptr;
}

TEST(InterfaceLibrary, CallsNeedingAnAnalysisReportModelNotLoaded)
{
    InterfaceLibrary lib;
    lib.Initialize(false);
    std::vector<std::string> events;
    seen = &events;
    lib.SetCallbacks(Record, nullptr);
    const double values[1] = {};
    int32_t rows = 0;
    struct Call {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Call> calls = {
        {"Iterate", [&] { EXPECT_EQ(lib.Iterate(3), 0); }},
        {"GetSensorData", [&] { EXPECT_EQ(lib.GetSensorData(1, nullptr, nullptr, &rows), nullptr); }},
        {"SaveSensorData", [&] { lib.SaveSensorData(1); }},
        {"ClearSensorBuffer", [&] { lib.ClearSensorBuffer(1); }},
        {"DumpData", [&] { lib.DumpData(1, 0, 0, "c", "r"); }},
        {"GetData", [&] { EXPECT_EQ(lib.GetData(1, "u0", nullptr, nullptr), nullptr); }},
        {"PutData", [&] { lib.PutData(1, "u0", true, 1, values); }},
    };
    for (const Call& call : calls) {
        events.clear();
        lib.Initialize(false);
        call.run();
        EXPECT_EQ(lib.GetLastError(), 11) << call.name;
        EXPECT_EQ(lib.Message(), "Model not loaded.") << call.name;
        // Each guarded call ends idle, with one notification.
        EXPECT_EQ(events, std::vector<std::string>{"state 1 file ''"}) << call.name;
    }
    seen = nullptr;
}

TEST(InterfaceLibrary, HostErrorsFromOneToTenCloseTheGateUntilInitialize)
{
    struct Case {
        int32_t code;
        bool closes;
    };
    for (const Case& c : {Case{1, true}, Case{3, true}, Case{10, true}, Case{-4, true}, Case{11, false}, Case{0, false},
                          Case{150, false}}) {
        InterfaceLibrary lib;
        lib.Initialize(false);
        std::vector<std::string> events;
        seen = &events;
        SolverState* record = lib.SetCallbacks(Record, nullptr);
        lib.SetError(c.code, "host says no");
        EXPECT_EQ(lib.GetLastError(), c.code);
        EXPECT_STREQ(lib.GetLastErrorString(), "host says no");
        EXPECT_EQ(events, std::vector<std::string>{"state 1 file ''"});

        lib.LoadAnalysis(false, 0, "no-such-file.txt");
        lib.Iterate(1);
        if (c.closes) {
            EXPECT_EQ(lib.GetLastError(), c.code) << c.code;
            EXPECT_STREQ(lib.GetLastErrorString(), "host says no");
            EXPECT_EQ(events.size(), 1u) << c.code;
            EXPECT_EQ(record->analysisFile[0], '\0');
            lib.Initialize(false);
            EXPECT_EQ(lib.GetLastError(), 0);
        }
        lib.Iterate(1);
        EXPECT_EQ(lib.GetLastError(), 11) << c.code;
        seen = nullptr;
    }
}

TEST(InterfaceLibrary, HostErrorTextIsCutTo8191Characters)
{
    InterfaceLibrary lib;
    const std::string longText(9000, 'x');
    lib.SetError(12, longText.c_str());
    EXPECT_EQ(std::string(lib.GetLastErrorString()), longText.substr(0, 8191));
    lib.SetError(12, nullptr);
    EXPECT_STREQ(lib.GetLastErrorString(), "");
}

TEST(InterfaceLibrary, ChooseSolverChecksItsArguments)
{
    struct Case {
        int32_t id, count, partsOrExponent, threads;
        int32_t code;
        const char* message;
    };
    const char* invalid = "Invalid argument.";
    const Case cases[] = {
        {1, 0, 0, 0, 0, "No error."},
        {1, 64, 0, 0, 0, "No error."},
        {1, 65, 0, 0, 35, invalid},
        {1, -1, 0, 0, 35, invalid},
        {2, 1, -40, 0, 0, "No error."},
        {2, 0, 40, 0, 0, "No error."},
        {2, 2, 0, 0, 35, invalid},
        {2, 0, 41, 0, 35, invalid},
        {2, 0, -41, 0, 35, invalid},
        {3, 5, 0, 0, 35, invalid},
        {3, -1, 0, 0, 35, invalid},
        {3, 1, 0, 0, 38, "Not enough CUDA devices ready to use."},
        {3, 0, 17, 0, 35, invalid},
        {3, 0, -1, 0, 35, invalid},
        {3, 0, 0, 100, 35, invalid},
        {3, 0, 0, 256, 0, "No error."},
        {0, 0, 0, 0, 34, "Invalid solver ID (1, 2 and 3 are correct)."},
        {4, 0, 0, 0, 34, "Invalid solver ID (1, 2 and 3 are correct)."},
    };
    InterfaceLibrary lib;
    lib.Initialize(false);
    for (const Case& c : cases) {
        lib.ChooseSolver(c.id, c.count, c.partsOrExponent, c.threads);
        EXPECT_EQ(lib.GetLastError(), c.code) << c.id << " " << c.count << " " << c.partsOrExponent << " " << c.threads;
        EXPECT_EQ(lib.Message(), c.message);
    }
}

TEST(InterfaceLibrary, CleanUpWithoutAnAnalysisSucceedsAndPublishesTheClearedFile)
{
    InterfaceLibrary lib;
    lib.Initialize(false);
    lib.SetError(40, "left over");
    std::vector<std::string> events;
    seen = &events;
    lib.SetCallbacks(Record, nullptr);
    lib.CleanUp();
    EXPECT_EQ(lib.GetLastError(), 0);
    EXPECT_EQ(events, std::vector<std::string>{"state 1 file ''"});
    ExpectResetAnalysisInfo(lib);
    seen = nullptr;
}

TEST(InterfaceLibrary, InitializeListsOnlyTheBestDevicesWhenAskedToUseCuda)
{
    ScopedHostDevices declared("A:3.5:13:732000:6144:65536:1024;B:2.0:16:1150000:3072:32768:1024;"
                               "C:3.5:13:732000:6144:65536:1024");
    InterfaceLibrary lib;
    DeviceInfo info;
    lib.GetDeviceInfo(0, &info);
    ExpectNoDevice(info);
    EXPECT_EQ(lib.GetDeviceCount(), 0);

    lib.Initialize(true);
    EXPECT_EQ(lib.GetLastError(), 0);
    ASSERT_EQ(lib.GetDeviceCount(), 2);
    struct Expected {
        int32_t physical;
        const char* name;
    };
    const Expected expected[] = {{0, "A"}, {2, "C"}};
    for (int32_t i = 0; i < 2; ++i) {
        lib.GetDeviceInfo(i, &info);
        EXPECT_EQ(info.physicalDevice, expected[i].physical);
        EXPECT_EQ(info.major, 3);
        EXPECT_EQ(info.minor, 5);
        EXPECT_EQ(info.cores, 13 * 48);
        EXPECT_EQ(info.clockRate, 732000 / 1024);
        EXPECT_EQ(info.globalMemory, 6144);
        EXPECT_STREQ(info.name, expected[i].name);
    }
    for (int32_t index : {2, 5, -1}) {
        lib.GetDeviceInfo(index, &info);
        ExpectNoDevice(info);
    }
    // Neither device call touches the error state.
    lib.SetError(40, "kept");
    lib.GetDeviceCount();
    lib.GetDeviceInfo(0, &info);
    EXPECT_EQ(lib.GetLastError(), 40);

    lib.Initialize(false);
    EXPECT_EQ(lib.GetDeviceCount(), 0);
}

TEST(InterfaceLibrary, ChooseSolverChecksMultiDeviceChoicesAgainstTheListedDevices)
{
    ScopedHostDevices declared("A:3.5:13:732000:6144:65536:512;B:3.5:13:732000:6144:65536:512");
    InterfaceLibrary lib;
    lib.Initialize(true);
    ASSERT_EQ(lib.GetDeviceCount(), 2);
    struct Case {
        int32_t count, parts, threads;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "No error."},
        {2, 5, 256, 0, "No error."},
        {3, 0, 0, 38, "Not enough CUDA devices ready to use."},
        {0, 1, 0, 40, "Unsupported configuration (at least one model part per device expected."},
        {0, 0, 1024, 39, "Not enough capabilities on physical CUDA device #0."},
        {0, 0, 512, 0, "No error."},
    };
    for (const Case& c : cases) {
        lib.ChooseSolver(3, c.count, c.parts, c.threads);
        EXPECT_EQ(lib.GetLastError(), c.code) << c.count << " " << c.parts << " " << c.threads;
        EXPECT_EQ(lib.Message(), c.message);
    }
}
