// The interface frame driven with a scripted solver: batches, stop requests, flushes, error
// recording and progress publication, independent of any real solver.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Frame/Solver.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Cpu/StepSignal.h"
#include "cuZEMRA3DSolver/main/SolverContext.h"

namespace {

struct Script {
    int steps = 0;
    int flushes = 0;
    int failAtStep = 0;      // the n-th step throws code 21
    bool failFlush = false;  // flush throws code 27
    int sensorCalls = 0;
    int requests = 0;                 // save, clear, dump and set calls
    std::vector<std::string> events;  // what the solver and the callbacks saw, in order
};

class ScriptedSolver : public Solver {
public:
    explicit ScriptedSolver(Script& s) : script(s)
    {
        stats[0].Update(2.0);
        stats[0].Update(1.0);
        stats[3].Update(0.5);
    }
    void InitAnalysis(Model*, bool, int32_t) override {}
    void GetAnalysisInfo(AnalysisInfo*) override {}
    void GetWarnings(char* buffer, int32_t) override { buffer[0] = '\0'; }
    double Iterate() override
    {
        ++script.steps;
        if (script.steps == script.failAtStep)
            ZEMRA_THROW(SolverMessages::KernelFailed, "Iterate()");
        return 0.5 * script.steps;
    }
    void FlushSensors() override
    {
        ++script.flushes;
        script.events.push_back("flush");
        if (script.failFlush)
            ZEMRA_THROW(SolverMessages::FileWrite);
    }
    const TimingStats* GetBenchmark() override { return stats; }
    const void* GetSensorData(int32_t sensorId, bool* isDouble, uint32_t* columns, int32_t* rows) override
    {
        ++script.sensorCalls;
        if (sensorId != 4)
            ZEMRA_THROW(SolverMessages::SensorNotFound);
        *isDouble = true;
        *columns = 2;
        *rows = 3;
        return samples;
    }
    void SaveSensorData(int32_t) override { ++script.requests; }
    void ClearSensorBuffer(int32_t) override { ++script.requests; }
    void DumpData(int32_t, int32_t, int32_t, const char*, const char*) override { ++script.requests; }
    void WriteSnapshot(const char*, const char*, int32_t, int32_t) override { ++script.requests; }
    const void* GetSetData(int32_t, const char*, bool*, int32_t*) override
    {
        ++script.requests;
        return nullptr;
    }
    void PutSetData(int32_t, const char*, bool, int32_t count, const void*) override
    {
        ++script.requests;
        if (count != 5)
            ZEMRA_THROW(SolverMessages::SetCount, 5);
    }

    double samples[6] = {1, 2, 3, 4, 5, 6};

private:
    Script& script;
    TimingStats stats[4];
};

// Callbacks are plain function pointers: they reach the test through these.
Script* current = nullptr;
int stopAtStep = -1;
// What the host does inside each notification, after it was recorded.
std::function<void(SolverState*)> host;

void Notify(SolverState* s)
{
    current->events.push_back("state " + std::to_string(s->state) + " step " + std::to_string(s->step) + " of "
                              + std::to_string(s->totalSteps));
    if (s->state == SolverState::StateIterating && s->step == stopAtStep)
        s->stopRequested = 1;
    if (host)
        host(s);
}

void StopChanged(bool value)
{
    current->events.push_back(std::string("stop ") + (value ? "1" : "0"));
}

class InterfaceContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        current = &script;
        stopAtStep = -1;
        host = nullptr;
        context.Initialize(false);
        auto solver = std::make_unique<ScriptedSolver>(script);
        scripted = solver.get();
        context.AdoptAnalysis(std::make_unique<LoadedAnalysis>(nullptr, std::move(solver)));
        record = context.SetCallbacks(Notify, StopChanged);
    }

    void TearDown() override { host = nullptr; }

    Script script;
    SolverContext context;
    ScriptedSolver* scripted = nullptr;
    SolverState* record = nullptr;
};

std::string Text(const SolverContext& c)
{
    return c.GetLastErrorString();
}

}  // namespace

