#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

namespace {

// What a host would see in its callbacks, in call order.
struct Seen {
    std::string kind;
    int32_t state = 0;
    int32_t step = 0;
    int32_t total = 0;
    double average = 0;
    bool stop = false;
};

std::vector<Seen> seen;

void OnNotify(SolverState* s)
{
    seen.push_back({"notify", s->state, s->step, s->totalSteps, s->averageStepMs, s->stopRequested == 1});
}

void OnStopChanged(bool value)
{
    Seen e;
    e.kind = "stop";
    e.stop = value;
    seen.push_back(e);
}

class SolverStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen.clear();
        record.Reset();
    }
    SolverState record;
};

}  // namespace

TEST_F(SolverStateTest, WireLayoutBytes)
{
    record.state = 0x04030201;
    record.stopRequested = 1;
    record.averageStepMs = 1.5;
    record.SetAnalysisFile("a.txt", false);
    record.SetCurrentFile("s.mat", false);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[3], 0x04);
    EXPECT_EQ(bytes[4], 1);
    double average;
    std::memcpy(&average, bytes + 16, 8);
    EXPECT_EQ(average, 1.5);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 24), "a.txt");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 280), "s.mat");
}

TEST_F(SolverStateTest, StartsZeroedWithoutCallbacks)
{
    std::memset(static_cast<void*>(&record), 0x5A, sizeof record);
    record.Reset();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(record.notify, nullptr);
    EXPECT_EQ(record.stopChanged, nullptr);
}

TEST_F(SolverStateTest, NameOf300CharactersIsCutTo255)
{
    const std::string name(300, 'n');
    const std::string shorter = "x.txt";
    for (auto setter : {&SolverState::SetAnalysisFile, &SolverState::SetCurrentFile}) {
        char* field = setter == &SolverState::SetAnalysisFile ? record.analysisFile : record.currentFile;
        (record.*setter)(name.c_str(), false);
        EXPECT_EQ(std::string(field), std::string(255, 'n'));
        EXPECT_EQ(field[255], '\0');
        // A shorter name leaves nothing of the longer one behind.
        (record.*setter)(shorter.c_str(), false);
        EXPECT_STREQ(field, "x.txt");
        for (std::size_t i = shorter.size(); i < SolverState::NameSize; ++i)
            ASSERT_EQ(field[i], '\0') << "byte " << i;
        (record.*setter)("", false);
        EXPECT_STREQ(field, "");
        (record.*setter)("y", false);
        (record.*setter)(nullptr, false);
        EXPECT_STREQ(field, "");
    }
}

TEST_F(SolverStateTest, NotifiesOnlyWhenAskedAndInstalled)
{
    record.SetStep(4, true);  // no callback yet: the field still changes
    EXPECT_EQ(record.step, 4);
    EXPECT_EQ(record.SetCallbacks(OnNotify, nullptr), &record);
    record.SetStep(5, false);
    EXPECT_TRUE(seen.empty());
    record.SetTotal(9, true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].step, 5);
    EXPECT_EQ(seen[0].total, 9);
    record.SetCallbacks(nullptr, nullptr);
    record.SetState(SolverState::StateIdle, true);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(SolverStateTest, BatchOfThreeStepsNotificationSequence)
{
    record.SetCallbacks(OnNotify, OnStopChanged);
    record.stopRequested = 1;  // left over from an earlier stop
    record.BeginBatch(3);
    for (int step = 1; step <= 3; ++step)
        record.StepDone(step, 0.5 * step);
    record.Idle();

    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].kind, "stop");
    EXPECT_FALSE(seen[0].stop);
    EXPECT_EQ(seen[1].kind, "notify");
    EXPECT_EQ(seen[1].state, SolverState::StateIterating);
    EXPECT_EQ(seen[1].step, 0);
    EXPECT_EQ(seen[1].total, 3);
    EXPECT_FALSE(seen[1].stop);
    for (int step = 1; step <= 3; ++step) {
        EXPECT_EQ(seen[1 + step].kind, "notify");
        EXPECT_EQ(seen[1 + step].state, SolverState::StateIterating);
        EXPECT_EQ(seen[1 + step].step, step);
        EXPECT_EQ(seen[1 + step].average, 0.5 * step);
    }
    EXPECT_EQ(seen[5].state, SolverState::StateIdle);
    EXPECT_EQ(seen[5].step, 3);  // the batch's values stay until the next batch
    EXPECT_EQ(seen[5].total, 3);
}

TEST_F(SolverStateTest, StopFlagOnlyOneStops)
{
    const struct {
        int32_t value;
        bool stops;
    } cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}};
    for (const auto& c : cases) {
        record.stopRequested = c.value;  // written by the host
        EXPECT_EQ(record.StopRequested(), c.stops) << c.value;
    }
    record.SetStop(true, false);
    EXPECT_EQ(record.stopRequested, 1);
    record.SetStop(false, false);
    EXPECT_EQ(record.stopRequested, 0);
}

TEST_F(SolverStateTest, OperationSequences)
{
    record.SetCallbacks(OnNotify, nullptr);
    record.BeginLoad("model.txt");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].state, SolverState::StateLoading);
    EXPECT_STREQ(record.analysisFile, "model.txt");
    record.LoadFailed();
    EXPECT_STREQ(record.analysisFile, "");
    EXPECT_EQ(seen.size(), 2u);

    seen.clear();
    record.BeginFileOutput(SolverState::StateSavingSensor, "s.txt");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].state, SolverState::StateSavingSensor);
    EXPECT_STREQ(record.currentFile, "s.txt");

    seen.clear();
    record.BeginSetTransfer(SolverState::StateWritingSet);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].state, SolverState::StateWritingSet);

    seen.clear();
    record.SetAnalysisFile("model.txt", false);
    record.CleanUp();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].state, SolverState::StateIdle);
    EXPECT_STREQ(record.analysisFile, "");
}
