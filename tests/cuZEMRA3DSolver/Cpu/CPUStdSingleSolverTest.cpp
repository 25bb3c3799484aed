/*
 * Checks the single-precision and double-precision CPU solver from loading to stepping against
 * independent formulas, hand-worked numbers and exact messages. Most tests fill the model of an
 * Analysis first, then call Load, and then read or plant values directly in the solver's fields.
 * IterateFields does the bare update and leaves its result in the Next level, whereas Iterate does
 * a whole step with excitation and afterwards shows the result as the Cur level. Entries with
 * numbers below the calculated count are updated, and the ones behind them form a halo that is
 * read but not written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "ReferenceStencil.h"
#include "SolverFixtures.h"
#include "TestModels.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Sets/SetRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

namespace {

// Steel in mm, s and g: cL and cT in mm/s, density in g/mm^3.
constexpr double SteelRho = 7.85e-3, SteelCL = 5.9e6, SteelCT = 3.2e6;
constexpr double AluRho = 2.7e-3, AluCL = 6.3e6, AluCT = 3.1e6;

// Holds a model and the solver loaded from it. Materials, cubes, actuators and sensors have to be
// added before Load, since the solver builds its arrays there. The model is declared first so that
// it outlives the solver, which keeps using it during the steps.
struct Analysis {
    std::unique_ptr<Model> model = std::make_unique<Model>();
    std::unique_ptr<CPUStdSingleSolver> solver;

    Analysis()
    {
        model->cellSize = 1.0;
        model->timeStep = 5e-8;
    }
    // Each call creates a new solver, so field pointers from an earlier Load are no longer valid.
    void Load(bool doublePrecision, int threads = 1, int neighbourhood = 0)
    {
        solver = std::make_unique<CPUStdSingleSolver>(threads, nullptr);
        solver->InitAnalysis(model.get(), doublePrecision, neighbourhood);
    }
    // Model coordinates may be negative or start far from zero, so the solver's offsets are needed
    // to reach its own grid. They are known after Load.
    int32_t Entry(int x, int y, int z) const
    {
        return solver->Entries().EntryOfModelPosition(x, y, z, solver->OffsetX(), solver->OffsetY(), solver->OffsetZ());
    }
    // The cast from the untyped field is unchecked: T must be double after a double-precision load
    // and float otherwise. Fetch the pointer again after Iterate, because the levels change
    // places.
    template <typename T>
    T* F(int component, CPUStdSingleSolver::Level level) const
    {
        return static_cast<T*>(solver->Field(component, level));
    }
};

// The update written as the scheme reads in words (ReferenceStencil.h).
struct ReferenceUpdate {
    long double next[3];
    long double scale;  // sum of the magnitudes of all terms, for the tolerance
};

// Computes the expected Next values of entry i from the levels Cur and Prev. It can run after
// IterateFields because that call leaves both levels as they were. The work is done in long double
// so that the rounding of the reference stays well below that of the tested type where the
// platform's long double is wider.
template <typename T>
ReferenceUpdate Reference(const Analysis& a, int32_t i)
{
    const CPUStdSingleSolver& s = *a.solver;
    const Translation& t = s.Entries();
    const int x = t.X()[i], y = t.Y()[i], z = t.Z()[i];
    // Neighbours are looked up by grid position rather than by entry arithmetic, so the reference
    // does not depend on how the solver finds its neighbours. Entry i must be a calculated one,
    // for which the surrounding positions have entries.
    auto N = [&](int dx, int dy, int dz) { return t.Entry(x + dx, y + dy, z + dz); };
    const T* cur[3] = {a.F<T>(0, CPUStdSingleSolver::Cur), a.F<T>(1, CPUStdSingleSolver::Cur),
                       a.F<T>(2, CPUStdSingleSolver::Cur)};
    const T* prev[3] = {a.F<T>(0, CPUStdSingleSolver::Prev), a.F<T>(1, CPUStdSingleSolver::Prev),
                        a.F<T>(2, CPUStdSingleSolver::Prev)};
    auto val = [&](int c, int dx, int dy, int dz) { return (long double)cur[c][N(dx, dy, dz)]; };
    const ReferenceStencil st =
        StencilAt(val, [&](int ca, int cb, int cc, long double& rho, long double& m, long double& l) {
            const int32_t cell = N(ca, cb, cc);
            rho = s.Rho<T>()[cell];
            m = s.Mu<T>()[cell];
            l = s.Lambda<T>()[cell];
        });
    // This is dt^2 / (dx^2 * rho), where rho is the mean density of the eight cells around the
    // node. In a uniform body it reduces to the density of the material.
    const long double k = (long double)s.GetModel()->timeStep * s.GetModel()->timeStep
                          / ((long double)s.GetModel()->cellSize * s.GetModel()->cellSize * (st.rhoSum / 8));
    ReferenceUpdate r;
    for (int c = 0; c < 3; ++c)
        r.next[c] = 2 * val(c, 0, 0, 0) - prev[c][i] + k * st.sum[c];
    r.scale = 2 * std::fabs(val(0, 0, 0, 0)) + std::fabs((long double)prev[0][i]) + k * st.scale;
    return r;
}

void TwoMaterialBlock(Model& m, int n)
{
    const uint8_t steel = TestModels::AddMaterial(m, 1, SteelRho, SteelCL, SteelCT);
    const uint8_t alu = TestModels::AddMaterial(m, 2, AluRho, AluCL, AluCT);
    std::vector<TestModels::CubeAt> cubes;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                cubes.push_back({int16_t(x), int16_t(y), int16_t(z), (x + 2 * y + z) % 3 == 0 ? alu : steel});
    TestModels::SetCubes(m, cubes);
}

// Fills the fields with random values, does one bare update and compares every calculated entry
// with Reference. T and doublePrecision have to agree, because the fields are accessed through F.
template <typename T>
void CheckUpdateAgainstReference(bool doublePrecision)
{
    Analysis a;
    TwoMaterialBlock(*a.model, 3);
    a.Load(doublePrecision);
    const uint64_t E = a.solver->GetSizes().entries, D = a.solver->GetSizes().calculated;
    // The fixed seed gives the same fields in each run on a given platform, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int c = 0; c < 3; ++c)
        for (uint64_t e = 0; e < E; ++e) {
            a.F<T>(c, CPUStdSingleSolver::Cur)[e] = T(value(rng));
            a.F<T>(c, CPUStdSingleSolver::Prev)[e] = T(value(rng));
        }
    a.solver->IterateFields();
    // The allowed error grows with the precision's epsilon and with the size of the terms, so one
    // rule serves both types and does not fail where large terms cancel.
    const long double eps = std::numeric_limits<T>::epsilon();
    for (uint64_t i = 0; i < D; ++i) {
        const ReferenceUpdate r = Reference<T>(a, int32_t(i));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(double(a.F<T>(c, CPUStdSingleSolver::Next)[i]), double(r.next[c]), double(64 * eps * r.scale))
                << "entry " << i << " component " << c;
    }
    // The halo is read, never written.
    for (uint64_t e = D; e < E; ++e)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(a.F<T>(c, CPUStdSingleSolver::Next)[e], T(0));
}

}  // namespace

TEST(CPUStdSingleSolver, UpdateMatchesIndependentFormulaInTwoMaterials)
{
    CheckUpdateAgainstReference<double>(true);
    CheckUpdateAgainstReference<float>(false);
}

TEST(CPUStdSingleSolver, OneDisplacedNeighbourByHand)
{
    // Uniform steel; only the x-neighbour of entry i is displaced by 1 along x. Then
    // uNext[i] = C (l + 2m) = (cL dt / dx)^2, v and w stay 0, and the neighbour itself gets
    // G = 2 (1 - (l + 4m) C) with C = dt^2 / (rho dx^2).
    for (bool dp : {true, false}) {
        Analysis a;
        const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
        TestModels::SetBlock(*a.model, 0, 3, 0, 3, 0, 3, steel);
        a.Load(dp);
        const int32_t i = a.Entry(1, 1, 1), j = a.Entry(2, 1, 1);
        // The numbers are 5.9e6 * 5e-8 = 0.295, so the displaced neighbour contributes 0.295^2 =
        // 0.087025 to entry i.
        const double courant = SteelCL * 5e-8;
        const double C = 5e-8 * 5e-8 / SteelRho;
        const double mu = SteelRho * SteelCT * SteelCT, lambda = SteelRho * (SteelCL * SteelCL - 2 * SteelCT * SteelCT);
        // With mu * C = 0.16^2 = 0.0256 and lambda * C = 0.087025 - 0.0512 = 0.035825, the bracket
        // is 1 - 0.138225 and g is 1.72355. Prev is zero, so nothing is subtracted.
        const double g = 2 * (1 - (lambda + 4 * mu) * C);
        const double tol = dp ? 1e-13 : 1e-6;
        if (dp) {
            a.F<double>(0, CPUStdSingleSolver::Cur)[j] = 1.0;
            a.solver->IterateFields();
            EXPECT_NEAR(a.F<double>(0, CPUStdSingleSolver::Next)[i], courant * courant, tol);
            EXPECT_EQ(a.F<double>(1, CPUStdSingleSolver::Next)[i], 0.0);
            EXPECT_EQ(a.F<double>(2, CPUStdSingleSolver::Next)[i], 0.0);
            EXPECT_NEAR(a.F<double>(0, CPUStdSingleSolver::Next)[j], g, tol);
        } else {
            a.F<float>(0, CPUStdSingleSolver::Cur)[j] = 1.0f;
            a.solver->IterateFields();
            EXPECT_NEAR(a.F<float>(0, CPUStdSingleSolver::Next)[i], courant * courant, tol);
            EXPECT_EQ(a.F<float>(1, CPUStdSingleSolver::Next)[i], 0.0f);
            EXPECT_EQ(a.F<float>(2, CPUStdSingleSolver::Next)[i], 0.0f);
            EXPECT_NEAR(a.F<float>(0, CPUStdSingleSolver::Next)[j], g, tol);
        }
    }
}

// Runs 25 steps for each precision and each of the three neighbourhood types with two threads. The
// check is on bytes, so even a negative zero would fail, and it covers halo and padding as well.
TEST(CPUStdSingleSolver, UniformModelAtRestStaysAtRest)
{
    for (bool dp : {true, false})
        for (int type : {0, 1, 2}) {
            Analysis a;
            const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
            TestModels::SetBlock(*a.model, 0, 2, 0, 3, 0, 1, steel);
            a.Load(dp, 2, type);
            for (int s = 0; s < 25; ++s)
                a.solver->Iterate();
            const uint64_t bytes = a.solver->GetSizes().displacementBlock;
            // The levels rotate with each step, so after 25 steps it is not known in advance which
            // pointer marks the start of the block. The search below takes the lowest address.
            const uint8_t* block = static_cast<const uint8_t*>(a.solver->Field(0, CPUStdSingleSolver::Prev));
            // The block starts at the lowest of the nine level pointers.
            for (int c = 0; c < 3; ++c)
                for (int l = 0; l < 3; ++l)
                    block =
                        std::min(block, static_cast<const uint8_t*>(a.solver->Field(c, CPUStdSingleSolver::Level(l))));
            for (uint64_t b = 0; b < bytes; ++b)
                ASSERT_EQ(block[b], 0) << "byte " << b;
        }
}

// All three components are displaced so that coupling between components reaches the edge
// neighbours too. The eight corner neighbours are at distance 1 + 1 + 1 = 3 and must stay at 0.
TEST(CPUStdSingleSolver, ImpulseReachesFaceAndEdgeNeighboursOnly)
{
    for (bool dp : {true, false}) {
        Analysis a;
        const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
        TestModels::SetBlock(*a.model, 0, 5, 0, 5, 0, 5, steel);
        a.Load(dp);
        // The block spans 0 to 5, so every neighbour of (3, 3, 3) lies inside it and no free
        // surface affects the result.
        const int32_t centre = a.Entry(3, 3, 3);
        for (int c = 0; c < 3; ++c) {
            if (dp) {
                a.F<double>(c, CPUStdSingleSolver::Cur)[centre] = 1.0;
            } else {
                a.F<float>(c, CPUStdSingleSolver::Cur)[centre] = 1.0f;
            }
        }
        a.solver->Iterate();
        // After the step the new values are the current level.
        const uint64_t D = a.solver->GetSizes().calculated, E = a.solver->GetSizes().entries;
        const Translation& t = a.solver->Entries();
        for (uint64_t e = 0; e < E; ++e) {
            bool changed = false;
            for (int c = 0; c < 3; ++c)
                changed = changed
                          || (dp ? a.F<double>(c, CPUStdSingleSolver::Cur)[e] != 0.0
                                 : a.F<float>(c, CPUStdSingleSolver::Cur)[e] != 0.0f);
            const int dx = std::abs(int(t.X()[e]) - int(t.X()[centre])),
                      dy = std::abs(int(t.Y()[e]) - int(t.Y()[centre])),
                      dz = std::abs(int(t.Z()[e]) - int(t.Z()[centre]));
            const int distance = dx + dy + dz;
            // Accepts the centre, 6 face neighbours and 12 edge neighbours, 19 entries in all. The
            // limit of 1 per axis is needed because (2, 0, 0) also has the distance 2.
            const bool near = dx <= 1 && dy <= 1 && dz <= 1 && distance <= 2;
            EXPECT_EQ(changed, near && e < D) << "entry " << e << " at distance " << dx << dy << dz;
        }
    }
}

TEST(CPUStdSingleSolver, PointExcitationFollowsTableStartAndProcessing)
{
    // Absolute actuator with only W: after each step wCur at its entry is the sample times
    // amplitude times factorW, and nothing else of the entry changes.
    struct Case {
        int processing;
        double expected[7];
    };
    // Samples are scaled by 2.5 * 4 = 10. The table starts at step 3, since the start step goes
    // -2, -1, 0. Processing 1 reads the same table backwards, which gives 40, 30, 20, 10. A zero
    // stands for a step without a sample.
    const Case cases[] = {
        {0, {0, 0, 10, 20, 30, 40, 0}},
        {1, {0, 0, 40, 30, 20, 10, 0}},
    };
    for (bool dp : {true, false})
        for (const Case& c : cases) {
            Analysis a;
            const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
            TestModels::SetBlock(*a.model, 0, 2, 0, 2, 0, 2, steel);
            Table* table = TestModels::AddTable(*a.model, -1, {1, 2, 3, 4}, dp);
            Actuator& act = TestModels::AddActuator(*a.model, 1, 1, 1, table, 2, false, false, true);
            act.startStep = -2;
            act.amplitude = 2.5;
            act.factorW = 4.0;
            act.processing = c.processing;
            a.Load(dp);
            const int32_t e = a.Entry(1, 1, 1);
            for (int step = 0; step < 7; ++step) {
                a.solver->Iterate();
                const double w =
                    dp ? a.F<double>(2, CPUStdSingleSolver::Cur)[e] : a.F<float>(2, CPUStdSingleSolver::Cur)[e];
                if (c.expected[step] != 0) {
                    EXPECT_EQ(w, c.expected[step]) << "step " << step + 1;
                } else if (step < 2) {
                    // Zero is expected just for the steps before the table starts. After its last
                    // sample the entry moves freely with the update, so step 7 has no fixed value
                    // to compare with.
                    EXPECT_EQ(w, 0.0) << "step " << step + 1;
                }
                // Excitation is applied after the update, so step 4 is the first update that reads
                // a non-zero field. Up to step 3 u has to be exactly 0.
                if (step < 3) {
                    const double u =
                        dp ? a.F<double>(0, CPUStdSingleSolver::Cur)[e] : a.F<float>(0, CPUStdSingleSolver::Cur)[e];
                    EXPECT_EQ(u, 0.0);
                }
            }
            // The start step rises by one with each step even before and after the table: -2 + 7 =
            // 5.
            EXPECT_EQ(a.model->actuators[0].startStep, 5);
        }
}

// From rest the first update gives 0, so the values after step 1 are the sample 1.0 times factorU
// and factorV. The flag for w is off, and w stays 0.
TEST(CPUStdSingleSolver, ForceActuatorAddsToCurrentDisplacement)
{
    Analysis a;
    const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
    TestModels::SetBlock(*a.model, 0, 2, 0, 2, 0, 2, steel);
    Table* table = TestModels::AddTable(*a.model, -1, {1.0}, true);
    Actuator& act = TestModels::AddActuator(*a.model, 1, 1, 1, table, 1, true, true, false);
    act.factorU = 3.0;
    act.factorV = -1.0;
    a.Load(true);
    const int32_t e = a.Entry(1, 1, 1);
    a.solver->Iterate();
    EXPECT_EQ(a.F<double>(0, CPUStdSingleSolver::Cur)[e], 3.0);
    EXPECT_EQ(a.F<double>(1, CPUStdSingleSolver::Cur)[e], -1.0);
    EXPECT_EQ(a.F<double>(2, CPUStdSingleSolver::Cur)[e], 0.0);
    // The next step starts from 3 at the entry: the update's G * 3 is what is added to.
    a.solver->Iterate();
    EXPECT_NE(a.F<double>(0, CPUStdSingleSolver::Cur)[e], 0.0);
}

// A single cube at (0, 0, 0) has calculated nodes from -1 to 0 and a halo from -2 to 1 on each
// axis, which sets the limits for placing things. The tests catch the exception themselves because
// the text is checked along with the code, and ADD_FAILURE reports a load that did not throw.
TEST(CPUStdSingleSolver, PlacementFailuresNameTheOffender)
{
    auto base = [](Analysis& a) {
        const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
        TestModels::SetBlock(*a.model, 0, 0, 0, 0, 0, 0, steel);
    };
    {
        // Inside the margin but without an entry.
        Analysis a;
        base(a);
        TestModels::AddActuator(*a.model, 2, 2, 2, nullptr, 1, true, false, false);
        try {
            a.Load(true);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 19);
            EXPECT_STREQ(e.what(), "Actuator is placed outside of the model (2, 2, 2).");
        }
    }
    {
        Analysis a;
        base(a);
        // Sensor 4 is placed correctly, so the message has to pick out number 9 and not simply the
        // first sensor.
        TestModels::AddSensor(*a.model, 4, 0, 0, 0);
        TestModels::AddSensor(*a.model, 9, -7, 0, 1);
        try {
            a.Load(true);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 20);
            EXPECT_STREQ(e.what(), "Sensor #9 is placed outside of the model (-7, 0, 1). The model's cubes span "
                                   "(0, 0, 0) to (0, 0, 0).");
        }
    }
    {
        // The message gives the cubes' extent in model coordinates.
        Analysis a;
        const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
        TestModels::SetBlock(*a.model, 2, 7, -1, 3, 0, 1, steel);
        TestModels::AddSensor(*a.model, 3, 20, 0, 0);
        try {
            a.Load(true);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 20);
            EXPECT_STREQ(e.what(), "Sensor #3 is placed outside of the model (20, 0, 0). The model's cubes span "
                                   "(2, -1, 0) to (7, 3, 1).");
        }
    }
    {
        Analysis a;
        base(a);
        // Point (1, 1, 1) holds no cube but still has a halo entry, so it is accepted. Point (3,
        // 0, 0) lies beyond the halo and is the one the message must name.
        TestModels::AddSet(*a.model, 5, {{0, 0, 0}, {1, 1, 1}, {3, 0, 0}});
        try {
            a.Load(true);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 29);
            EXPECT_STREQ(e.what(), "Point (3, 0, 0) of Set #5 is placed outside of the model.");
        }
    }
}

// Sensors are added as 7 and then 3 but appear as 3 and then 7. The points of a set, in contrast,
// keep the order in which they were given, since values are read and written by their place in
// that list.
TEST(CPUStdSingleSolver, SensorsAndSetsArePlacedInIdOrder)
{
    Analysis a;
    const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
    TestModels::SetBlock(*a.model, 0, 2, 0, 2, 0, 2, steel);
    TestModels::AddSensor(*a.model, 7, 2, 2, 2);
    TestModels::AddSensor(*a.model, 3, 0, 0, 0);
    TestModels::AddSet(*a.model, 2, {{1, 1, 1}, {0, 0, 0}});
    a.Load(false);
    ASSERT_EQ(a.solver->SensorEntries().size(), 2u);
    EXPECT_EQ(a.solver->SensorEntries()[0], a.Entry(0, 0, 0));
    EXPECT_EQ(a.solver->SensorEntries()[1], a.Entry(2, 2, 2));
    const SetRuntime& set = *a.solver->Sets().at(2);
    EXPECT_EQ(set.Count(), 2u);
    EXPECT_EQ(set.Entries()[0], a.Entry(1, 1, 1));
    EXPECT_EQ(set.Entries()[1], a.Entry(0, 0, 0));
    // Single precision: 4 MiB / 52 rounded down to a multiple of 256.
    EXPECT_EQ(a.solver->SetChunkEntries(), 80640u);
}

TEST(CPUStdSingleSolver, AnalysisInformation)
{
    Analysis a;
    const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
    TestModels::SetBlock(*a.model, 10, 11, -3, -3, 0, 0, steel);
    a.model->cellSize = 0.5;
    a.Load(true, 1, 0);
    AnalysisInfo info;
    a.solver->GetAnalysisInfo(&info);
    EXPECT_EQ(info.precision, 1);
    EXPECT_EQ(info.cellSize, 0.5);
    // The model's time step of 5e-8 s is reported in microseconds.
    EXPECT_DOUBLE_EQ(info.timeStep, 0.05);
    // The grid adds a margin of four positions per axis to the cubes' extent: 2 + 4 = 6 and 1 + 4
    // = 5. Calculated nodes are one more than the cubes per axis, 3 * 2 * 2, and the halo adds one
    // on each side, 5 * 4 * 4.
    EXPECT_EQ(info.nx, 6);
    EXPECT_EQ(info.ny, 5);
    EXPECT_EQ(info.nz, 5);
    EXPECT_EQ(info.modelCells, 2);
    EXPECT_EQ(info.calculatedNodes, 3 * 2 * 2);
    EXPECT_EQ(info.allNodes, 5 * 4 * 4);
    // Dominated by the two 1 MiB sensor buffers: a little over 2 MiB, rounded up.
    EXPECT_EQ(info.hostMemoryMiB, 3);
    EXPECT_EQ(info.deviceMemoryMiB, 0);
    uint64_t usage[4];
    a.solver->MemoryUsage(usage);
    const uint64_t positions = 6 * 5 * 5, E = 80;
    // Arrays are rounded up to multiples of 16 bytes. Here 80 * 8 = 640 and 80 * 2 = 160 fit
    // already. A change to the array layout or its alignment has to be followed in these formulas.
    const uint64_t value = (E * 8 + 15) / 16 * 16, coords = (E * 2 + 15) / 16 * 16;
    EXPECT_EQ(usage[0], 3 * a.solver->GetSizes().bitGrid + 2 * positions + 3 * value + 3 * coords + 4 * positions);
    // Three components with three levels each make nine value arrays, 5760 bytes in all. With the
    // two 1 MiB buffers this is just over 2 MiB, so the rounded figure above is 3.
    EXPECT_EQ(usage[1], 9 * value + 2 * 1048576);
}

TEST(CPUStdSingleSolver, MaterialsWithTemperaturesAndWarnings)
{
    const double rhoC[3] = {0, 1e-5, 7e-3}, youngC[3] = {0, -1e8, 2e11}, poissonC[3] = {0, 0, 0.3};
    {
        // Temperatures given: the temperature-dependent material is evaluated per cube, the
        // constant one keeps its values and is reported as ignoring them.
        Analysis a;
        const uint8_t steel = TestModels::AddMaterial(*a.model, 3, SteelRho, SteelCL, SteelCT);
        const uint8_t hot = TestModels::AddTemperatureMaterial(*a.model, 8, rhoC, youngC, poissonC);
        // The temperatures are listed in the order of the cubes: 20 belongs to the steel cube and
        // 300 to the hot one.
        TestModels::SetCubes(*a.model, {{0, 0, 0, steel}, {1, 0, 0, hot}}, {20.0, 300.0});
        a.Load(true);
        const Material expected(a.model->materials[hot], 300.0);
        const int32_t e = a.Entry(1, 0, 0);
        EXPECT_EQ(a.solver->Rho<double>()[e], expected.density);
        EXPECT_EQ(a.solver->Mu<double>()[e], expected.mu);
        EXPECT_EQ(a.solver->Lambda<double>()[e], expected.lambda);
        EXPECT_EQ(a.solver->Rho<double>()[a.Entry(0, 0, 0)], SteelRho);
        // Empty positions carry air.
        EXPECT_EQ(a.solver->Rho<double>()[a.Entry(2, 0, 0)], 1.225e-6);
        char text[512];
        a.solver->GetWarnings(text, sizeof text);
        EXPECT_STREQ(text, "Temperatures of cells made of material #3 were ignored, because material is defined as "
                           "non-temperature dependent.\n");
        // With 8 bytes the text is cut to 7 characters so that the terminating zero still fits.
        char small[8];
        a.solver->GetWarnings(small, sizeof small);
        EXPECT_STREQ(small, "Tempera");
    }
    {
        Analysis a;
        const uint8_t hot = TestModels::AddTemperatureMaterial(*a.model, 8, rhoC, youngC, poissonC);
        TestModels::SetCubes(*a.model, {{0, 0, 0, hot}});
        a.model->roomTemperature = 30.0;
        a.Load(false);
        // No temperatures were given, so the material is evaluated at the model's room
        // temperature. The expected value is computed in double and narrowed to float once, which
        // is what an exact comparison in single precision requires.
        const Material expected(a.model->materials[hot], 30.0);
        EXPECT_EQ(a.solver->Mu<float>()[a.Entry(0, 0, 0)], float(expected.mu));
        char text[512];
        a.solver->GetWarnings(text, sizeof text);
        EXPECT_STREQ(text, "Missing temperatures for temperature-dependent definition of material #8. Room temperature "
                           "(30.0 deg C) assumed.\n");
    }
}

// After one step the minimum, maximum and average of a section are the same measurement, taken at
// step 1. Durations may be 0 on a coarse clock, so the test asks for at least 0. Iterate returns
// the average of section 0.
TEST(CPUStdSingleSolver, FirstStepSetsTimingStatistics)
{
    Analysis a;
    const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
    TestModels::SetBlock(*a.model, 0, 1, 0, 1, 0, 1, steel);
    a.Load(true);
    const double avg = a.solver->Iterate();
    const TimingStats* s = a.solver->GetBenchmark();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s[k].count, 1u);
        EXPECT_EQ(s[k].minAt, 1u);
        EXPECT_EQ(s[k].maxAt, 1u);
        EXPECT_EQ(s[k].min, s[k].max);
        EXPECT_EQ(s[k].avg, s[k].min);
        EXPECT_GE(s[k].min, 0.0);
    }
    EXPECT_EQ(avg, s[0].avg);
}

namespace {

// Throws from the excitation, which lies between the field update and the sampling, so a step can
// be made to fail halfway.
class FailingExcitation : public CPUStdSingleSolver {
public:
    FailingExcitation() : CPUStdSingleSolver(1, nullptr) {}
    void ApplyPointExcitation(int32_t, double) override { ZEMRA_THROW(SolverMessages::OutOfMemory); }
};

}  // namespace

// A section's time is recorded even when it is left by an exception, and so is that of the step
// around it. Sampling comes after excitation and is not reached, so its count stays 0.
TEST(CPUStdSingleSolver, FailedExcitationStillCountsInItsStatisticsAndTheStep)
{
    Analysis a;
    const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
    TestModels::SetBlock(*a.model, 0, 1, 0, 1, 0, 1, steel);
    Table* table = TestModels::AddTable(*a.model, -1, {1.0, 2.0}, true);
    TestModels::AddActuator(*a.model, 0, 0, 0, table, 1, true, false, false);
    FailingExcitation solver;
    solver.InitAnalysis(a.model.get(), true, 0);
    ExpectCode(12, [&] { solver.Iterate(); });
    const TimingStats* s = solver.GetBenchmark();
    EXPECT_EQ(s[SingleSolver::StepSection].count, 1u);
    EXPECT_EQ(s[SingleSolver::IterateSection].count, 1u);
    EXPECT_EQ(s[SingleSolver::ExcitationSection].count, 1u);
    EXPECT_EQ(s[SingleSolver::SensorSection].count, 0u);
}

TEST(CPUStdSingleSolver, ThreadsAreCreatedOnlyForMoreThanOne)
{
    for (int threads : {1, 2, 5}) {
        Analysis a;
        const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
        TestModels::SetBlock(*a.model, 0, 1, 0, 1, 0, 1, steel);
        a.Load(true, threads);
        // The calling thread does a share of the work itself, so 5 threads need 4 workers and a
        // single thread needs none.
        EXPECT_EQ(a.solver->WorkerCount(), threads - 1);
    }
}

TEST(CPUStdSingleSolver, FirstListedDeviceIsSelectedBeforeAnythingIsBuilt)
{
    // The default host build offers one device, number 0; number 7 does not exist.
    struct Case {
        int32_t device;
        int code;
    };
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{7, 41}}) {
        Analysis a;
        const uint8_t steel = TestModels::AddMaterial(*a.model, 1, SteelRho, SteelCL, SteelCT);
        TestModels::SetBlock(*a.model, 0, 1, 0, 1, 0, 1, steel);
        CPUStdSingleSolver solver(1, nullptr);
        // The choice must be made before InitAnalysis, which selects the device. The value -1
        // loads as well as device 0 does.
        solver.SetFirstDevice(c.device);
        if (c.code == 0) {
            solver.InitAnalysis(a.model.get(), true, 0);
            EXPECT_EQ(solver.Nx(), 6);
        } else {
            try {
                solver.InitAnalysis(a.model.get(), true, 0);
                ADD_FAILURE();
            } catch (const Exception& e) {
                EXPECT_EQ(e.code(), 41);
                EXPECT_STREQ(e.what(), "Unable to select physical CUDA device #7 (routine InitAnalysis).");
                // Nothing was built: the model still holds its cubes.
                EXPECT_EQ(a.model->cubes.CubesCount(), 8u);
            }
        }
    }
}
