#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RecordingFiles.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

namespace {

FileProperties TextFile(const std::string& name, int writeMode = 0, int notation = 0)
{
    FileProperties f;
    f.name = name;
    f.writeMode = writeMode;
    f.notation = notation;
    f.format = 0;
    return f;
}

std::vector<double> Values(const SensorRuntime& s)
{
    std::vector<double> out;
    for (uint32_t i = 0; i < s.ValueCount(); ++i)
        out.push_back(SensorBuffer::ValueAt(s.Data(), i, s.DoublePrecision()));
    return out;
}

}  // namespace

TEST(SensorRuntime, TranslatesLettersInOrderWithRepeats)
{
    SensorRuntime s(true, 17, TextFile("s.txt"), "wuu");
    EXPECT_EQ(s.Codes(), "200");
    EXPECT_EQ(s.ComponentCount(), 3u);
    EXPECT_EQ(s.EntryIndex(), 17u);
    EXPECT_EQ(s.ElementSize(), 8u);
    const double first[4] = {1, 2, 3, 4};
    const double second[4] = {-1, -2, -3, -4};
    s.Record(first);
    s.Record(second);
    EXPECT_EQ(s.RowCount(), 2u);
    EXPECT_EQ(Values(s), (std::vector<double>{3, 1, 1, -3, -1, -1}));
}

TEST(SensorRuntime, SinglePrecisionRecordsFloats)
{
    SensorRuntime s(false, 0, TextFile("s.txt"), "uvwm");
    EXPECT_EQ(s.ElementSize(), 4u);
    const float sample[4] = {0.5f, 0.25f, 0.125f, 2.0f};
    s.Record(sample);
    EXPECT_FALSE(s.DoublePrecision());
    EXPECT_EQ(Values(s), (std::vector<double>{0.5, 0.25, 0.125, 2.0}));
}

TEST(SensorRuntime, UnknownLetterIsAnInternalFailure)
{
    for (char letter : {'x', 'U', '0'}) {
        try {
            SensorRuntime s(true, 0, TextFile("s.txt"), std::string("u") + letter);
            FAIL() << letter;
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 15);
            EXPECT_EQ(std::string(e.what()),
                      std::string("Internal Failure: unsupported sensor output ('") + letter + "').");
        }
    }
}

TEST(SensorRuntime, NothingRecordedThenCleared)
{
    SensorRuntime s(true, 0, TextFile("s.txt"), "u");
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_EQ(s.RowCount(), 0u);
    const double sample[4] = {1, 2, 3, 4};
    s.Record(sample);
    s.Clear();
    EXPECT_NE(s.Data(), nullptr);
    EXPECT_EQ(s.RowCount(), 0u);
    s.Record(sample);
    EXPECT_EQ(Values(s), (std::vector<double>{1}));
}

// An empty output list: nothing is stored, 0 rows, and saving still works (see the file tests).
TEST(SensorRuntime, EmptyOutputListRecordsNothing)
{
    SensorRuntime s(true, 0, TextFile("s.txt"), "");
    const double sample[4] = {1, 2, 3, 4};
    for (int i = 0; i < 5; ++i)
        s.Record(sample);
    EXPECT_EQ(s.ComponentCount(), 0u);
    EXPECT_EQ(s.RowCount(), 0u);
    EXPECT_EQ(s.Data(), nullptr);
}

// A row that does not fit is refused as a whole; the rows before it stay.
TEST(SensorRuntime, RefusedRowLeavesEarlierRows)
{
    SensorRuntime s(true, 0, TextFile("s.txt"), "uvw", SensorBuffer::FirstBlock);
    double sample[4] = {0, 0, 0, 0};
    const uint32_t fit = SensorBuffer::FirstBlock / 24;  // 43,690 whole rows
    for (uint32_t r = 0; r < fit; ++r) {
        sample[0] = r;
        s.Record(sample);
    }
    sample[0] = -1;
    try {
        s.Record(sample);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 12);
    }
    EXPECT_EQ(s.RowCount(), fit);
    EXPECT_EQ(s.ValueCount(), 3 * fit);
    EXPECT_EQ(SensorBuffer::ValueAt(s.Data(), 3 * (fit - 1), true), fit - 1);
}

namespace {

std::vector<std::string> events;

void Notified(SolverState* state)
{
    events.push_back(std::to_string(state->state) + ":" + state->currentFile);
}

}  // namespace

TEST(SensorRuntime, SavePublishesStateAndKeepsRows)
{
    TempDir dir;
    SolverState state;
    state.Reset();
    state.SetCallbacks(Notified, nullptr);
    events.clear();
    const std::string name = dir / "s.txt";
    SensorRuntime s(true, 0, TextFile(name, 2), "u");
    const double sample[4] = {1.5, 0, 0, 0};
    s.Record(sample);
    s.Save(state);
    s.Save(state);
    EXPECT_EQ(events, (std::vector<std::string>{"4:" + name, "4:" + name}));
    EXPECT_EQ(s.RowCount(), 1u);
    EXPECT_EQ(ReadAll(name), "1.5" + TextLineEnd + "1.5" + TextLineEnd);
}
