// The vectorised update with per-thread ranges against the straightforward update of one entry at a
// time: bit for bit, in float and double, for any number of shares, on small irregular fixtures
// and on the benchmark models.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkModels.h"
#include "TestModels.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUUpdatePlan.h"

namespace {

using Level = CPUStdSingleSolver::Level;

// Calls materialAt once per cell of an nx by ny by nz box. A result of 0 leaves the cell empty; 1,
// 2 and 3 pick steel, alu and brass. The result indexes a table of four unchecked, so a fixture
// must stay within 0 to 3.
std::unique_ptr<Model> WithCubes(const std::function<int(int, int, int)>& materialAt, int nx, int ny, int nz)
{
    uint8_t steel, alu;
    auto m = BenchmarkModels::Empty(steel, alu);
    const uint8_t brass = TestModels::AddMaterial(*m, 3, 8.4e-3, 4.7e6, 2.1e6);
    const uint8_t materials[4] = {0, steel, alu, brass};
    std::vector<TestModels::CubeAt> cubes;
    // x runs fastest, so cubes are listed row by row along x. Coordinates are narrowed to int16_t,
    // which the small boxes here fit.
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if (int k = materialAt(x, y, z))
                    cubes.push_back({int16_t(x), int16_t(y), int16_t(z), materials[k]});
    TestModels::SetCubes(*m, cubes);
    return m;
}

// Pseudo-random in the integer coordinates, the same on every run.
int Hash(int x, int y, int z)
{
    // Unsigned arithmetic makes the multiplications wrap in a defined way. The final shift leaves
    // 0 to 65535, so the result is never negative and the % 7 and % 3 taken by the callers stay
    // usable as material choices.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return int(h >> 16);
}

// make builds a fresh model on every call, so each precision and each solver run starts from its
// own copy; steps is the number of time steps to compare over.
struct Fixture {
    std::string name;
    std::function<std::unique_ptr<Model>()> make;
    int steps;
};

std::vector<Fixture> SmallFixtures()
{
    return {
        {"single cell", [] { return WithCubes([](int, int, int) { return 1; }, 1, 1, 1); }, 6},
        // Rows of 1 to 33 cubes along x: runs shorter than, equal to and just over one or two vectors.
        {"rows of every length",
         [] {
             // y + 11 * z numbers the 33 rows from 0 to 32. The row at y = 4, z = 1 has number 15
             // and so holds x = 0 to 15, 16 cubes. The material changes from each cube to the next
             // along x.
             return WithCubes([](int x, int y, int z) { return x <= (y + 11 * z) ? 1 + (x + y) % 3 : 0; }, 34, 11, 3);
         },
         4},
        {"holes and three materials",
         [] {
             // About one cell in seven is left out. The material hashes the coordinates in rotated
             // order, so it does not simply follow from the number that decided about the hole.
             return WithCubes([](int x, int y, int z) { return Hash(x, y, z) % 7 == 0 ? 0 : 1 + Hash(z, x, y) % 3; },
                              37, 13, 9);
         },
         4},
        {"one-cell plate and a staircase",
         [] {
             // The layer z = 0 is full; above it only cells with x == y remain. The material
             // changes every five cells along x: 1 for x = 0 to 4, 2 for 5 to 9, 3 for 10 to 14,
             // then 1 again.
             return WithCubes([](int x, int y, int z) { return z == 0 || (x == y && z <= 3) ? 1 + (x / 5) % 3 : 0; },
                              41, 19, 4);
         },
         4},
        {"separate single cells",
         [] {
             // Filled cells lie 3 apart in x and z and 4 apart in y, so no two cubes touch, not
             // even at a corner. The box holds 7 * 2 * 2 = 28 of them.
             return WithCubes([](int x, int y, int z) { return (x % 3 == 0 && y % 4 == 1 && z % 3 == 2) ? 2 : 0; }, 20,
                              9, 7);
         },
         4},
    };
}

std::vector<Fixture> BenchmarkFixtures()
{
    return {
        {"steel block", BenchmarkModels::SteelBlock, 1},
        {"thin plate", BenchmarkModels::ThinPlate, 1},
        {"block with holes", BenchmarkModels::BlockWithHoles, 1},
    };
}

// All nine arrays, each E values, by component and time level.
struct Snapshot {
    // Raw bytes serve float and double alike, and comparing them is stricter than comparing
    // values: 0.0 and -0.0 count as different.
    std::vector<uint8_t> bytes[3][3];
};

Snapshot Take(const CPUStdSingleSolver& s)
{
    Snapshot shot;
    const uint64_t n = s.GetSizes().entries * s.GetSizes().elementSize;
    for (int c = 0; c < 3; ++c)
        for (int l = 0; l < 3; ++l) {
            const auto* p = static_cast<const uint8_t*>(s.Field(c, Level(l)));
            shot.bytes[c][l].assign(p, p + n);
        }
    return shot;
}

// Sizes come from the snapshot and are not checked against the solver, so the snapshot must stem
// from a solver with the same model and precision.
void Restore(CPUStdSingleSolver& s, const Snapshot& shot)
{
    for (int c = 0; c < 3; ++c)
        for (int l = 0; l < 3; ++l)
            std::memcpy(s.Field(c, Level(l)), shot.bytes[c][l].data(), shot.bytes[c][l].size());
}

// Every level, halo entries included, gets values of order one.
template <typename T>
void Randomise(CPUStdSingleSolver& s, uint32_t seed)
{
    // xorshift: millions of values quickly, the same on every run.
    uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
    // The seed changes only the low 32 bits of the state, so it can't become zero, a value
    // xorshift would never leave.
    for (int c = 0; c < 3; ++c)
        for (int l = 0; l < 3; ++l) {
            T* p = static_cast<T*>(s.Field(c, Level(l)));
            for (uint64_t i = 0; i < s.GetSizes().entries; ++i) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                // The shift keeps 53 bits, exactly what a double holds. Scaled by 2^-52 they span
                // 0 to just under 2, and after the subtraction -1 to just under 1; 2^52, for
                // instance, gives 0.
                p[i] = T(double(state >> 11) * 0x1.0p-52 - 1.0);
            }
        }
}

