// Loading, running and stopping real analyses through the loaded library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#  include <windows.h>
#  include <tlhelp32.h>
#endif

#include "DeviceTestSupport.h"
#include "InterfaceLibrary.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUUpdatePlan.h"
#include "cuZEMRA3DSolver/Solver/Cpu/StepSignal.h"

namespace {

// A 2 x 2 x 2 steel block with one force actuator and one sensor.
const char* const BlockAnalysis = R"(ANALYSIS
  cellsize 0.001
  timestep 0.05
END
MATERIALS
  1 0 "steel" 7850 5900 3200
END
CUBES
  count 8
  format 0
  data
    0 0 0 1
    1 0 0 1
    0 1 0 1
    1 1 0 1
    0 0 1 1
    1 0 1 1
    0 1 1 1
    1 1 1 1
  end
END
ACTUATOR
  shape point
  position 1 1 1
  input definition
  method force
  direction u
  type fullpulse
  waveform sine
  envelope hannwindow
  frequency 500
  duration 2
  phase 0
  amplitude 1
END
SENSOR
  id 1
  shape point
  position 0 0 0
  output u v w
  filename "sensor1.txt"
END
)";

// The block with a piezo patch on its top face; `points` is the patch's point list.
std::string WithPiezo(const std::string& points, int count)
{
    std::string text = BlockAnalysis;
    text += "PIEZO\n  id 3\n  position 0 0 1\n  direction 0 0 1\n  method force\n  count " + std::to_string(count)
            + "\n  data\n" + points + "  end\n" + "  table\n    id 1\n    count 3\n    data 0.5 1 0.5 end\n  end\n"
            + "  table\n    id 2\n    count 3\n    data 1 2 1 end\n  end\nEND\n";
    return text;
}

class TempDir {
public:
    TempDir() : path(FreshDirectory("zemra_iface_load_")) {}
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string Write(const std::string& name, const std::string& text) const
    {
        const auto file = path / name;
        std::ofstream(file) << text;
        return file.string();
    }
    std::filesystem::path path;
};

// The threads this process has now.
int ThreadsOfThisProcess()
{
    int count = 0;
#ifdef _WIN32
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
#else
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
#endif
    return count;
}

// The callbacks reach the running test through these.
std::vector<std::string>* events = nullptr;
int stopAtStep = -1;
// What the host does inside each notification of a running batch.
std::function<void(SolverState*)> duringBatch;

void Notify(SolverState* s)
{
    if (events)
        events->push_back("state " + std::to_string(s->state) + " file '"
                          + std::filesystem::path(s->analysisFile).filename().string() + "'");
    if (s->state == SolverState::StateIterating && s->step == stopAtStep)
        s->stopRequested = 1;
    if (duringBatch && s->state == SolverState::StateIterating)
        duringBatch(s);
}

std::vector<std::string>* files = nullptr;

void NotifyFiles(SolverState* s)
{
    if (files)
        files->push_back("state " + std::to_string(s->state) + " current '" + s->currentFile + "'");
}

class InterfaceLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        stopAtStep = -1;
        events = nullptr;
        duringBatch = nullptr;
        record = lib.SetCallbacks(Notify, nullptr);
        lib.Initialize(false);
        block = dir.Write("block.txt", BlockAnalysis);
    }
    void TearDown() override
    {
        events = nullptr;
        duringBatch = nullptr;
    }

    // The sensor's buffered rows as raw bytes.
    std::vector<uint8_t> SensorBytes(int32_t id)
    {
        bool isDouble = false;
        uint32_t columns = 0;
        int32_t rows = 0;
        const auto* p = static_cast<const uint8_t*>(lib.GetSensorData(id, &isDouble, &columns, &rows));
        if (!p || rows <= 0)
            return {};
        return std::vector<uint8_t>(p, p + size_t(rows) * columns * (isDouble ? 8 : 4));
    }

    int32_t SensorRows(int32_t id)
    {
        bool isDouble = false;
        uint32_t columns = 0;
        int32_t rows = 0;
        lib.GetSensorData(id, &isDouble, &columns, &rows);
        return rows;
    }

    void ExpectNoModel()
    {
        AnalysisInfo info;
        lib.GetAnalysisInfo(&info);
        EXPECT_EQ(info.precision, 0);
        EXPECT_EQ(info.cellSize, 0.0);
        EXPECT_EQ(info.nx, -1);
        EXPECT_EQ(info.allNodes, -1);
        EXPECT_EQ(info.deviceMemoryMiB, -1);
        EXPECT_EQ(record->analysisFile[0], '\0');
        EXPECT_EQ(lib.Iterate(1), 0);
        EXPECT_EQ(lib.GetLastError(), 11);
    }

    InterfaceLibrary lib;
    TempDir dir;
    std::string block;
    SolverState* record = nullptr;
};

}  // namespace

TEST_F(InterfaceLoad, LoadsTheBlockOnTheCpuSolverAndDescribesIt)
{
    std::vector<std::string> seen;
    events = &seen;
    lib.ChooseSolver(1, 2, 0, 0);
    ASSERT_EQ(lib.GetLastError(), 0);
    seen.clear();
    for (bool doublePrecision : {false, true}) {
        lib.LoadAnalysis(doublePrecision, 0, block.c_str());
        ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
        AnalysisInfo info;
        lib.GetAnalysisInfo(&info);
        EXPECT_EQ(info.precision, doublePrecision ? 1 : 0);
        EXPECT_DOUBLE_EQ(info.cellSize, 0.001);
        EXPECT_NEAR(info.timeStep, 0.05, 1e-12);
        // Margin of 2 around the 2-cube block; 3^3 calculated nodes and their 5^3 halo.
        EXPECT_EQ(info.nx, 6);
        EXPECT_EQ(info.ny, 6);
        EXPECT_EQ(info.nz, 6);
        EXPECT_EQ(info.modelCells, 8);
        EXPECT_EQ(info.calculatedNodes, 27);
        EXPECT_EQ(info.allNodes, 125);
        EXPECT_GE(info.hostMemoryMiB, 1);
        EXPECT_EQ(info.deviceMemoryMiB, 0);
        EXPECT_STREQ(record->analysisFile, block.c_str());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"state 2 file 'block.txt'", "state 1 file 'block.txt'",
                                              "state 2 file 'block.txt'", "state 1 file 'block.txt'"}));
}

