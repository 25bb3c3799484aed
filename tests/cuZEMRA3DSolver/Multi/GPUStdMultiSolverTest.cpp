// The multi-device solver against the single-device one, its divider and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#  include "Matio.h"  // libmatio is not built for mingw
#endif
#include "TestModels.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Reader/Reader.h"
#include "cuZEMRA3DSolver/Solver/Grid/FacetCells.h"
#include "cuZEMRA3DSolver/Solver/Multi/GPUStdMultiSolver.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Multi/ModelDivider.h"
#include "cuZEMRA3DSolver/Solver/Multi/ModelPart_gpu.h"
#include "cuZEMRA3DSolver/Solver/Grid/Neighbourhood.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cudahost/HostRuntime.h"

using zdev::HostRuntime;

namespace {

const char* const FourDevices = "A:3.5:2:1000000:1024:65536:1024;B:3.5:2:1000000:1024:65536:1024;"
                                "C:3.5:2:1000000:1024:65536:1024;D:3.5:2:1000000:1024:65536:1024";

// A bar of `length` x 4 x 4 cubes of two materials with actuators, a sensor at every node along
// one line of its length and set 1 over every node that has an entry.
struct Bar {
    std::unique_ptr<Model> model = std::make_unique<Model>();
    static constexpr int Side = 4;
    int Length;

    // `bump`: one more cube at x = -1, a slice of four more calculated nodes at the low end.
    explicit Bar(bool dp, int length = 31, bool piezo = false, bool bump = false) : Length(length)
    {
        model->cellSize = 1.0;
        model->timeStep = 5e-8;
        const uint8_t steel = TestModels::AddMaterial(*model, 1, 7.85e-6, 5.9e6, 3.2e6);
        const uint8_t alu = TestModels::AddMaterial(*model, 2, 2.7e-6, 6.3e6, 3.1e6);
        std::vector<TestModels::CubeAt> cubes;
        for (int z = 0; z < Side; ++z)
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Length; ++x)
                    cubes.push_back({int16_t(x), int16_t(y), int16_t(z), (x + y) % 5 == 0 ? alu : steel});
        if (bump)
            cubes.push_back({-1, 0, 0, steel});
        TestModels::SetCubes(*model, cubes);
        Table* table = TestModels::AddTable(*model, -1, {0.5, -1.0, 2.0, 0.25, 1.5, -0.75}, dp);
        for (int x : {1, 2, 5, 6, Length / 2, Length - 3})
            TestModels::AddActuator(*model, int16_t(x), 1, 2, table, x % 2 ? 2 : 1, true, x % 3 == 0, true);
        for (int x = -1; x <= Length; ++x)
            TestModels::AddSensor(*model, 100 + x, int16_t(x), 2, 1);
        std::vector<Set::Cell> nodes;
        for (int z = -1; z <= Side; ++z)
            for (int y = -1; y <= Side; ++y)
                for (int x = -1; x <= Length; ++x)
                    nodes.push_back({int16_t(x), int16_t(y), int16_t(z)});
        TestModels::AddSet(*model, 1, nodes);
        if (piezo) {
            // On the top face along the whole bar: own tables at both ends and the middle, every
            // other point interpolated from them.
            std::vector<TestModels::PiezoPoint> points;
            for (int16_t b = 0; b < 3; ++b)
                for (int16_t a = 0; a < Length; ++a) {
                    const bool own = (a == 0 || a == Length / 2 || a == Length - 1) && b != 1;
                    points.push_back({a, b, uint16_t(own ? 1 : 0), uint16_t(own ? 2 : 0), uint16_t(own ? 3 : 0)});
                }
            TestModels::AddPiezo(
                *model, 4, 0, 0, Side - 1, 'z', 1,
                {{1, {0.5, 1.0, -0.25, 0.75}}, {2, {-1.0, 0.5, 0.25, 1.0}}, {3, {0.125, -2.0, 1.0, 0.5}}}, points, dp);
        }
    }
};

std::unique_ptr<Solver> Multi(const std::vector<int32_t>& devices)
{
    return std::make_unique<GPUStdMultiSolver>(devices, std::vector<int32_t>(devices.size(), 128),
                                               std::vector<int32_t>(devices.size(), 1024), nullptr);
}

// The single-device solver on device 0.
std::unique_ptr<Solver> OneDevice()
{
    auto solver = std::make_unique<GPUStdSingleSolver>(128, 1024, nullptr);
    solver->SetFirstDevice(0);
    return solver;
}

// Parts spread over four devices in consecutive groups, as the device plan does.
std::vector<int32_t> Spread(int32_t parts)
{
    const int32_t used = std::min(parts, 4), per = (parts + used - 1) / used;
    std::vector<int32_t> devices;
    for (int32_t p = 0; p < parts; ++p)
        devices.push_back(p / per);
    return devices;
}

std::vector<uint8_t> SetBytes(Solver& s, const char* columns)
{
    bool isDouble = false;
    int32_t count = 0;
    const auto* data = static_cast<const uint8_t*>(s.GetSetData(1, columns, &isDouble, &count));
    return std::vector<uint8_t>(data, data + size_t(count) * (std::strlen(columns) / 2) * (isDouble ? 8 : 4));
}

// Random displacements at every node, put as set 1's current level.
void PutRandom(Solver& s, size_t nodes, uint64_t seed, bool dp)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(3 * nodes);
    for (double& x : v)
        x = value(random);
    if (dp) {
        s.PutSetData(1, "auavaw", true, int32_t(nodes), v.data());
    } else {
        std::vector<float> f(v.begin(), v.end());
        s.PutSetData(1, "auavaw", false, int32_t(nodes), f.data());
    }
}