TEST_F(InterfaceContext, ABatchOfThreeStepsPublishesEveryStepThenFlushes)
{
    EXPECT_EQ(context.Iterate(3), 3);
    EXPECT_EQ(context.GetLastError(), 0);
    EXPECT_EQ(Text(context), "No error.");
    EXPECT_EQ(script.events,
              (std::vector<std::string>{"stop 0", "state 3 step 0 of 3", "state 3 step 1 of 3", "state 3 step 2 of 3",
                                        "state 3 step 3 of 3", "state 1 step 3 of 3", "flush"}));
    EXPECT_DOUBLE_EQ(record->averageStepMs, 1.5);
}

TEST_F(InterfaceContext, StopRequestedDuringStep37EndsTheBatchAndTheNextBatchContinues)
{
    stopAtStep = 37;
    EXPECT_EQ(context.Iterate(100), 37);
    EXPECT_EQ(context.GetLastError(), 28);
    EXPECT_EQ(Text(context).rfind("Solver stopped by external signal.", 0), 0u) << Text(context);
    EXPECT_EQ(script.steps, 37);
    EXPECT_EQ(script.flushes, 1);
    EXPECT_EQ(record->state, SolverState::StateIdle);
    EXPECT_EQ(record->step, 37);

    stopAtStep = -1;
    script.events.clear();
    EXPECT_EQ(context.Iterate(100), 100);
    EXPECT_EQ(context.GetLastError(), 0);
    EXPECT_EQ(script.steps, 137);
    EXPECT_EQ(script.flushes, 2);
    // The stop flag is cleared, and the host told so, before the first notification.
    ASSERT_GE(script.events.size(), 2u);
    EXPECT_EQ(script.events[0], "stop 0");
    EXPECT_EQ(script.events[1], "state 3 step 0 of 100");
    EXPECT_EQ(record->stopRequested, 0);
}

TEST_F(InterfaceContext, OnlyAStopValueOfOneStopsTheBatch)
{
    // A host writing 2 during the batch does not stop it.
    struct Local {
        static void SetTwo(SolverState* s)
        {
            if (s->state == SolverState::StateIterating && s->step == 2)
                s->stopRequested = 2;
        }
    };
    context.SetCallbacks(Local::SetTwo, nullptr);
    EXPECT_EQ(context.Iterate(5), 5);
    EXPECT_EQ(context.GetLastError(), 0);
}

TEST_F(InterfaceContext, IterateZeroStillFlushes)
{
    EXPECT_EQ(context.Iterate(0), 0);
    EXPECT_EQ(context.GetLastError(), 0);
    EXPECT_EQ(script.flushes, 1);
    EXPECT_EQ(record->totalSteps, 0);
    EXPECT_EQ(script.events,
              (std::vector<std::string>{"stop 0", "state 3 step 0 of 0", "state 1 step 0 of 0", "flush"}));
}

TEST_F(InterfaceContext, AFailedStepKeepsItsErrorAndStillFlushes)
{
    script.failAtStep = 4;
    script.failFlush = true;
    EXPECT_EQ(context.Iterate(10), 3);
    // The step's error wins over the flush's.
    EXPECT_EQ(context.GetLastError(), 21);
    EXPECT_EQ(Text(context).rfind("CUDA Device kernel routine Iterate(): execution failed.", 0), 0u);
    EXPECT_EQ(script.flushes, 1);
    EXPECT_EQ(record->step, 3);
}

TEST_F(InterfaceContext, AFailedFlushAfterASuccessfulBatchIsRecorded)
{
    script.failFlush = true;
    EXPECT_EQ(context.Iterate(2), 2);
    EXPECT_EQ(context.GetLastError(), 27);
}