TEST_F(InterfaceLoad, StopDuringStep37EndsTheBatchThereAndTheNextBatchContinues)
{
    lib.ChooseSolver(1, 2, 0, 0);
    lib.LoadAnalysis(true, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();

    stopAtStep = 37;
    EXPECT_EQ(lib.Iterate(100), 37);
    EXPECT_EQ(lib.GetLastError(), 28);
    EXPECT_EQ(lib.Message(), "Solver stopped by external signal.");
    EXPECT_EQ(record->step, 37);
    EXPECT_EQ(record->totalSteps, 100);
    EXPECT_EQ(record->state, SolverState::StateIdle);
    // The 37 recorded samples reached the sensor's buffer.
    bool isDouble = false;
    uint32_t columns = 0;
    int32_t rows = 0;
    EXPECT_NE(lib.GetSensorData(1, &isDouble, &columns, &rows), nullptr);
    EXPECT_EQ(rows, 37);
    EXPECT_EQ(columns, 3u);
    EXPECT_TRUE(isDouble);

    stopAtStep = -1;
    EXPECT_EQ(lib.Iterate(100), 100);
    EXPECT_EQ(lib.GetLastError(), 0);
    EXPECT_EQ(record->stopRequested, 0);
    EXPECT_EQ(SensorRows(1), 137);

    BenchmarkInfo bench;
    lib.GetBenchmarkInfo(&bench);
    EXPECT_EQ(bench.stats[0].count, 137u);
    EXPECT_GE(bench.stats[0].max, bench.stats[0].min);
}

TEST_F(InterfaceLoad, IterateZeroPublishesAnEmptyBatchAndSucceeds)
{
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(false, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    EXPECT_EQ(lib.Iterate(3), 3);
    EXPECT_EQ(lib.Iterate(0), 0);
    EXPECT_EQ(lib.GetLastError(), 0);
    EXPECT_EQ(record->totalSteps, 0);
    EXPECT_EQ(record->step, 0);
    EXPECT_EQ(SensorRows(1), 3);
}

TEST_F(InterfaceLoad, AFailedLoadLeavesNoModelAndPassesTheReadersCode)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t code;
        const char* message;  // the reader's text, after its position prefix
    };
    std::string noActuator = BlockAnalysis;
    noActuator.erase(noActuator.find("ACTUATOR"), noActuator.find("SENSOR") - noActuator.find("ACTUATOR"));
    const std::vector<Case> cases = {
        {"materials-first.txt", "MATERIALS\n1 0 \"steel\" 7850 5900 3200\nEND\n", 134,
         "ANALYSIS section must be defined first."},
        {"zero-cell.txt", "ANALYSIS\ncellsize 0\ntimestep 0.05\nEND\n", 119, "Invalid proverty value provided."},
        {"no-actuator.txt", noActuator, 143, "At least one ACTUATOR or one PIEZO must be defined."},
    };
    lib.ChooseSolver(1, 2, 0, 0);
    for (const Case& c : cases) {
        lib.LoadAnalysis(false, 0, block.c_str());
        ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
        std::vector<std::string> seen;
        events = &seen;
        lib.LoadAnalysis(false, 0, dir.Write(c.name, c.text).c_str());
        events = nullptr;
        EXPECT_EQ(lib.GetLastError(), c.code) << c.name;
        const std::string text = lib.GetLastErrorString();
        EXPECT_NE(text.find(std::string(c.name) + "\", line "), std::string::npos) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        const std::string file = std::string("'") + c.name + "'";
        EXPECT_EQ(seen, (std::vector<std::string>{"state 2 file " + file, "state 1 file " + file, "state 1 file ''"}));
        ExpectNoModel();
    }
    lib.LoadAnalysis(false, 0, (dir.path / "missing.txt").string().c_str());
    EXPECT_EQ(lib.GetLastError(), 103);
    ExpectNoModel();
}

TEST_F(InterfaceLoad, GpuSelectionsFailCleanlyAndLeaveTheLibraryUsable)
{
    struct Selection {
        int32_t id, count, partsOrExponent;
    };
    // Solver 1 with count 0 is the selection of a freshly loaded library.
    for (const Selection& s : {Selection{1, 0, 0}, Selection{2, 0, 3}, Selection{3, 0, 0}}) {
        lib.ChooseSolver(s.id, s.count, s.partsOrExponent, 0);
        ASSERT_EQ(lib.GetLastError(), 0) << s.id;
        lib.LoadAnalysis(false, 0, block.c_str());
        EXPECT_EQ(lib.GetLastError(), 38) << s.id;
        EXPECT_EQ(lib.Message(), "Not enough CUDA devices ready to use.");
        ExpectNoModel();
    }
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(false, 0, block.c_str());
    EXPECT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    EXPECT_EQ(lib.Iterate(2), 2);
}

TEST_F(InterfaceLoad, AFailedChooseSolverKeepsThePreviousSelection)
{
    lib.ChooseSolver(1, 4, 0, 0);
    lib.ChooseSolver(1, 65, 0, 0);
    EXPECT_EQ(lib.GetLastError(), 35);
    lib.LoadAnalysis(false, 0, block.c_str());
    EXPECT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
}