// Every sensor's records and every level of every node after a run with puts before the first
// step and in the middle of it.
std::vector<uint8_t> RunAndRecord(Solver& s, size_t nodes, bool dp, int length)
{
    PutRandom(s, nodes, 11, dp);
    for (int k = 0; k < 7; ++k)
        s.Iterate();
    PutRandom(s, nodes, 12, dp);
    for (int k = 0; k < 6; ++k)
        s.Iterate();
    s.FlushSensors();
    std::vector<uint8_t> out = SetBytes(s, "u0v0w0u1v1w1u2v2w2rhmuld");
    for (int x = -1; x <= length; ++x) {
        bool isDouble = false;
        uint32_t columns = 0;
        int32_t rows = 0;
        const auto* data = static_cast<const uint8_t*>(s.GetSensorData(100 + x, &isDouble, &columns, &rows));
        EXPECT_EQ(rows, 13) << "sensor at x = " << x;
        out.insert(out.end(), data, data + size_t(rows) * columns * (isDouble ? 8 : 4));
    }
    return out;
}

}  // namespace

class GPUStdMultiSolverTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        HostRuntime::ClearFailures();
        HostRuntime::Declare(nullptr);
    }
};

TEST_F(GPUStdMultiSolverTest, EveryDivisionRecordsBitForBitWhatOneDeviceRecords)
{
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        for (int32_t parts = 1; parts <= 16; ++parts) {
            SCOPED_TRACE("parts " + std::to_string(parts));
            // Long enough for slabs of two slices and more; a piezo on every other run.
            const int length = std::max(7, 2 * parts - 2);
            const bool piezo = parts % 2 == 0;
            HostRuntime::Declare(FourDevices);
            Bar single(dp, length, piezo);
            const size_t nodes = single.model->sets[1]->count;
            GPUStdSingleSolver reference(128, 1024, nullptr);
            reference.SetFirstDevice(0);
            reference.InitAnalysis(single.model.get(), dp, 0);
            const std::vector<uint8_t> expected = RunAndRecord(reference, nodes, dp, length);
            if (piezo) {
                // The piezo moves the field: without it the records differ.
                Bar plain(dp, length, false);
                GPUStdSingleSolver without(128, 1024, nullptr);
                without.SetFirstDevice(0);
                without.InitAnalysis(plain.model.get(), dp, 0);
                EXPECT_FALSE(RunAndRecord(without, nodes, dp, length) == expected);
            }

            Bar bar(dp, length, piezo);
            auto solver = Multi(Spread(parts));
            solver->InitAnalysis(bar.model.get(), dp, 0);
            auto& multi = static_cast<GPUStdMultiSolver&>(*solver);
            ASSERT_EQ(multi.Parts().size(), size_t(parts));
            EXPECT_EQ(multi.DivisionNumber() / 2, 0) << "the bar is cut across its length";
            EXPECT_TRUE(RunAndRecord(*solver, nodes, dp, length) == expected);
        }
    }
}

// Damping cubes are cubes of their material for every solver but the damping one: the division
// sees them like any other cube, also where they hold the model's extreme positions.
TEST_F(GPUStdMultiSolverTest, DampingCubesAreOrdinaryCubesOnEveryPart)
{
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        // A slab of damping aluminium across the middle of the bar, where two or three parts cut it,
        // and a damping cube beyond its last cube, which widens the model.
        auto withDamping = [&](Bar& bar) {
            std::vector<TestModels::CubeAt> cubes;
            std::vector<double> values;
            for (int z = 0; z < Bar::Side; ++z)
                for (int y = 0; y < Bar::Side; ++y)
                    for (int x = bar.Length / 3; x <= 2 * bar.Length / 3; ++x) {
                        cubes.push_back({int16_t(x), int16_t(y), int16_t(z), 2});
                        values.push_back(0.5);
                    }
            cubes.push_back({int16_t(bar.Length), 1, 1, 2});
            values.push_back(1.0);
            TestModels::SetDampingCubes(*bar.model, cubes, values);
        };
        HostRuntime::Declare(FourDevices);
        Bar single(dp, 14);
        withDamping(single);
        const size_t nodes = single.model->sets[1]->count;
        GPUStdSingleSolver reference(128, 1024, nullptr);
        reference.SetFirstDevice(0);
        reference.InitAnalysis(single.model.get(), dp, 0);
        const std::vector<uint8_t> expected = RunAndRecord(reference, nodes, dp, 14);
        for (int32_t parts : {1, 2, 3}) {
            SCOPED_TRACE("parts " + std::to_string(parts));
            Bar bar(dp, 14);
            withDamping(bar);
            auto solver = Multi(Spread(parts));
            solver->InitAnalysis(bar.model.get(), dp, 0);
            EXPECT_EQ(static_cast<GPUStdMultiSolver&>(*solver).Parts().size(), size_t(parts));
            EXPECT_TRUE(RunAndRecord(*solver, nodes, dp, 14) == expected);
        }
    }
}

// The bundled damping example: its sensors, one of them beside the frame's outermost cubes, record
// on one part and on two what the single-device solver records.
TEST_F(GPUStdMultiSolverTest, TheDampingExampleRecordsWhatOneDeviceRecords)
{
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        HostRuntime::Declare(FourDevices);
        auto record = [&](std::unique_ptr<Solver> solver) {
            Model model;
            Reader(std::string(ZEMRA_EXAMPLES) + "/damping/damping.txt", false).Execute(&model, dp);
            std::vector<int32_t> ids;
            for (const auto& [id, sensor] : model.sensors)
                ids.push_back(id);
            solver->InitAnalysis(&model, dp, 0);
            for (int s = 0; s < 40; ++s)
                solver->Iterate();
            solver->FlushSensors();
            std::vector<uint8_t> out;
            for (int32_t id : ids) {
                bool isDouble = false;
                uint32_t columns = 0;
                int32_t rows = 0;
                const auto* data = static_cast<const uint8_t*>(solver->GetSensorData(id, &isDouble, &columns, &rows));
                EXPECT_EQ(rows, 40);
                out.insert(out.end(), data, data + size_t(rows) * columns * (isDouble ? 8 : 4));
            }
            return out;
        };
        const std::vector<uint8_t> expected = record(OneDevice());
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(record(Multi({0})) == expected);
        EXPECT_TRUE(record(Multi({0, 1})) == expected);
    }
}