TEST_F(InterfaceContext, ErrorTextIsTheDescriptionOfTheException)
{
    int32_t rows = 0;
    EXPECT_EQ(context.GetSensorData(9, nullptr, nullptr, &rows), nullptr);
    EXPECT_EQ(rows, -1);
    EXPECT_EQ(context.GetLastError(), 23);
    const std::string text = Text(context);
    EXPECT_EQ(text.rfind("Specified sensor does not exist.\n\n[Exception thrown in source file '", 0), 0u) << text;
    EXPECT_NE(text.find("', line "), std::string::npos) << text;
}

TEST_F(InterfaceContext, SensorDataPassesTheSolversAnswerThrough)
{
    bool isDouble = false;
    uint32_t columns = 0;
    int32_t rows = 0;
    const void* data = context.GetSensorData(4, &isDouble, &columns, &rows);
    EXPECT_EQ(data, scripted->samples);
    EXPECT_TRUE(isDouble);
    EXPECT_EQ(columns, 2u);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(context.GetLastError(), 0);
    EXPECT_EQ(script.events.back(), "state 1 step 0 of 0");
}

TEST_F(InterfaceContext, ClosedGateLeavesSensorDataAlone)
{
    context.SetError(3, "Outdated drivers installed: 1.00. Please install drivers 2.00 or newer.");
    int32_t rows = 5;
    EXPECT_EQ(context.GetSensorData(4, nullptr, nullptr, &rows), nullptr);
    EXPECT_EQ(rows, -1);
    EXPECT_EQ(script.sensorCalls, 0);
    EXPECT_EQ(context.GetLastError(), 3);
    EXPECT_EQ(context.Iterate(5), 0);
    EXPECT_EQ(script.steps, 0);
    context.Initialize(false);
    EXPECT_EQ(context.Iterate(1), 1);
}

TEST_F(InterfaceContext, WrongSetCountReportsTheExpectedNumber)
{
    const double values[4] = {};
    context.PutData(1, "u0", true, 4, values);
    EXPECT_EQ(context.GetLastError(), 32);
    EXPECT_EQ(Text(context).rfind("Wrong number of set elements (5 expected).", 0), 0u);
    context.PutData(1, "u0", true, 5, values);
    EXPECT_EQ(context.GetLastError(), 0);
}

TEST_F(InterfaceContext, BenchmarkCopiesTheFourTimersWithoutTheirTotals)
{
    BenchmarkInfo info;
    std::memset(&info, 0xAB, sizeof info);
    context.GetBenchmarkInfo(&info);
    EXPECT_EQ(info.stats[0].count, 2u);
    EXPECT_EQ(info.stats[0].minAt, 2u);
    EXPECT_EQ(info.stats[0].maxAt, 1u);
    EXPECT_DOUBLE_EQ(info.stats[0].min, 1.0);
    EXPECT_DOUBLE_EQ(info.stats[0].max, 2.0);
    EXPECT_DOUBLE_EQ(info.stats[0].avg, 1.5);
    EXPECT_EQ(info.stats[1].count, 0u);
    EXPECT_DOUBLE_EQ(info.stats[1].min, 1e307);
    EXPECT_EQ(info.stats[3].count, 1u);
    EXPECT_DOUBLE_EQ(info.stats[3].avg, 0.5);
    // No notification and no change of the error state.
    EXPECT_TRUE(script.events.empty());

    context.CleanUp();
    context.GetBenchmarkInfo(&info);
    const BenchmarkInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
}

TEST_F(InterfaceContext, CleanUpDiscardsTheAnalysisAndKeepsTheSelection)
{
    context.ChooseSolver(1, 4, 0, 0);
    std::strcpy(record->analysisFile, "a.txt");
    context.CleanUp();
    EXPECT_EQ(context.GetLastError(), 0);
    EXPECT_EQ(record->analysisFile[0], '\0');
    EXPECT_EQ(context.Iterate(1), 0);
    EXPECT_EQ(context.GetLastError(), 11);
    EXPECT_EQ(Text(context).rfind("Model not loaded.", 0), 0u);
    EXPECT_EQ(script.steps, 0);
    EXPECT_EQ(context.Selection().solverId, 1);
    EXPECT_EQ(context.Selection().deviceOrThreadCount, 4);
}

