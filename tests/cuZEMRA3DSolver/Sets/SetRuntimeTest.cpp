// Set reads and writes through the single-solver frame on the CPU solver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SolverFixtures.h"
#include "TestModels.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Sets/SetRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

namespace {

constexpr double SteelRho = 7.85e-3;

// Counts the chunks the frame hands to the gather.
class ChunkSpy : public CPUStdSingleSolver {
public:
    explicit ChunkSpy(SolverState* progress) : CPUStdSingleSolver(1, progress) {}
    void ReadSetValues(const int32_t* entries, uint32_t count, void* records) override
    {
        chunks.push_back(count);
        CPUStdSingleSolver::ReadSetValues(entries, count, records);
    }
    std::vector<uint32_t> chunks;
};

struct SetAnalysis {
    Model model;
    SolverState progress;
    std::unique_ptr<ChunkSpy> solver;
    explicit SetAnalysis(bool dp, std::vector<Set::Cell> points = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}})
    {
        progress.Reset();
        model.cellSize = 1.0;
        model.timeStep = 5e-8;
        const uint8_t steel = TestModels::AddMaterial(model, 1, SteelRho, 5.9e6, 3.2e6);
        TestModels::SetBlock(model, -1, 2, 0, 1, 0, 0, steel);
        TestModels::AddSet(model, 6, points);
        solver = std::make_unique<ChunkSpy>(&progress);
        solver->InitAnalysis(&model, dp, 0);
    }
    std::vector<double> Get(const char* columns)
    {
        bool isDouble = false;
        int32_t count = -1;
        const void* p = solver->GetSetData(6, columns, &isDouble, &count);
        const size_t n = size_t(count) * (std::string(columns).size() / 2);
        std::vector<double> v(n);
        for (size_t k = 0; k < n; ++k)
            v[k] = isDouble ? static_cast<const double*>(p)[k] : static_cast<const float*>(p)[k];
        return v;
    }
};

}  // namespace

TEST(SetRuntime, ReadsDensityAndModelCoordinatesPointMajor)
{
    for (bool dp : {true, false}) {
        SetAnalysis a(dp);
        const std::vector<double> v = a.Get("rhcx");
        ASSERT_EQ(v.size(), 6u);
        const double rho = dp ? SteelRho : double(float(SteelRho));
        const std::vector<double> expected = {rho, 0, rho, 1, rho, 2};
        EXPECT_EQ(v, expected);
        EXPECT_EQ(a.progress.state, SolverState::StateReadingSet);
        EXPECT_EQ(a.Get("cycz"), (std::vector<double>{0, 0, 0, 0, 1, 0}));
    }
}

TEST(SetRuntime, WrittenDisplacementIsReadBackAsCurrentLevelOnly)
{
    for (bool dp : {true, false}) {
        SetAnalysis a(dp);
        EXPECT_EQ(a.Get("u0"), (std::vector<double>{0, 0, 0}));
        const double d[3] = {1.0, 2.0, 3.0};
        const float f[3] = {1.0f, 2.0f, 3.0f};
        a.solver->PutSetData(6, "au", dp, 3, dp ? static_cast<const void*>(d) : static_cast<const void*>(f));
        EXPECT_EQ(a.progress.state, SolverState::StateWritingSet);
        EXPECT_EQ(a.Get("u0u1v0"), (std::vector<double>{1, 0, 0, 2, 0, 0, 3, 0, 0}));
    }
}

TEST(SetRuntime, ColumnGivenTwiceTakesTheLaterValue)
{
    SetAnalysis a(true);
    const double d[6] = {5, 6, 7, 8, 9, 10};
    a.solver->PutSetData(6, "rhrh", true, 3, d);
    EXPECT_EQ(a.Get("rh"), (std::vector<double>{6, 8, 10}));
}

TEST(SetRuntime, MalformedColumnsFailAndKeepThePreviousResult)
{
    SetAnalysis a(true);
    const std::vector<double> before = a.Get("cx");
    const void* kept = a.solver->Sets().at(6)->Result();
    const std::string tooLong(130, 'r');
    for (const char* columns : {"RH", "r", "", "rhx", "au", "..", tooLong.c_str()}) {
        SCOPED_TRACE(columns);
        bool isDouble;
        int32_t count;
        ExpectCode(31, [&] { a.solver->GetSetData(6, columns, &isDouble, &count); });
    }
    EXPECT_EQ(a.solver->Sets().at(6)->Result(), kept);
    EXPECT_EQ(a.Get("cx"), before);
    const double d[3] = {1, 2, 3};
    ExpectCode(31, [&] { a.solver->PutSetData(6, "cx", true, 3, d); });
    ExpectCode(31, [&] { a.solver->PutSetData(6, "u0", true, 3, d); });
}

TEST(SetRuntime, WrongCountAndUnknownSet)
{
    SetAnalysis a(true);
    const double d[3] = {1, 2, 3};
    try {
        a.solver->PutSetData(6, "rh", true, 2, d);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 32);
        EXPECT_STREQ(e.what(), "Wrong number of set elements (3 expected).");
    }
    // Nothing was written.
    EXPECT_EQ(a.Get("rh"), (std::vector<double>{SteelRho, SteelRho, SteelRho}));
    bool isDouble;
    int32_t count;
    ExpectCode(30, [&] { a.solver->GetSetData(7, "rh", &isDouble, &count); });
    ExpectCode(30, [&] { a.solver->PutSetData(7, "rh", true, 3, d); });
}

TEST(SetRuntime, LargeSetIsReadInChunks)
{
    std::vector<Set::Cell> points(100000);
    for (size_t k = 0; k < points.size(); ++k)
        points[k] = {int16_t(k % 4 - 1), int16_t(k % 2), 0};
    SetAnalysis a(true, points);
    const std::vector<double> v = a.Get("cx");
    EXPECT_EQ(a.solver->chunks, (std::vector<uint32_t>{41728, 41728, 16544}));
    ASSERT_EQ(v.size(), points.size());
    for (size_t k = 0; k < points.size(); k += 997)
        EXPECT_EQ(v[k], double(points[k].x));
}

// A set larger than one transfer chunk, in both precisions: the writes of every chunk land (the
// later of two points at one cell wins, also across chunks) and the reads come back in point order.
TEST(SetRuntime, WriteAndReadAcrossChunkBoundaries)
{
    struct Case {
        bool doublePrecision;
        std::vector<uint32_t> chunks;
    };
    for (const Case& c : {Case{true, {41728, 41728, 16544}}, Case{false, {80640, 19360}}}) {
        SCOPED_TRACE(c.doublePrecision ? "double" : "float");
        const size_t n = 100000;
        std::vector<Set::Cell> points(n);
        for (size_t k = 0; k < n; ++k)
            points[k] = {int16_t(k % 4 - 1), int16_t(k % 2), 0};
        SetAnalysis a(c.doublePrecision, points);
        std::vector<double> wide(n);
        std::vector<float> narrow(n);
        for (size_t k = 0; k < n; ++k)
            wide[k] = narrow[k] = float(k);
        const void* data = c.doublePrecision ? static_cast<const void*>(wide.data()) : narrow.data();
        a.solver->PutSetData(6, "au", c.doublePrecision, int32_t(n), data);
        const std::vector<double> u = a.Get("u0");
        EXPECT_EQ(a.solver->chunks, c.chunks);
        ASSERT_EQ(u.size(), n);
        // Points k and k + 4 share a cell; the last point of each cell in set order wrote it.
        for (size_t k = 0; k < n; ++k)
            ASSERT_EQ(u[k], double(n - 4 + k % 4)) << "point " << k;
    }
}