// A layer on faces along the bar crosses every cut between parts; one on its far end lies in the
// last part: each part corrects its own entries, the ghost slices take corrected values.
TEST_F(GPUStdMultiSolverTest, ALayerAcrossPartBordersRecordsBitForBitWhatOneDeviceRecords)
{
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        auto withLayer = [](Bar& bar) {
            bar.model->absorbing.faces = Absorbing::YMin | Absorbing::ZMax | Absorbing::XMax;
            bar.model->absorbing.width = 2;
            bar.model->absorbing.frequency = 2000;
        };
        HostRuntime::Declare(FourDevices);
        Bar single(dp, 14);
        withLayer(single);
        const size_t nodes = single.model->sets[1]->count;
        GPUStdSingleSolver reference(128, 1024, nullptr);
        reference.SetFirstDevice(0);
        reference.InitAnalysis(single.model.get(), dp, 0);
        const std::vector<uint8_t> expected = RunAndRecord(reference, nodes, dp, 14);
        Bar plain(dp, 14);
        GPUStdSingleSolver without(128, 1024, nullptr);
        without.SetFirstDevice(0);
        without.InitAnalysis(plain.model.get(), dp, 0);
        EXPECT_FALSE(RunAndRecord(without, nodes, dp, 14) == expected) << "the layer changed nothing";
        for (int32_t parts : {2, 3, 5}) {
            SCOPED_TRACE("parts " + std::to_string(parts));
            Bar bar(dp, 14);
            withLayer(bar);
            auto solver = Multi(Spread(parts));
            solver->InitAnalysis(bar.model.get(), dp, 0);
            EXPECT_TRUE(RunAndRecord(*solver, nodes, dp, 14) == expected);
        }
    }
}

TEST_F(GPUStdMultiSolverTest, WiderNeighbourhoodsRecordBitForBitToo)
{
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE("neighbourhood " + std::to_string(mode));
        HostRuntime::Declare(FourDevices);
        Bar single(true, 14, true);
        const size_t nodes = single.model->sets[1]->count;
        GPUStdSingleSolver reference(128, 1024, nullptr);
        reference.SetFirstDevice(0);
        reference.InitAnalysis(single.model.get(), true, mode);
        const std::vector<uint8_t> expected = RunAndRecord(reference, nodes, true, 14);
        for (int32_t parts : {2, 3}) {
            Bar bar(true, 14, true);
            auto solver = Multi(Spread(parts));
            solver->InitAnalysis(bar.model.get(), true, mode);
            EXPECT_TRUE(RunAndRecord(*solver, nodes, true, 14) == expected) << parts << " parts";
        }
    }
}

TEST_F(GPUStdMultiSolverTest, ADescendingDivisionRecordsBitForBitToo)
{
    // Slices 4, then 11 x 25 calculated nodes: walked downwards the cut balances better.
    for (bool dp : {true, false}) {
        HostRuntime::Declare(FourDevices);
        Bar single(dp, 10, true, true);
        const size_t nodes = single.model->sets[1]->count;
        GPUStdSingleSolver reference(128, 1024, nullptr);
        reference.SetFirstDevice(0);
        reference.InitAnalysis(single.model.get(), dp, 0);
        const std::vector<uint8_t> expected = RunAndRecord(reference, nodes, dp, 10);
        for (const std::vector<int32_t>& devices : {std::vector<int32_t>{0, 1}, std::vector<int32_t>{0, 0}}) {
            Bar bar(dp, 10, true, true);
            auto solver = Multi(devices);
            solver->InitAnalysis(bar.model.get(), dp, 0);
            const auto& multi = static_cast<GPUStdMultiSolver&>(*solver);
            ASSERT_EQ(multi.DivisionNumber(), 1);
            // The first part holds the upper slab.
            EXPECT_GT(multi.Parts()[0]->From(), multi.Parts()[1]->To());
            EXPECT_TRUE(RunAndRecord(*solver, nodes, dp, 10) == expected);
        }
    }
}

TEST_F(GPUStdMultiSolverTest, SharedSlicesHoldSensorsOnceAndActuatorsInBothParts)
{
    HostRuntime::Declare(FourDevices);
    Bar bar(true);
    auto solver = Multi({0, 1});
    solver->InitAnalysis(bar.model.get(), true, 0);
    const auto& multi = static_cast<GPUStdMultiSolver&>(*solver);
    const ModelPart& lower = *multi.Parts()[0];
    const ModelPart& upper = *multi.Parts()[1];
    ASSERT_EQ(multi.DivisionNumber(), 0);
    // The grid offset along x is 2: model x = grid x - 2.
    const int32_t firstUpper = upper.From() - 2, lastLower = lower.To() - 2;
    EXPECT_EQ(firstUpper, lastLower + 1);
    // The sensor on the upper part's first own slice is the lower part's (a ghost copy there).
    EXPECT_EQ(lower.Sensors().count(100 + firstUpper), 1u);
    EXPECT_EQ(upper.Sensors().count(100 + firstUpper), 0u);
    EXPECT_EQ(lower.Sensors().size() + upper.Sensors().size(), size_t(bar.Length + 2));
    // An actuator on either shared slice acts in both parts.
    for (size_t k = 0; k < bar.model->actuators.size(); ++k) {
        const int32_t x = bar.model->actuators[k].x;
        const auto holds = [&](const ModelPart& p) {
            for (const auto& a : p.Actuators())
                if (a.actuator == int32_t(k))
                    return true;
            return false;
        };
        const bool shared = x == firstUpper || x == lastLower;
        EXPECT_EQ(holds(lower), x <= firstUpper) << x;
        EXPECT_EQ(holds(upper), x >= lastLower) << x;
        if (shared) {
            EXPECT_TRUE(holds(lower) && holds(upper)) << x;
        }
    }
    // The borders list the same number of points on both sides of the cut.
    EXPECT_EQ(lower.Borders().Count(Overlays::UpperOwn), upper.Borders().Count(Overlays::LowerGhost));
    EXPECT_EQ(upper.Borders().Count(Overlays::LowerOwn), lower.Borders().Count(Overlays::UpperGhost));
    EXPECT_EQ(lower.Borders().Count(Overlays::UpperOwn), 5u * 5u);
    EXPECT_EQ(lower.Borders().SliceAt(Overlays::LowerOwn), -1);
    EXPECT_EQ(upper.Borders().SliceAt(Overlays::UpperGhost), -1);
}