namespace {

const char* const OverlapText = "Another call into the solver library is still running (calls must not overlap).";

}  // namespace

TEST_F(InterfaceContext, EveryCallFromTheProgressCallbackIsRefusedAndChangesNothing)
{
    SolverContext& c = context;
    bool isDouble = false;
    uint32_t columns = 7;
    int32_t rows = 7, count = 7;
    const double values[5] = {};
    struct Call {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Call> calls = {
        {"Initialize", [&] { c.Initialize(false); }},
        {"GetDeviceCount", [&] { EXPECT_EQ(c.GetDeviceCount(), 0); }},
        {"GetDeviceInfo",
         [&] {
             DeviceInfo info;
             std::memset(&info, 0x5A, sizeof info);
             c.GetDeviceInfo(0, &info);
             EXPECT_EQ(reinterpret_cast<const unsigned char*>(&info)[0], 0x5A);
         }},
        {"ChooseSolver", [&] { c.ChooseSolver(1, 8, 0, 0); }},
        {"LoadAnalysis", [&] { c.LoadAnalysis(true, 0, "no-such-file.txt"); }},
        {"GetAnalysisInfo",
         [&] {
             AnalysisInfo info;
             std::memset(&info, 0x5A, sizeof info);
             c.GetAnalysisInfo(&info);
             EXPECT_EQ(info.nx, 0x5A5A5A5A);
         }},
        {"Iterate", [&] { EXPECT_EQ(c.Iterate(3), 0); }},
        {"GetBenchmarkInfo",
         [&] {
             BenchmarkInfo info;
             c.GetBenchmarkInfo(&info);
             EXPECT_EQ(info.stats[0].count, 0u);
         }},
        {"GetSensorData",
         [&] {
             EXPECT_EQ(c.GetSensorData(4, &isDouble, &columns, &rows), nullptr);
             EXPECT_EQ(rows, -1);
         }},
        {"SaveSensorData", [&] { c.SaveSensorData(4); }},
        {"ClearSensorBuffer", [&] { c.ClearSensorBuffer(4); }},
        {"DumpData", [&] { c.DumpData(1, 0, 0, "c", "r"); }},
        {"WriteSnapshot", [&] { c.WriteSnapshot("s.vti", "u0", 0, 0); }},
        {"GetSensorCount", [&] { EXPECT_EQ(c.GetSensorCount(), 0); }},
        {"GetMaterialCount", [&] { EXPECT_EQ(c.GetMaterialCount(), 0); }},
        {"GetMaterialInfo",
         [&] {
             MaterialInfo info;
             std::memset(&info, 0x5A, sizeof info);
             c.GetMaterialInfo(0, &info);
             EXPECT_EQ(info.index, 0x5A5A5A5A);
         }},
        {"GetSensorInfo",
         [&] {
             SensorInfo info;
             std::memset(&info, 0x5A, sizeof info);
             c.GetSensorInfo(0, &info);
             EXPECT_EQ(info.id, 0x5A5A5A5A);
         }},
        {"CleanUp", [&] { c.CleanUp(); }},
        {"GetWarnings", [&] { EXPECT_STREQ(c.GetWarnings(), ""); }},
        {"GetData", [&] { EXPECT_EQ(c.GetData(1, "u0", &isDouble, &count), nullptr); }},
        {"PutData", [&] { c.PutData(1, "u0", true, 5, values); }},
        {"SetError", [&] { c.SetError(3, "Outdated drivers installed: 1.00. Please install drivers 2.00 or newer."); }},
        {"SetCallbacks", [&] { EXPECT_EQ(c.SetCallbacks(nullptr, nullptr), nullptr); }},
    };
    const std::vector<std::string> batch = {"stop 0",
                                            "state 3 step 0 of 4",
                                            "state 3 step 1 of 4",
                                            "state 3 step 2 of 4",
                                            "state 3 step 3 of 4",
                                            "state 3 step 4 of 4",
                                            "state 1 step 4 of 4",
                                            "flush"};
    c.ChooseSolver(1, 3, 0, 0);
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        std::strcpy(record->analysisFile, "a.txt");
        script = Script();
        int32_t seenCode = -1;
        std::string seenText;
        host = [&](SolverState* s) {
            if (s->state != SolverState::StateIterating || s->step != 2)
                return;
            call.run();
            seenCode = c.GetLastError();
            seenText = c.GetLastErrorString();
        };
        EXPECT_EQ(c.Iterate(4), 4);
        host = nullptr;
        EXPECT_EQ(seenCode, 45);
        EXPECT_EQ(seenText, OverlapText);
        // The batch went on as if nothing had been called: no extra step, flush, request or
        // notification; the analysis, selection, callbacks and error state are those of before.
        EXPECT_EQ(c.GetLastError(), 0);
        EXPECT_EQ(Text(c), "No error.");
        EXPECT_EQ(script.events, batch);
        EXPECT_EQ(script.steps, 4);
        EXPECT_EQ(script.sensorCalls, 0);
        EXPECT_EQ(script.requests, 0);
        EXPECT_STREQ(record->analysisFile, "a.txt");
        EXPECT_EQ(c.Selection().deviceOrThreadCount, 3);
        EXPECT_EQ(c.Iterate(1), 1);
        EXPECT_EQ(c.GetLastError(), 0);
    }
}