// Filled by position: the material arrays, then Prev, Cur and Next of each component. The field
// pointers share one type, so two swapped levels would still compile. StepsWithShares asks for
// them anew at each update, so they follow RotateLevels.
template <typename T>
StdFields<T> FieldsOf(const CPUStdSingleSolver& s)
{
    auto at = [&](int c, Level l) { return static_cast<T*>(s.Field(c, l)); };
    return {s.Rho<T>(),         s.Mu<T>(),          s.Lambda<T>(),      at(0, Level::Prev),
            at(0, Level::Cur),  at(0, Level::Next), at(1, Level::Prev), at(1, Level::Cur),
            at(1, Level::Next), at(2, Level::Prev), at(2, Level::Cur),  at(2, Level::Next)};
}

// Fast steps with `shares` contiguous ranges, run one after the other on this thread.
template <typename T>
void StepsWithShares(CPUStdSingleSolver& s, const Model& m, int shares, int steps)
{
    const Translation& tr = s.Entries();
    CPUUpdatePlan plan;
    // The last argument is the number of values in 64 bytes: 8 for double, 16 for float.
    plan.Build(tr.IndexMap(), tr.X(), tr.Y(), tr.Z(), int64_t(tr.CalculatedCount()), tr.Nx(), tr.Ny(), shares,
               int(64 / sizeof(T)));
    // Squares first and converts to T afterwards. Squaring values already rounded to float could
    // end in another last bit, and the results are compared bit for bit.
    const T dt2 = T(m.timeStep * m.timeStep), dx2 = T(m.cellSize * m.cellSize);
    for (int step = 0; step < steps; ++step) {
        // Shares run from last to first on purpose: real threads finish in any order, so no share
        // may depend on what another wrote in the same step. Such a dependence could show here as
        // a difference from the reference.
        for (int t = shares - 1; t >= 0; --t)
            plan.Update<T>(t, dt2, dx2, FieldsOf<T>(s));
        // Levels rotate only once every share is done, since all shares of a step must see the
        // same levels.
        s.RotateLevels();
    }
}

// Reports only the first differing byte of each array. Divided by the element size it gives the
// entry: byte 40 of a double array lies in entry 5. A size mismatch ends this function but not the
// calling test.
void ExpectSame(const Snapshot& a, const Snapshot& b)
{
    for (int c = 0; c < 3; ++c)
        for (int l = 0; l < 3; ++l) {
            ASSERT_EQ(a.bytes[c][l].size(), b.bytes[c][l].size());
            size_t first = 0;
            while (first < a.bytes[c][l].size() && a.bytes[c][l][first] == b.bytes[c][l][first])
                ++first;
            EXPECT_EQ(first, a.bytes[c][l].size())
                << "component " << c << " level " << l << " differs at byte " << first;
        }
}