TEST_F(GPUStdMultiSolverTest, AValuePutOnAGhostSliceSurvivesTheNextStep)
{
    HostRuntime::Declare(FourDevices);
    Bar bar(true);
    auto solver = Multi({0, 1});
    solver->InitAnalysis(bar.model.get(), true, 0);
    const int32_t x = static_cast<GPUStdMultiSolver&>(*solver).Parts()[1]->From() - 2;  // upper part's first own slice
    solver.reset();
    // The same division again, with that point as set 2; the lower part holds it as a ghost copy.
    HostRuntime::Declare(FourDevices);
    Bar bar2(true);
    TestModels::AddSet(*bar2.model, 2, {{int16_t(x), 1, 1}});
    auto solver2 = Multi({0, 1});
    solver2->InitAnalysis(bar2.model.get(), true, 0);
    const double value[3] = {0.25, -0.5, 0.75};
    solver2->PutSetData(2, "auavaw", true, 1, value);
    solver2->Iterate();
    bool isDouble = false;
    int32_t count = 0;
    const auto* got = static_cast<const double*>(solver2->GetSetData(2, "u1v1w1", &isDouble, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(got[0], 0.25);
    EXPECT_EQ(got[1], -0.5);
    EXPECT_EQ(got[2], 0.75);
    const auto& multi2 = static_cast<GPUStdMultiSolver&>(*solver2);
    EXPECT_EQ(multi2.Sets().at(2)->ReadParts()[0], 1) << "read from the part that computes it";
}

TEST_F(GPUStdMultiSolverTest, DividerRulesAndTheirFailures)
{
    HostRuntime::Declare(FourDevices);
    {
        Bar bar(true);
        auto solver = Multi({0});
        solver->InitAnalysis(bar.model.get(), true, 0);
        const auto& multi = static_cast<GPUStdMultiSolver&>(*solver);
        EXPECT_EQ(multi.DivisionNumber(), 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(multi.Parts()[0]->Borders().SliceAt(k), -1);
        EXPECT_EQ(multi.Parts()[0]->CalculatedCount(), multi.Whole().CalculatedCount());
    }
    {
        // Two cubes cannot give 8 slabs of two slices each.
        auto model = std::make_unique<Model>();
        model->cellSize = 1.0;
        model->timeStep = 5e-8;
        const uint8_t m = TestModels::AddMaterial(*model, 1, 7.85e-6, 5.9e6, 3.2e6);
        TestModels::SetCubes(*model, {{0, 0, 0, m}, {1, 0, 0, m}});
        auto solver = Multi(Spread(8));
        try {
            solver->InitAnalysis(model.get(), true, 0);
            FAIL() << "divided";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 36);
        }
    }
    // A cut on the last slice walked leaves an empty slab: never acceptable.
    const ModelDivider::Candidate c = ModelDivider::Build({0, 4, 4}, 0, 3, 2);
    ASSERT_EQ(c.slabs.size(), 3u);
    EXPECT_GT(c.slabs[2].from, c.slabs[2].to);
    // Slabs and borders by hand: counts 0 3 3 3 3 0, two parts, target 6.
    const ModelDivider::Candidate up = ModelDivider::Build({0, 3, 3, 3, 3, 0}, 0, 2, 6);
    ASSERT_EQ(up.slabs.size(), 2u);
    EXPECT_EQ(up.slabs[0].from, 0);
    EXPECT_EQ(up.slabs[0].to, 2);
    EXPECT_EQ(up.slabs[0].border, 3);
    EXPECT_EQ(up.slabs[1].from, 3);
    EXPECT_EQ(up.slabs[1].to, 5);
    EXPECT_EQ(up.slabs[1].border, -1);
    EXPECT_EQ(up.borderSum, 3u);
    const ModelDivider::Candidate down = ModelDivider::Build({0, 3, 3, 3, 3, 0}, 1, 2, 6);
    ASSERT_EQ(down.slabs.size(), 2u);
    EXPECT_EQ(down.slabs[0].from, 3);
    EXPECT_EQ(down.slabs[0].to, 5);
    EXPECT_EQ(down.slabs[1].from, 0);
    EXPECT_EQ(down.slabs[1].to, 2);
    EXPECT_EQ(down.slabs[0].points, 6u);

    // Whole-model candidates over a small grid: a 1 x 1 x 6 column of cubes along z (mode 0).
    const int32_t nx = 5, ny = 5, nz = 10;
    std::vector<uint8_t> materials(size_t(nx * ny * nz), 0);
    for (int z = 2; z < 8; ++z)
        materials[size_t(2 + nx * (2 + ny * z))] = 1;
    Neighbourhood nb;
    nb.Build(nx, ny, nz, materials.data(), 0);
    FacetCells facets;
    facets.Build(nb);
    // Cut in three, the only axis long enough is z; x and y slabs would be thinner than two slices.
    const auto all = ModelDivider::Candidates(facets, nb.CalculatedCount(), 3);
    for (const auto& k : all)
        EXPECT_EQ(k.acceptable, k.number / 2 == 2) << k.number;
    EXPECT_EQ(ModelDivider::Divide(facets, nb.CalculatedCount(), 3).number / 2, 2);
}

TEST_F(GPUStdMultiSolverTest, StepFailuresNameTheirCopyOrDevice)
{
    struct Case {
        std::vector<int32_t> devices;
        HostRuntime::Operation operation;
        int nth;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0}, HostRuntime::Operation::Copy, 1, 44, "Internal memory transfer on CUDA device failed."},
        {{0, 1}, HostRuntime::Operation::Copy, 1, 43, "Peer-to-peer memory transfer between two CUDA devices failed."},
        {{0, 1}, HostRuntime::Operation::Launch, 1, 21, "CUDA Device kernel routine Iterate(0): execution failed."},
        {{0, 1},
         HostRuntime::Operation::SelectDevice,
         1,
         42,
         "Unable to select physical CUDA device #0 (model part = 0, routine Iterate)."},
        {{0, 1},
         HostRuntime::Operation::SelectDevice,
         2,
         42,
         "Unable to select physical CUDA device #1 (model part = 1, routine Iterate)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HostRuntime::Declare(FourDevices);
        auto model = std::make_unique<Model>();
        model->cellSize = 1.0;
        model->timeStep = 5e-8;
        const uint8_t m = TestModels::AddMaterial(*model, 1, 7.85e-6, 5.9e6, 3.2e6);
        TestModels::SetBlock(*model, 0, 9, 0, 2, 0, 2, m);
        auto solver = Multi(c.devices);
        solver->InitAnalysis(model.get(), true, 0);
        solver->Iterate();
        HostRuntime::InjectFailure(c.operation, c.nth);
        try {
            solver->Iterate();
            FAIL() << "the step went on";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_EQ(static_cast<GPUStdMultiSolver&>(*solver).Steps(), 1u);
        HostRuntime::ClearFailures();
    }
}

namespace {

// The routines that select a part's device during one step, in order: the first, second, ...
// selection is made to fail until a step gets through.
std::vector<std::string> SelectionsOfAStep(Solver& solver)
{
    std::vector<std::string> routines;
    for (int n = 1; n < 400; ++n) {
        HostRuntime::InjectFailure(HostRuntime::Operation::SelectDevice, n);
        try {
            solver.Iterate();
            HostRuntime::ClearFailures();
            return routines;
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 42);
            const std::string text = e.what();
            const size_t at = text.find("routine ");
            routines.push_back(at == std::string::npos ? text : text.substr(at + 8, text.size() - at - 10));
        }
    }
    ADD_FAILURE() << "no step got through";
    HostRuntime::ClearFailures();
    return routines;
}

}  // namespace

TEST_F(GPUStdMultiSolverTest, ExcitationWaitsForTheDevicesOnlyWhenThereIsSomethingToExcite)
{
    struct Case {
        bool actuators;
        bool piezo;
        int waitsPerPart;  // iteration, sensors, and one for each kind of excitation there is
    };
    for (const Case c : {Case{false, false, 2}, Case{true, false, 3}, Case{true, true, 4}}) {
        SCOPED_TRACE(std::string(c.actuators ? "actuators" : "no actuators") + (c.piezo ? ", a piezo" : ""));
        HostRuntime::Declare(FourDevices);
        Bar bar(true, 12, c.piezo);
        if (!c.actuators)
            bar.model->actuators.clear();
        auto solver = Multi({0, 1, 2});
        solver->InitAnalysis(bar.model.get(), true, 0);
        solver->Iterate();
        const std::vector<std::string> routines = SelectionsOfAStep(*solver);
        EXPECT_EQ(std::count(routines.begin(), routines.end(), "Synchonize"), 3 * c.waitsPerPart)
            << ::testing::PrintToString(routines);
    }
}

namespace {

// The rows of a dump, each x, y, z, f and the values, sorted: text lines as read, MAT files through
// libmatio from their coordinates matrix "xyz" and values matrix "uvw".
std::vector<std::vector<double>> DumpRows(const std::string& path, bool mat, std::string& header)
{
    std::vector<std::vector<double>> rows;
    if (!mat) {
        std::ifstream in(path);
        std::getline(in, header);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::vector<double> row;
            double v;
            while (fields >> v)
                row.push_back(v);
            rows.push_back(row);
        }
    } else {
#ifndef _WIN32
        std::vector<MatioVariable> vars;
        EXPECT_TRUE(MatioRead(path, vars));
        EXPECT_EQ(vars.size(), 2u);
        if (vars.size() != 2)
            return rows;
        EXPECT_EQ(vars[0].name, "xyz");
        EXPECT_EQ(vars[1].name, "uvw");
        EXPECT_EQ(vars[0].rows, vars[1].rows);
        header = std::to_string(vars[0].columns) + " " + std::to_string(vars[1].columns);
        for (size_t r = 0; r < vars[0].rows; ++r) {
            std::vector<double> row;
            for (size_t c = 0; c < vars[0].columns; ++c)
                row.push_back(vars[0].values[c * vars[0].rows + r]);
            for (size_t c = 0; c < vars[1].columns; ++c)
                row.push_back(vars[1].values[c * vars[1].rows + r]);
            rows.push_back(row);
        }
#endif
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

TEST_F(GPUStdMultiSolverTest, DumpsHoldTheRowsOfOneDeviceInPartOrder)
{
#ifdef _WIN32
    const int formats[] = {0};  // MAT files are read back with libmatio only
#else
    const int formats[] = {0, 1};
#endif
    for (int format : formats) {
        for (int plane : {0, 2, 3}) {
            SCOPED_TRACE(std::string(format ? "MAT" : "text") + ", plane axis " + std::to_string(plane));
            std::vector<std::vector<double>> rows[2];
            std::string header[2];
            for (int run = 0; run < 2; ++run) {
                HostRuntime::Declare(FourDevices);
                Bar bar(true, 12);
                Dump d;
                d.id = 3;
                d.output = "u0v1w2u2";
                d.file.name = testing::TempDir() + "multi_dump_" + std::to_string(run) + (format ? ".mat" : ".txt");
                d.file.format = format;
                d.file.notation = 1;
                bar.model->dumps[3] = d;
                std::unique_ptr<Solver> solver = run == 0 ? OneDevice() : Multi(Spread(5));
                solver->InitAnalysis(bar.model.get(), true, 0);
                PutRandom(*solver, bar.model->sets[1]->count, 5, true);
                solver->Iterate();
                solver->Iterate();
                solver->DumpData(3, plane, 1, "xyz", "uvw");
                rows[run] = DumpRows(d.file.name, format == 1, header[run]);
                std::remove(d.file.name.c_str());
            }
            EXPECT_EQ(header[1], header[0]);
            // 13 x 5 x 5 calculated nodes; a plane of y or z holds 13 x 5 of them.
            EXPECT_EQ(rows[0].size(), plane == 0 ? 13u * 5 * 5 : 13u * 5);
            // The same rows; one device writes them in grid order, several in part order.
            EXPECT_TRUE(rows[1] == rows[0]);
        }
    }
    // A failed copy from a part's device fails the dump with 18.
    HostRuntime::Declare(FourDevices);
    Bar bar(true, 12);
    Dump d;
    d.id = 3;
    d.output = "u0";
    d.file.name = testing::TempDir() + "multi_dump_failed.txt";
    bar.model->dumps[3] = d;
    auto solver = Multi({0, 1});
    solver->InitAnalysis(bar.model.get(), true, 0);
    HostRuntime::InjectFailure(HostRuntime::Operation::Copy, 1);
    try {
        solver->DumpData(3, 0, 0, "", "");
        ADD_FAILURE() << "dumped";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 18);
    }
    std::remove(d.file.name.c_str());
}

TEST_F(GPUStdMultiSolverTest, SnapshotsAreTheFilesOfOneDevice)
{
    const auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (bool dp : {true, false}) {
        // The whole bar, and a plane of x on the border of two parts; with a vector and without.
        for (int plane : {0, 1})
            for (const char* output : {"u0v1w2", "w0u0v0"}) {
                SCOPED_TRACE(std::string(dp ? "double" : "float") + ", plane axis " + std::to_string(plane) + ", "
                             + output);
                std::string files[2];
                for (int run = 0; run < 2; ++run) {
                    HostRuntime::Declare(FourDevices);
                    Bar bar(dp, 12);
                    std::unique_ptr<Solver> solver = run == 0 ? OneDevice() : Multi(Spread(5));
                    solver->InitAnalysis(bar.model.get(), dp, 0);
                    PutRandom(*solver, bar.model->sets[1]->count, 7, dp);
                    solver->Iterate();
                    const std::string name = testing::TempDir() + "multi_snapshot_" + std::to_string(run) + ".vti";
                    solver->WriteSnapshot(name.c_str(), output, plane, 3);
                    files[run] = readAll(name);
                    std::remove(name.c_str());
                }
                EXPECT_GT(files[0].size(), 1000u);
                EXPECT_NE(files[0].find("Name=\"material\""), std::string::npos);
                EXPECT_EQ(files[0].find("NumberOfComponents=\"3\"") != std::string::npos,
                          std::string(output) == "w0u0v0");
                EXPECT_TRUE(files[1] == files[0]);
            }
    }
}

TEST_F(GPUStdMultiSolverTest, SetsReachTheirPartsAndRefuseBadRequests)
{
    HostRuntime::Declare(FourDevices);
    Bar bar(true, 20);
    // Set 2 lies in the lowest slab only; set 3 crosses every cut.
    TestModels::AddSet(*bar.model, 2, {{0, 0, 0}, {1, 2, 3}, {2, 1, 1}});
    std::vector<Set::Cell> across;
    for (int16_t x = 19; x >= 0; x -= 3)
        across.push_back({x, int16_t(x % 4), 2});
    TestModels::AddSet(*bar.model, 3, across);
    auto solver = Multi({0, 1, 2, 3});
    solver->InitAnalysis(bar.model.get(), true, 0);
    const auto& multi = static_cast<GPUStdMultiSolver&>(*solver);
    ASSERT_EQ(multi.DivisionNumber(), 0);
    EXPECT_EQ(multi.Sets().at(2)->SharedParts(), std::vector<uint8_t>{0});
    EXPECT_EQ(multi.Sets().at(3)->SharedParts().size(), 4u);

    // cxcycz gives back the SET section's coordinates, in its order.
    bool isDouble = false;
    int32_t count = 0;
    const auto* xyz = static_cast<const double*>(solver->GetSetData(3, "cxcycz", &isDouble, &count));
    ASSERT_EQ(count, int32_t(across.size()));
    for (size_t i = 0; i < across.size(); ++i) {
        EXPECT_EQ(xyz[3 * i], across[i].x);
        EXPECT_EQ(xyz[3 * i + 1], across[i].y);
        EXPECT_EQ(xyz[3 * i + 2], across[i].z);
    }
    // What is put comes back, point by point, in the set's order.
    std::vector<double> values(3 * across.size());
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5 + double(i);
    solver->PutSetData(3, "auavaw", true, count, values.data());
    const auto* back = static_cast<const double*>(solver->GetSetData(3, "u0v0w0", &isDouble, &count));
    EXPECT_TRUE(std::equal(values.begin(), values.end(), back));

    struct Case {
        std::function<void()> call;
        int code;
    };
    const float one[3] = {1, 2, 3};
    const Case cases[] = {
        {[&] { solver->GetSetData(9, "u0", &isDouble, &count); }, 30},
        {[&] { solver->GetSetData(3, "u0x", &isDouble, &count); }, 31},
        {[&] { solver->GetSetData(3, "u0q1", &isDouble, &count); }, 31},
        {[&] { solver->PutSetData(3, "auavaw", false, 1, one); }, 32},
        {[&] { solver->PutSetData(3, "aua", false, count, one); }, 31},
        {[&] { solver->PutSetData(3, "u0", false, count, one); }, 31},
        {[&] { solver->GetSensorData(7, &isDouble, nullptr, nullptr); }, 23},
        {[&] { solver->DumpData(5, 0, 0, "", ""); }, 24},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "accepted, expected " << c.code;
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
    // The refused writes changed nothing.
    back = static_cast<const double*>(solver->GetSetData(3, "u0v0w0", &isDouble, &count));
    EXPECT_TRUE(std::equal(values.begin(), values.end(), back));

    // Transfers that fail on the device. A read fetches first from the first point's part; a write
    // stages every point and then sends in part order.
    const std::string first = "(" + std::to_string(multi.Sets().at(3)->ReadParts()[0]) + ")";
    const std::string lowest = "(" + std::to_string(multi.Sets().at(3)->SharedParts()[0]) + ")";
    struct Failure {
        HostRuntime::Operation operation;
        int nth;
        bool put;
        int code;
        std::string text;
    };
    const Failure failures[] = {
        {HostRuntime::Operation::Copy, 1, true, 17, "CPU-to-CUDA Device memory transfer failed."},
        {HostRuntime::Operation::Copy, 1, false, 17, "CPU-to-CUDA Device memory transfer failed."},
        {HostRuntime::Operation::Copy, 2, false, 18, "CUDA-to-CPU Device memory transfer failed."},
        {HostRuntime::Operation::Launch, 1, false, 21,
         "CUDA Device kernel routine GetModelData" + first + ": execution failed."},
        {HostRuntime::Operation::Launch, 1, true, 21,
         "CUDA Device kernel routine SetModelData" + lowest + ": execution failed."},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.text);
        HostRuntime::InjectFailure(f.operation, f.nth);
        try {
            if (f.put)
                solver->PutSetData(3, "auavaw", true, count, values.data());
            else
                solver->GetSetData(3, "u0", &isDouble, &count);
            ADD_FAILURE() << "went through";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), f.code);
            EXPECT_EQ(std::string(e.what()), f.text);
        }
        HostRuntime::ClearFailures();
    }
}