TEST_F(InterfaceLoad, CleanUpDiscardsTheAnalysisAndANewLoadReplacesIt)
{
    lib.ChooseSolver(1, 2, 0, 0);
    lib.LoadAnalysis(false, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0);
    EXPECT_EQ(lib.Iterate(4), 4);
    EXPECT_EQ(SensorRows(1), 4);
    // Reloading starts from a fresh model: nothing buffered, timers restarted.
    lib.LoadAnalysis(false, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0);
    EXPECT_EQ(SensorRows(1), 0);
    BenchmarkInfo bench;
    lib.GetBenchmarkInfo(&bench);
    EXPECT_EQ(bench.stats[0].count, 0u);

    lib.CleanUp();
    EXPECT_EQ(lib.GetLastError(), 0);
    lib.GetBenchmarkInfo(&bench);
    const BenchmarkInfo zero{};
    EXPECT_EQ(std::memcmp(&bench, &zero, sizeof bench), 0);
    ExpectNoModel();
    EXPECT_EQ(SensorRows(1), -1);
}

TEST_F(InterfaceLoad, UnknownSensorDumpAndSetIdsAreReported)
{
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(false, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0);
    EXPECT_EQ(SensorRows(9), -1);
    EXPECT_EQ(lib.GetLastError(), 23);
    lib.SaveSensorData(9);
    EXPECT_EQ(lib.GetLastError(), 23);
    lib.ClearSensorBuffer(9);
    EXPECT_EQ(lib.GetLastError(), 23);
    lib.DumpData(9, 0, 0, "c", "r");
    EXPECT_EQ(lib.GetLastError(), 24);
    int32_t count = 0;
    EXPECT_EQ(lib.GetData(9, "u0", nullptr, &count), nullptr);
    EXPECT_EQ(lib.GetLastError(), 30);
    // The analysis is still there.
    EXPECT_EQ(lib.Iterate(1), 1);
    EXPECT_EQ(lib.GetLastError(), 0);
}