// Entries the fixtures put into vectorised unit-stride and mixed runs (at least 16 entries long).
struct Coverage {
    // Counts entries, not runs, and adds up over all fixtures and both precisions.
    int64_t unit = 0, mixed = 0;
};

// Runs the reference update from random fields, then puts the same start back before the solver's
// own step and before each share count, so every variant must reach the same bytes.
void CheckAgainstReference(const Fixture& f, const std::vector<int>& shares, Coverage* coverage = nullptr)
{
    for (bool dp : {true, false}) {
        SCOPED_TRACE(f.name + (dp ? " double" : " float"));
        auto model = f.make();
        CPUStdSingleSolver solver(1, nullptr);
        solver.InitAnalysis(model.get(), dp, 0);
        // A model without calculated entries would match the reference trivially.
        ASSERT_GT(solver.GetSizes().calculated, 0u);
        if (dp)
            Randomise<double>(solver, 11);
        else
            Randomise<float>(solver, 11);
        const Snapshot start = Take(solver);
        if (coverage) {
            const auto& starts = solver.UpdatePlan().RunStarts();
            const auto& rows = solver.UpdatePlan().RunRows();
            // Run k spans starts[k] to starts[k + 1], so there is one more start than runs. Starts
            // of 0, 5, 40 give a run of 5, ignored, and one of 35, counted. Writing k + 1 < size
            // also avoids unsigned wraparound when the list is empty.
            for (size_t k = 0; k + 1 < starts.size(); ++k)
                if (starts[k + 1] - starts[k] >= 16)
                    (rows[k] == CPUUpdatePlan::ReadRows ? coverage->unit : coverage->mixed) +=
                        starts[k + 1] - starts[k];
        }

        solver.UseReferenceUpdate(true);
        for (int s = 0; s < f.steps; ++s) {
            solver.IterateFields();
            solver.RotateLevels();
        }
        const Snapshot reference = Take(solver);
        // The reference must have moved the fields; otherwise two updates that do nothing would
        // agree.
        ASSERT_NE(std::memcmp(reference.bytes[0][Level::Cur].data(), start.bytes[0][Level::Cur].data(),
                              start.bytes[0][Level::Cur].size()),
                  0);

        // The solver's own step, then hypothetical thread counts.
        Restore(solver, start);
        // Without switching back, the reference would be compared with itself.
        solver.UseReferenceUpdate(false);
        for (int s = 0; s < f.steps; ++s) {
            solver.IterateFields();
            solver.RotateLevels();
        }
        ExpectSame(reference, Take(solver));
        for (int n : shares) {
            SCOPED_TRACE(std::to_string(n) + " shares");
            Restore(solver, start);
            if (dp)
                StepsWithShares<double>(solver, *model, n, f.steps);
            else
                StepsWithShares<float>(solver, *model, n, f.steps);
            ExpectSame(reference, Take(solver));
        }
    }
}

}  // namespace

TEST(CPUUpdatePlan, SmallIrregularModelsMatchTheEntryByEntryUpdateBitForBit)
{
    Coverage coverage;
    for (const Fixture& f : SmallFixtures())
        CheckAgainstReference(f, {2, 3, 7, 64}, &coverage);
    // Both kinds of vectorised run were held to the reference.
    EXPECT_GT(coverage.unit, 0);
    EXPECT_GT(coverage.mixed, 0);
}

TEST(CPUUpdatePlan, BenchmarkModelsMatchTheEntryByEntryUpdateBitForBit)
{
    for (const Fixture& f : BenchmarkFixtures())
        CheckAgainstReference(f, {3});
}

// Share t runs from ThreadBegin(t) up to ThreadBegin(t + 1). Neighbours share a bound, so fixed
// ends at 0 and d with bounds that never decrease rule out gaps and overlaps.
TEST(CPUUpdatePlan, SharesAreContiguousAndCoverEveryCalculatedEntryOnce)
{
    auto model = SmallFixtures()[2].make();
    CPUStdSingleSolver solver(1, nullptr);
    solver.InitAnalysis(model.get(), true, 0);
    const Translation& tr = solver.Entries();
    const int64_t d = int64_t(tr.CalculatedCount());
    for (int n : {1, 2, 3, 8, 5000}) {
        SCOPED_TRACE(n);
        CPUUpdatePlan plan;
        plan.Build(tr.IndexMap(), tr.X(), tr.Y(), tr.Z(), d, tr.Nx(), tr.Ny(), n, 8);
        ASSERT_EQ(plan.Threads(), n);
        EXPECT_EQ(plan.ThreadBegin(0), 0);
        EXPECT_EQ(plan.ThreadBegin(n), d);
        int64_t nonEmpty = 0;
        for (int t = 0; t < n; ++t) {
            EXPECT_LE(plan.ThreadBegin(t), plan.ThreadBegin(t + 1));
            nonEmpty += plan.ThreadBegin(t) < plan.ThreadBegin(t + 1);
        }
        // Shares are cut by work, not by entries: only few shares must all get some.
        if (n <= 8) {
            EXPECT_EQ(nonEmpty, n);
        }
    }
}