TEST_F(GPUStdMultiSolverTest, LoadFailuresLeaveNoDeviceMemory)
{
    struct Case {
        const char* what;
        std::function<void(Model&)> spoil;
        int code;
    };
    const Case cases[] = {
        {"sensor outside", [](Model& m) { TestModels::AddSensor(m, 9, 60, 0, 0); }, 20},
        {"actuator outside", [](Model& m) { TestModels::AddActuator(m, -9, 0, 0, nullptr, 1, true, true, true); }, 19},
        {"set point outside",
         [](Model& m) {
             TestModels::AddSet(m, 5, {{0, 0, 0}, {0, 0, 40}});
         },
         29},
        {"piezo point outside",
         [](Model& m) {
             TestModels::AddPiezo(m, 6, 0, 0, 30, 'z', 1, {{1, {1.0}}, {2, {1.0}}, {3, {1.0}}}, {{0, 0, 1, 2, 3}});
         },
         33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostRuntime::Declare(FourDevices);
        Bar bar(true, 12);
        c.spoil(*bar.model);
        auto solver = Multi({0, 1});
        try {
            solver->InitAnalysis(bar.model.get(), true, 0);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), c.code);
            if (c.code == 20) {
                EXPECT_STREQ(e.what(), "Sensor #9 is placed outside of the model (60, 0, 0). The model's cubes span "
                                       "(0, 0, 0) to (11, 3, 3).");
            }
        }
        solver.reset();
        EXPECT_EQ(HostRuntime::LiveAllocations(), 0u);
    }
    for (int nth = 1; nth <= 12; nth += 3) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        HostRuntime::Declare(FourDevices);
        Bar bar(true, 12);
        auto solver = Multi({0, 1});
        HostRuntime::InjectFailure(HostRuntime::Operation::Allocation, nth);
        try {
            solver->InitAnalysis(bar.model.get(), true, 0);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 13);
        }
        HostRuntime::ClearFailures();
        solver.reset();
        EXPECT_EQ(HostRuntime::LiveAllocations(), 0u);
    }
}