TEST_F(InterfaceContext, ARefusedCallInTheLastNotificationLeavesTheRunningCallsOutcome)
{
    int32_t seenCode = -1;
    host = [&](SolverState* s) {
        if (s->state == SolverState::StateIdle) {
            context.CleanUp();
            seenCode = context.GetLastError();
        }
    };
    int32_t rows = 0;
    EXPECT_EQ(context.GetSensorData(9, nullptr, nullptr, &rows), nullptr);
    EXPECT_EQ(seenCode, 45);
    EXPECT_EQ(context.GetLastError(), 23);
    EXPECT_EQ(Text(context).rfind("Specified sensor does not exist.", 0), 0u) << Text(context);
    host = nullptr;
    EXPECT_EQ(context.Iterate(1), 1);
}

TEST_F(InterfaceContext, AStopRequestWorksNextToRefusedCalls)
{
    host = [&](SolverState* s) {
        if (s->state == SolverState::StateIterating && s->step == 2) {
            EXPECT_EQ(context.Iterate(10), 0);
            EXPECT_EQ(context.GetLastError(), 45);
            s->stopRequested = 1;
        }
    };
    EXPECT_EQ(context.Iterate(5), 2);
    EXPECT_EQ(context.GetLastError(), 28);
    EXPECT_EQ(script.steps, 2);
    EXPECT_EQ(script.flushes, 1);
}

TEST_F(InterfaceContext, ACallFromAnotherThreadIsRefusedWhileABatchRuns)
{
    StepSignal inside, resume;
    host = [&](SolverState* s) {
        if (s->state == SolverState::StateIterating && s->step == 1) {
            inside.Release();
            resume.Acquire();
        }
    };
    int32_t done = -1, code = -1;
    std::thread running([&] {
        done = context.Iterate(3);
        code = context.GetLastError();
    });
    inside.Acquire();
    EXPECT_EQ(context.Iterate(5), 0);
    EXPECT_EQ(context.GetLastError(), 45);
    EXPECT_STREQ(context.GetLastErrorString(), OverlapText);
    context.CleanUp();
    EXPECT_EQ(context.GetLastError(), 45);
    resume.Release();
    running.join();
    host = nullptr;
    EXPECT_EQ(done, 3);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(script.steps, 3);
    EXPECT_EQ(script.flushes, 1);
    // The refusal stays this thread's answer until its next call, which is admitted again.
    EXPECT_EQ(context.GetLastError(), 45);
    EXPECT_EQ(context.GetDeviceCount(), 0);
    EXPECT_EQ(context.GetLastError(), 0);
    EXPECT_EQ(context.Iterate(1), 1);
}