// Runs must be long, or the vector units sit idle; on the solid models they are unit-stride runs.
TEST(CPUUpdatePlan, BenchmarkModelsAreMostlyLongRuns)
{
    struct Case {
        Fixture fixture;
        double minInLongRuns;      // runs of at least 16 entries, unit-stride or mixed
        double minInLongUnitRuns;  // unit-stride runs of at least 16 entries
    };
    // Listed in the order of BenchmarkFixtures. Holes interrupt the rows, hence the lower limits
    // for the third model.
    const Case cases[] = {{BenchmarkFixtures()[0], 0.97, 0.97},
                          {BenchmarkFixtures()[1], 0.97, 0.97},
                          {BenchmarkFixtures()[2], 0.90, 0.70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture.name);
        auto model = c.fixture.make();
        CPUStdSingleSolver solver(1, nullptr);
        solver.InitAnalysis(model.get(), false, 0);
        const auto& starts = solver.UpdatePlan().RunStarts();
        const auto& rows = solver.UpdatePlan().RunRows();
        ASSERT_EQ(int64_t(starts.back()), int64_t(solver.GetSizes().calculated));
        ASSERT_EQ(rows.size() + 1, starts.size());
        int64_t inLong = 0, inLongUnit = 0;
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            const int64_t n = starts[k + 1] - starts[k];
            if (n >= 16) {
                // A long mixed run counts only here. With 100 entries in runs of 80 unit-stride,
                // 16 mixed and 4, the fractions are 0.96 and 0.80.
                inLong += n;
                if (rows[k] == CPUUpdatePlan::ReadRows)
                    inLongUnit += n;
            }
        }
        EXPECT_GE(double(inLong) / double(starts.back()), c.minInLongRuns);
        EXPECT_GE(double(inLongUnit) / double(starts.back()), c.minInLongUnitRuns);
    }
}

// With an absorbing layer each thread corrects the layer entries of its own range after updating
// them: any thread count and every vector path give the entry-by-entry result.
TEST(CPUUpdatePlan, ALayerKeepsEveryPathAndThreadCountBitForBit)
{
    const std::vector<Fixture> fixtures = SmallFixtures();
    for (size_t k = 1; k < fixtures.size(); ++k) {
        const Fixture& f = fixtures[k];
        for (bool dp : {true, false}) {
            SCOPED_TRACE(f.name + (dp ? " double" : " float"));
            // Each run has its own model and solver but the same seed, so all start from equal
            // fields and need no Restore. The layer is set before InitAnalysis receives the model.
            auto run = [&](int threads, bool reference) {
                auto model = f.make();
                model->absorbing.faces = Absorbing::XMin | Absorbing::XMax | Absorbing::YMax;
                model->absorbing.width = 3;
                model->absorbing.frequency = 500;
                CPUStdSingleSolver solver(threads, nullptr);
                solver.InitAnalysis(model.get(), dp, 0);
                if (dp)
                    Randomise<double>(solver, 5);
                else
                    Randomise<float>(solver, 5);
                solver.UseReferenceUpdate(reference);
                for (int s = 0; s < f.steps; ++s) {
                    solver.IterateFields();
                    solver.RotateLevels();
                }
                return Take(solver);
            };
            const Snapshot reference = run(1, true);
            for (int threads : {1, 3, 7}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                ExpectSame(reference, run(threads, false));
            }
            // The layer changed the result.
            auto plain = f.make();
            // Same start and steps without a layer. The update kind is left at its default; the
            // tests above hold both kinds equal on these models, so a difference comes from the
            // layer.
            CPUStdSingleSolver solver(1, nullptr);
            solver.InitAnalysis(plain.get(), dp, 0);
            if (dp)
                Randomise<double>(solver, 5);
            else
                Randomise<float>(solver, 5);
            for (int s = 0; s < f.steps; ++s) {
                solver.IterateFields();
                solver.RotateLevels();
            }
            const Snapshot without = Take(solver);
            EXPECT_NE(without.bytes[0][Level::Cur], reference.bytes[0][Level::Cur]);
        }
    }
}