TEST_F(GPUStdMultiSolverTest, TenSensorsInDoubleStage3276StepsBeforeAFlush)
{
    HostRuntime::Declare(FourDevices);
    auto model = std::make_unique<Model>();
    model->cellSize = 1.0;
    model->timeStep = 5e-8;
    const uint8_t m = TestModels::AddMaterial(*model, 1, 7.85e-6, 5.9e6, 3.2e6);
    TestModels::SetBlock(*model, 0, 5, 0, 1, 0, 1, m);
    for (int id = 1; id <= 10; ++id)
        TestModels::AddSensor(*model, id, int16_t(id % 3), 0, 0);
    auto solver = Multi({0});
    solver->InitAnalysis(model.get(), true, 0);
    auto& part = static_cast<ModelPart_gpu&>(*static_cast<GPUStdMultiSolver&>(*solver).Parts()[0]);
    for (int s = 0; s < 3276; ++s)
        solver->Iterate();
    EXPECT_EQ(part.StagedSteps(), 3276u);
    bool isDouble = false;
    uint32_t columns = 0;
    int32_t rows = -1;
    solver->GetSensorData(1, &isDouble, &columns, &rows);
    EXPECT_EQ(rows, 0);
    solver->Iterate();
    EXPECT_EQ(part.StagedSteps(), 1u);
    solver->GetSensorData(1, &isDouble, &columns, &rows);
    EXPECT_EQ(rows, 3276);
    solver->FlushSensors();
    solver->GetSensorData(10, &isDouble, &columns, &rows);
    EXPECT_EQ(rows, 3277);

    // A sensor that refuses rows (out of memory) fails the flush; the next flush resumes where
    // the hand-over stopped, so every sensor ends with every row once.
    Bar bar(true, 12);
    auto second = Multi({0, 1});
    second->InitAnalysis(bar.model.get(), true, 0);
    SensorRuntime* refusing = nullptr;
    for (const auto& part : static_cast<GPUStdMultiSolver&>(*second).Parts())
        if (part->Sensors().count(105))
            refusing = part->Sensors().at(105).get();
    ASSERT_NE(refusing, nullptr);
    refusing->LimitBuffer(0);
    for (int s = 0; s < 20; ++s)
        second->Iterate();
    try {
        second->FlushSensors();
        ADD_FAILURE() << "flushed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 12);
    }
    refusing->LimitBuffer(SensorBuffer::MaxCapacity);
    second->FlushSensors();
    for (int x = -1; x <= 12; ++x) {
        second->GetSensorData(100 + x, &isDouble, &columns, &rows);
        EXPECT_EQ(rows, 20) << x;
    }
}