TEST_F(InterfaceLoad, WarningsOfTheLastLoadAreKept)
{
    // Cube temperatures given for a material that does not depend on temperature.
    std::string withTemperatures = BlockAnalysis;
    withTemperatures.replace(withTemperatures.find("format 0"), 8, "format 1");
    for (const char* cube : {"0 0 0 1", "1 0 0 1", "0 1 0 1", "1 1 0 1", "0 0 1 1", "1 0 1 1", "0 1 1 1", "1 1 1 1"}) {
        const auto at = withTemperatures.find(std::string(cube) + "\n");
        withTemperatures.insert(at + std::strlen(cube), " 40");
    }
    const std::string warned = dir.Write("warm.txt", withTemperatures);
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(false, 0, warned.c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    EXPECT_STREQ(lib.GetWarnings(),
                 "Temperatures of cells made of material #1 were ignored, because material is defined as "
                 "non-temperature dependent.\n");
    lib.LoadAnalysis(false, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0);
    EXPECT_STREQ(lib.GetWarnings(), "");
}

// The library does not print: what it cannot follow in its environment comes back as warnings of
// the load, after the model's, also when the load then fails.
TEST(InterfaceEnvironment, ARefusedCpuPathIsAWarningOfTheLoad)
{
    const char* previous = std::getenv(CPUUpdatePlan::PathVariable);
    const std::string saved = previous ? previous : "";
    setenv(CPUUpdatePlan::PathVariable, "fastest", 1);
    std::string widest;
    for (int k = 0; CPUUpdatePlan::PathName(k) && widest.empty(); ++k)
        if (CPUUpdatePlan::Runs(CPUUpdatePlan::PathName(k)))
            widest = CPUUpdatePlan::PathName(k);
    TempDir dir;
    const std::string block = dir.Write("block.txt", BlockAnalysis);
    testing::internal::CaptureStderr();
    {
        InterfaceLibrary lib;  // a fresh copy reads the variable anew
        lib.Initialize(false);
        lib.ChooseSolver(1, 2, 0, 0);
        lib.LoadAnalysis(false, 0, block.c_str());
        EXPECT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
        EXPECT_EQ(lib.Iterate(3), 3);
        EXPECT_EQ(std::string(lib.GetWarnings()),
                  "ZEMRA_CPU_UPDATE=fastest is not one of avx512, avx2, generic; the CPU update runs " + widest
                      + ".\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (previous)
        setenv(CPUUpdatePlan::PathVariable, saved.c_str(), 1);
    else
        unsetenv(CPUUpdatePlan::PathVariable);
}

TEST(InterfaceEnvironment, MalformedHostDevicesAreAWarningOfTheFailedLoad)
{
    const ScopedHostDevices devices("A:3.5:13:fast:6144:65536:1024");
    TempDir dir;
    const std::string block = dir.Write("block.txt", BlockAnalysis);
    testing::internal::CaptureStderr();
    {
        InterfaceLibrary lib;
        lib.Initialize(true);
        EXPECT_EQ(lib.GetDeviceCount(), 0);
        lib.ChooseSolver(1, 0, 0, 0);
        lib.LoadAnalysis(false, 0, block.c_str());
        EXPECT_EQ(lib.GetLastError(), 38);
        const std::string warnings = lib.GetWarnings();
        EXPECT_EQ(warnings.rfind("ZEMRA3D_HOST_DEVICES: ", 0), 0u) << warnings;
        EXPECT_NE(warnings.find("A:3.5:13:fast:6144:65536:1024"), std::string::npos) << warnings;
        EXPECT_NE(warnings.find("; no host devices are available\n"), std::string::npos) << warnings;
        // The CPU solver does not depend on the host devices: its load says nothing of them.
        lib.ChooseSolver(1, 1, 0, 0);
        lib.LoadAnalysis(false, 0, block.c_str());
        EXPECT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
        EXPECT_STREQ(lib.GetWarnings(), "");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(InterfaceLoad, PiezoPatchesAreInterpolatedWhileLoading)
{
    lib.ChooseSolver(1, 2, 0, 0);
    lib.LoadAnalysis(true, 0,
                     dir.Write("piezo.txt", WithPiezo("    0 0 t 1 1 1\n    1 0 i\n    2 0 t 2 2 2\n", 3)).c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    EXPECT_EQ(lib.Iterate(5), 5);
    EXPECT_EQ(lib.GetLastError(), 0);

    // The pending point at column 2, row 0 has sources only to its left.
    lib.LoadAnalysis(true, 0,
                     dir.Write("bad-piezo.txt", WithPiezo("    0 0 t 1 1 1\n    1 0 t 2 2 2\n    2 0 i\n", 3)).c_str());
    EXPECT_EQ(lib.GetLastError(), 22);
    EXPECT_EQ(lib.Message(), "Unable to interpolate piezo #3 point (2, 0).");
    ExpectNoModel();
}

TEST_F(InterfaceLoad, SavingASensorPublishesItsFile)
{
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(false, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0);
    EXPECT_EQ(lib.Iterate(4), 4);
    // The library writes sensor files relative to the working directory.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    std::vector<std::string> seen;
    files = &seen;
    lib.SetCallbacks(NotifyFiles, nullptr);
    lib.SaveSensorData(1);
    files = nullptr;
    std::filesystem::current_path(previous);
    EXPECT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    EXPECT_TRUE(std::filesystem::exists(dir.path / "sensor1.txt"));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "state 4 current 'sensor1.txt'");
    EXPECT_EQ(seen.back().rfind("state 1", 0), 0u) << seen.back();
}

TEST_F(InterfaceLoad, NullFileNameFailsLikeAnUnreadableFile)
{
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(false, 0, nullptr);
    EXPECT_GT(lib.GetLastError(), 99) << lib.GetLastErrorString();
    ExpectNoModel();
}

TEST_F(InterfaceLoad, SetsAndDumpsOfTheAnalysisAreReachable)
{
    const std::string text = std::string(BlockAnalysis)
                             + "SET\n  id 5\n  count 3\n  data\n    0 0 0\n    1 0 0\n    0 1 0\n  end\nEND\n"
                             + "DUMP\n  id 1\n  output u0 v0 w0\n  filename \"dump1.txt\"\nEND\n";
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(true, 0, dir.Write("sets.txt", text).c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    EXPECT_EQ(lib.Iterate(2), 2);

    const double values[3] = {};
    lib.PutData(5, "u0", true, 2, values);
    EXPECT_EQ(lib.GetLastError(), 32);
    EXPECT_EQ(lib.Message(), "Wrong number of set elements (3 expected).");
    lib.PutData(5, "u0", true, 3, nullptr);
    EXPECT_EQ(lib.GetLastError(), 35);

    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    std::vector<std::string> seen;
    files = &seen;
    lib.SetCallbacks(NotifyFiles, nullptr);
    lib.DumpData(1, 0, 0, "coords", "results");
    files = nullptr;
    std::filesystem::current_path(previous);
    EXPECT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    EXPECT_TRUE(std::filesystem::exists(dir.path / "dump1.txt"));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "state 5 current 'dump1.txt'");
    EXPECT_EQ(seen.back().rfind("state 1", 0), 0u) << seen.back();
    // The analysis survives every failed request.
    EXPECT_EQ(lib.Iterate(1), 1);
    EXPECT_EQ(lib.GetLastError(), 0);
}

TEST_F(InterfaceLoad, AStopRequestFromAnotherThreadEndsALongBatch)
{
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(false, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0);
    // What a host's signal handler or monitor thread does: write 1 into the record's stop word.
    std::thread host([this] {
        while (std::atomic_ref<int32_t>(record->step).load() < 10)
            std::this_thread::yield();
        std::atomic_ref<int32_t>(record->stopRequested).store(1);
    });
    const int32_t requested = 100000000;
    const int32_t done = lib.Iterate(requested);
    host.join();
    EXPECT_EQ(lib.GetLastError(), 28);
    EXPECT_GE(done, 10);
    EXPECT_LT(done, requested);
    EXPECT_EQ(SensorRows(1), done);
}

TEST_F(InterfaceLoad, CleanUpAndIterateFromTheProgressCallbackAreRefusedAndTheBatchFinishes)
{
    lib.ChooseSolver(1, 2, 0, 0);
    lib.LoadAnalysis(true, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    std::vector<int32_t> codes;
    duringBatch = [&](SolverState* s) {
        if (s->step != 5)
            return;
        lib.CleanUp();
        codes.push_back(lib.GetLastError());
        EXPECT_EQ(lib.Iterate(10), 0);
        codes.push_back(lib.GetLastError());
        EXPECT_EQ(lib.Message(), "Another call into the solver library is still running (calls must not overlap).");
    };
    EXPECT_EQ(lib.Iterate(20), 20);
    duringBatch = nullptr;
    EXPECT_EQ(codes, (std::vector<int32_t>{45, 45}));
    EXPECT_EQ(lib.GetLastError(), 0);
    EXPECT_EQ(record->step, 20);
    EXPECT_STREQ(record->analysisFile, block.c_str());
    EXPECT_EQ(SensorRows(1), 20);
    AnalysisInfo info;
    lib.GetAnalysisInfo(&info);
    EXPECT_EQ(info.calculatedNodes, 27);
}

TEST_F(InterfaceLoad, IterateFromASecondThreadIsRefusedAndTheResultIsThatOfOneCaller)
{
    lib.ChooseSolver(1, 2, 0, 0);
    lib.LoadAnalysis(true, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
    EXPECT_EQ(lib.Iterate(60), 60);
    const std::vector<uint8_t> alone = SensorBytes(1);
    ASSERT_EQ(alone.size(), 60u * 3 * 8);

    lib.LoadAnalysis(true, 0, block.c_str());
    ASSERT_EQ(lib.GetLastError(), 0);
    // The first caller is held inside its batch while the second one calls.
    StepSignal inside, resume;
    duringBatch = [&](SolverState* s) {
        if (s->step == 7) {
            inside.Release();
            resume.Acquire();
        }
    };
    int32_t done = -1, code = -1;
    std::thread first([&] {
        done = lib.Iterate(60);
        code = lib.GetLastError();
    });
    inside.Acquire();
    int32_t secondDone = lib.Iterate(60);
    int32_t secondCode = lib.GetLastError();
    resume.Release();
    first.join();
    duringBatch = nullptr;
    EXPECT_EQ(secondDone, 0);
    EXPECT_EQ(secondCode, 45);
    EXPECT_EQ(done, 60);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SensorBytes(1), alone);
}

TEST_F(InterfaceLoad, PutDataConvertsTheCallersValuesToTheAnalysisPrecision)
{
    const std::string text =
        std::string(BlockAnalysis) + "SET\n  id 5\n  count 3\n  data\n    0 0 0\n    1 0 0\n    0 1 0\n  end\nEND\n";
    const std::string file = dir.Write("sets.txt", text);
    lib.ChooseSolver(1, 1, 0, 0);
    // Point-major density and v of three points; none of the values is exact in float.
    const double doubles[6] = {7850.1, 0.1, 7850.3, -1e-3, 7850.7, 3.3};
    const float floats[6] = {7850.1f, 0.1f, 7850.3f, -1e-3f, 7850.7f, 3.3f};
    for (bool analysisDouble : {true, false})
        for (bool dataDouble : {true, false}) {
            SCOPED_TRACE(std::string(analysisDouble ? "double" : "single") + " analysis, "
                         + (dataDouble ? "double" : "float") + " values");
            lib.LoadAnalysis(analysisDouble, 0, file.c_str());
            ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
            lib.PutData(5, "rhav", dataDouble, 3, dataDouble ? static_cast<const void*>(doubles) : floats);
            ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
            bool isDouble = !analysisDouble;
            int32_t count = 0;
            const void* p = lib.GetData(5, "rhv0", &isDouble, &count);
            ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
            ASSERT_EQ(isDouble, analysisDouble);
            ASSERT_EQ(count, 3);
            for (int k = 0; k < 6; ++k) {
                // What the caller meant, rounded once to the analysis precision.
                const double meant = dataDouble ? doubles[k] : double(floats[k]);
                if (analysisDouble)
                    EXPECT_EQ(static_cast<const double*>(p)[k], meant) << "value " << k;
                else
                    EXPECT_EQ(static_cast<const float*>(p)[k], float(meant)) << "value " << k;
            }
        }
}

TEST(InterfaceUnload, UnloadingWithAThreadedAnalysisLoadedReturnsAndItsWorkersEnd)
{
    const TempDir dir;
    const std::string block = dir.Write("block.txt", BlockAnalysis);
    // glibc never unloads the first copy that defines the C++ run-time's unique symbols: that is
    // this one, which stays loaded while the second is unloaded.
    const InterfaceLibrary first;
    const int before = ThreadsOfThisProcess();
    {
        InterfaceLibrary lib;
        lib.Initialize(false);
        lib.ChooseSolver(1, 4, 0, 0);
        lib.LoadAnalysis(false, 0, block.c_str());
        ASSERT_EQ(lib.GetLastError(), 0) << lib.GetLastErrorString();
        EXPECT_EQ(lib.Iterate(3), 3);
        EXPECT_EQ(ThreadsOfThisProcess(), before + 3);
    }  // unloaded here, analysis and workers still there
    // Workers let go during the unload end once it is over.
    for (int wait = 0; wait < 500 && ThreadsOfThisProcess() != before; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}