TEST_F(GPUStdMultiSolverTest, AnalysisInformationCountsGhostSlicesInEveryPart)
{
    HostRuntime::Declare(FourDevices);
    Bar single(true, 20);
    GPUStdSingleSolver reference(128, 1024, nullptr);
    reference.SetFirstDevice(0);
    reference.InitAnalysis(single.model.get(), true, 0);
    AnalysisInfo one{}, three{};
    reference.GetAnalysisInfo(&one);
    Bar bar(true, 20);
    auto solver = Multi({0, 1, 2});
    solver->InitAnalysis(bar.model.get(), true, 0);
    solver->GetAnalysisInfo(&three);
    EXPECT_EQ(three.precision, 1);
    EXPECT_EQ(three.nx, one.nx);
    EXPECT_EQ(three.ny, one.ny);
    EXPECT_EQ(three.nz, one.nz);
    EXPECT_EQ(three.calculatedNodes, one.calculatedNodes);
    EXPECT_EQ(three.modelCells, 20 * 4 * 4);
    // Each of the two cuts has two slices held by both parts: 7 x 7 entries each (5 x 5 calculated
    // nodes and their halo).
    EXPECT_EQ(three.allNodes, one.allNodes + 2 * 2 * 7 * 7);
    EXPECT_EQ(three.timeStep, one.timeStep);
    EXPECT_GT(three.deviceMemoryMiB, 0);
}

TEST_F(GPUStdMultiSolverTest, ABorderSliceWithoutCalculatedPointsExchangesNothing)
{
    // Two 4 x 2 x 2 blocks with a gap of four empty slices: the cut falls on the last slice of the
    // lower block, so the upper part's first own slice is empty.
    const auto build = [](Model& m) {
        m.cellSize = 1.0;
        m.timeStep = 5e-8;
        const uint8_t steel = TestModels::AddMaterial(m, 1, 7.85e-6, 5.9e6, 3.2e6);
        std::vector<TestModels::CubeAt> cubes;
        for (int16_t z = 0; z < 2; ++z)
            for (int16_t y = 0; y < 2; ++y)
                for (int16_t x : {0, 1, 2, 3, 8, 9, 10, 11})
                    cubes.push_back({x, y, z, steel});
        TestModels::SetCubes(m, cubes);
        Table* table = TestModels::AddTable(m, -1, {1.0, -0.5, 0.25});
        TestModels::AddActuator(m, 3, 1, 1, table, 1, true, true, true);
        TestModels::AddActuator(m, 8, 0, 1, table, 1, true, false, true);
        // Every node along one line but x = 5, in the middle of the gap, where no node has an entry.
        for (int x = -1; x <= 12; ++x)
            if (x != 5)
                TestModels::AddSensor(m, 50 + x, int16_t(x), 1, 1);
    };
    HostRuntime::Declare(FourDevices);
    Model single;
    build(single);
    GPUStdSingleSolver reference(128, 1024, nullptr);
    reference.SetFirstDevice(0);
    reference.InitAnalysis(&single, true, 0);
    Model divided;
    build(divided);
    auto solver = Multi({0, 1});
    solver->InitAnalysis(&divided, true, 0);
    const auto& multi = static_cast<GPUStdMultiSolver&>(*solver);
    ASSERT_EQ(multi.DivisionNumber(), 0);
    EXPECT_EQ(multi.Parts()[1]->Borders().Count(Overlays::LowerOwn), 0u);
    EXPECT_EQ(multi.Parts()[0]->Borders().Count(Overlays::UpperGhost), 0u);
    EXPECT_EQ(multi.Parts()[0]->Borders().Count(Overlays::UpperOwn), 9u);
    for (int s = 0; s < 10; ++s) {
        reference.Iterate();
        solver->Iterate();
    }
    reference.FlushSensors();
    solver->FlushSensors();
    for (int x = -1; x <= 12; ++x) {
        if (x == 5)
            continue;
        bool d1 = false, d2 = false;
        uint32_t c1 = 0, c2 = 0;
        int32_t r1 = 0, r2 = 0;
        const auto* a = static_cast<const uint8_t*>(reference.GetSensorData(50 + x, &d1, &c1, &r1));
        const auto* b = static_cast<const uint8_t*>(solver->GetSensorData(50 + x, &d2, &c2, &r2));
        ASSERT_EQ(r1, 10);
        ASSERT_EQ(r2, 10);
        EXPECT_EQ(std::memcmp(a, b, size_t(r1) * c1 * 8), 0) << x;
    }
}
