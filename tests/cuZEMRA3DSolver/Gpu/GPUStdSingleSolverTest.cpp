// The single-device GPU solver on host devices: what the backend-generic suite cannot see
// (precision rules, launch shapes, device memory, faults of the device layer, staging buffers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "DeviceTestSupport.h"
#include "SolverFixtures.h"
#include "TestModels.h"
#include "TestSeed.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Sets/SetRuntime.h"
#include "cuZEMRA3DSolver/main/SolverContext.h"

#ifdef ZDEV_HOST_DEVICES
#  include "cudahost/HostRuntime.h"

namespace {

using zdev::HostRuntime;

// A cell size whose square is no float, so that every float rounding of the device shows.
constexpr double Dx = 0.3, Dt = 1e-8;

// An n^3 block of cubes at [0, n-1]^3 (steel, aluminium and brass mixed, no holes) and set 1 over
// every node of the box [-2, n]^3, x fastest: the calculated nodes [-1, n-1]^3 and their halo.
struct BlockModel {
    // Tests declare the block before the solver loaded from it, so the solver is destroyed first
    // and the model outlives it.
    std::unique_ptr<Model> model = std::make_unique<Model>();
    int n;
    explicit BlockModel(int n_, bool withSet = true) : n(n_)
    {
        model->cellSize = Dx;
        model->timeStep = Dt;
        // The material of a cube comes from (x + 2y + 5z) % 3. A step along x, y or z moves that
        // remainder by 1, 2 or 2, never by 0, so face neighbours differ in material and the
        // eight-cell sums of the update mix unequal values.
        const uint8_t m[3] = {TestModels::AddMaterial(*model, 1, 7.85e-6, 5.9e6, 3.2e6),
                              TestModels::AddMaterial(*model, 2, 2.7e-6, 6.3e6, 3.1e6),
                              TestModels::AddMaterial(*model, 3, 8.4e-6, 4.7e6, 2.1e6)};
        std::vector<TestModels::CubeAt> cubes;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    cubes.push_back({int16_t(x), int16_t(y), int16_t(z), m[(x + 2 * y + 5 * z) % 3]});
        TestModels::SetCubes(*model, cubes);
        if (!withSet)
            return;
        // The loop order, with x innermost, must stay the inverse of At(), because values written
        // to or read from set 1 are matched to nodes by position alone.
        std::vector<Set::Cell> nodes;
        for (int z = -2; z <= n; ++z)
            for (int y = -2; y <= n; ++y)
                for (int x = -2; x <= n; ++x)
                    nodes.push_back({int16_t(x), int16_t(y), int16_t(z)});
        TestModels::AddSet(*model, 1, nodes);
    }
    // Counts the coordinates -2 to n inclusive. For n = 4 that is 7 a side and 343 nodes.
    int Side() const { return n + 3; }
    size_t Nodes() const { return size_t(Side()) * Side() * Side(); }
    // Valid for coordinates from -2 to n, with no range check. For n = 4, At(0, 0, 0) is (2 * 7 +
    // 2) * 7 + 2 = 114. Callers multiply by the number of columns they read per node and add the
    // column.
    size_t At(int x, int y, int z) const { return (size_t(z + 2) * Side() + size_t(y + 2)) * Side() + size_t(x + 2); }
};

// The first device is chosen before InitAnalysis because the load is what selects it and allocates
// on it. Tests that inject a fault into the load itself construct the solver by hand instead.
std::unique_ptr<GPUStdSingleSolver> LoadGpu(Model& model, bool dp, int32_t block = 128, int32_t maxThreads = 1024)
{
    auto solver = std::make_unique<GPUStdSingleSolver>(block, maxThreads, nullptr);
    solver->SetFirstDevice(0);
    solver->InitAnalysis(&model, dp, 0);
    return solver;
}

// The host runtime is reached through static calls, so its state is shared by all tests of the
// process. Injected failures are cleared on both sides of a test, so that one which never fired
// cannot hit a later test.
class GPUSolver : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostRuntime::Declare(nullptr);
        HostRuntime::ClearFailures();
    }
    void TearDown() override { HostRuntime::ClearFailures(); }
};

// ---- the device arithmetic, restated plainly

// Which float roundings of the double form a restatement applies (all, or all but one).
struct Roundings {
    // The flags act in the double form alone; the single form of DeviceNext never reads them. All
    // true is the device's rule, and the arithmetic test switches them off one at a time.
    bool quotient = true, density = true, mu = true, lambda = true, product = true;
};

// Rounds to single precision and widens again, so the result stays a double but carries at most 24
// significant bits.
double F(double v, bool round)
{
    return round ? double(float(v)) : v;
}

// The next level of one component at a calculated node, in T, as the device computes it: the sums
// and cell terms in the update's order, then the precision rules of the device.
template <typename T>
T DeviceNext(const BlockModel& b, const std::vector<double>& mat, const std::vector<double>& cur,
             const std::vector<double>& prev, int x, int y, int z, int component, const Roundings& r)
{
    // Both readers convert the stored double to T before any arithmetic. Materials are read at
    // offsets 0 and 1, the levels at -1 to 1, so a node in [-1, n-1] stays inside the box [-2, n]
    // and At() needs no clamping.
    auto m = [&](int k, int a, int bb, int c) { return T(mat[3 * b.At(x + a, y + bb, z + c) + size_t(k)]); };
    auto u = [&](int c, int a, int bb, int cc) { return T(cur[3 * b.At(x + a, y + bb, z + cc) + size_t(c)]); };
    T R = m(0, 0, 0, 0), M = m(1, 0, 0, 0), L = m(2, 0, 0, 0);
    // Floating-point addition is not associative, so this order is part of the result: the node's
    // own cell first, then these seven. Reordering the rows can change the last bits and break the
    // bitwise comparison.
    const int order[7][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (const auto& o : order) {
        R = R + m(0, o[0], o[1], o[2]);
        M = M + m(1, o[0], o[1], o[2]);
        L = L + m(2, o[0], o[1], o[2]);
    }
    // The squares are formed in double and rounded once to T. Squaring an already rounded float
    // could give another last bit.
    const T dt2 = T(Dt * Dt), dx2 = T(Dx * Dx);
    T C, G;
    if constexpr (std::is_same_v<T, double>) {
        // The factors 0.125 and 0.25 are powers of two, so scaling the sums adds no rounding of
        // its own; the float rounding in F is what changes the value.
        const double rs = F(R * 0.125, r.density);
        const double ms = F(M * 0.25, r.mu), ls = F((L + 2 * M) * 0.125, r.lambda);
        // Numerator and denominator are each cut to float and divided in float, and the result is
        // then widened. With the flag off the whole quotient is computed in double.
        C = r.quotient ? double(float(dt2) / float(rs * dx2)) : dt2 / (rs * dx2);
        G = 2 * (1 - (ls + ms) * C);
    } else {
        // Here T is float, so each operation already rounds and no further step is needed.
        C = dt2 / (R * T(0.125) * dx2);
        G = T(2) * (T(1) - ((L + T(2) * M) * T(0.125) + M * T(0.25)) * C);
    }
    T S = 0;
    // Visits the eight cells around the node by the signs of their direction, sz fastest. The
    // nesting fixes the order in which the terms are added to S, and with it the rounding.
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2) {
                // Maps a sign to a cell offset: -1 gives 0 and +1 gives 1, so each neighbour is
                // paired with the material of the cell on its side of the node.
                const int a = (sx + 1) / 2, bb = (sy + 1) / 2, c = (sz + 1) / 2;
                const T l = m(2, a, bb, c), mu = m(1, a, bb, c);
                // A check on the factors: in one material with a uniform field v, the cross terms
                // vanish and S is 8 * (2l + 8mu) * v. S * C / 8 then cancels the material part of
                // G * v, which leaves 2v minus the previous level, so a block at rest stays at
                // rest.
                const T p = T(2) * (l + T(2) * mu), q = T(2) * mu, lp = l + mu, lm = l - mu;
                const T xy = T(sx * sy), xz = T(sx * sz), yz = T(sy * sz);
                T term;
                // The three branches are the same formula with the axes exchanged, but the order
                // of operands differs: component 1 adds its neighbours along y, z, x and component
                // 2 along z, y, x. Rewriting them as one rotated expression would alter the
                // rounding.
                if (component == 0)
                    term = p * u(0, sx, 0, 0) + q * u(0, 0, sy, 0) + q * u(0, 0, 0, sz)
                           + xy * (lp * (u(1, sx, sy, 0) - u(1, 0, 0, 0)) + lm * (u(1, 0, sy, 0) - u(1, sx, 0, 0)))
                           + xz * (lp * (u(2, sx, 0, sz) - u(2, 0, 0, 0)) + lm * (u(2, 0, 0, sz) - u(2, sx, 0, 0)));
                else if (component == 1)
                    term = p * u(1, 0, sy, 0) + q * u(1, 0, 0, sz) + q * u(1, sx, 0, 0)
                           + xy * (lp * (u(0, sx, sy, 0) - u(0, 0, 0, 0)) + lm * (u(0, sx, 0, 0) - u(0, 0, sy, 0)))
                           + yz * (lp * (u(2, 0, sy, sz) - u(2, 0, 0, 0)) + lm * (u(2, 0, 0, sz) - u(2, 0, sy, 0)));
                else
                    term = p * u(2, 0, 0, sz) + q * u(2, 0, sy, 0) + q * u(2, sx, 0, 0)
                           + yz * (lp * (u(1, 0, sy, sz) - u(1, 0, 0, 0)) + lm * (u(1, 0, sy, 0) - u(1, 0, 0, sz)))
                           + xz * (lp * (u(0, sx, 0, sz) - u(0, 0, 0, 0)) + lm * (u(0, sx, 0, 0) - u(0, 0, 0, sz)));
                S = S + term;
            }
    const T own = u(component, 0, 0, 0), before = T(prev[3 * b.At(x, y, z) + size_t(component)]);
    // In double the product S * C is rounded to float before the scaling. In single both parts are
    // computed in float, then added in double and rounded once at the end.
    if constexpr (std::is_same_v<T, double>)
        return (G * own - before) + F(S * C, r.product) * 0.125;
    else
        return float(double(G * own - before) + double((S * C) * 0.125f));
}

// One step from random current and previous levels; returns the solver's new level and the levels
// and materials it started from.
struct StepFrom {
    // Each vector holds three values per node in the order of set 1, widened to double in either
    // precision.
    std::vector<double> materials, cur, prev, next;
};

// Two random levels are needed because a fresh start would leave the previous level without random
// values. The second write replaces the current level after the first step has pushed the first
// field back. Different seeds keep the two levels unlike each other.
StepFrom OneStep(BlockModel& b, bool dp, uint64_t seed)
{
    auto solver = LoadGpu(*b.model, dp);
    WriteSet(*solver, "auavaw", RandomValues(3 * b.Nodes(), seed), dp);
    solver->Iterate();  // the random field becomes the previous level
    WriteSet(*solver, "auavaw", RandomValues(3 * b.Nodes(), seed + 1), dp);
    StepFrom s;
    // Everything is read back from the solver instead of reusing the inputs, so the restatement
    // starts from exactly the values the device holds, rounded to float in single precision.
    s.materials = ReadSet(*solver, "rhmuld");
    s.cur = ReadSet(*solver, "u0v0w0");
    s.prev = ReadSet(*solver, "u1v1w1");
    solver->Iterate();
    s.next = ReadSet(*solver, "u0v0w0");
    return s;
}

TEST_F(GPUSolver, TheDeviceArithmeticMatchesItsPlainRestatementBitForBit)
{
    // The seed goes into the trace so that a failing random field can be produced again.
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        BlockModel b(4);
        const StepFrom s = OneStep(b, dp, seed);
        // Each rounding of the double form, skipped alone, must show in some value: the comparison
        // below then fails for a device form that skips it.
        std::vector<Roundings> skipped(5);
        // Entry k has exactly one flag off, in the order quotient, density, mu, lambda, product.
        // The number in the failure message below refers to this order.
        skipped[0].quotient = skipped[1].density = skipped[2].mu = skipped[3].lambda = skipped[4].product = false;
        std::vector<int> differing(skipped.size(), 0);
        size_t checked = 0;
        for (int z = -1; z < b.n; ++z)
            for (int y = -1; y < b.n; ++y)
                for (int x = -1; x < b.n; ++x)
                    for (int c = 0; c < 3; ++c) {
                        // The loops cover the calculated nodes [-1, n-1]^3. The outer layer of the
                        // set serves as neighbour input and is not compared.
                        const double got = s.next[3 * b.At(x, y, z) + size_t(c)];
                        const double want =
                            dp ? DeviceNext<double>(b, s.materials, s.cur, s.prev, x, y, z, c, Roundings())
                               : double(DeviceNext<float>(b, s.materials, s.cur, s.prev, x, y, z, c, Roundings()));
                        // Comparing bytes is stricter than ==, which would accept -0 for +0.
                        // Single values are compared after widening, which is exact and so hides
                        // nothing.
                        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                            << x << " " << y << " " << z << " component " << c << ": " << got << " vs " << want;
                        ++checked;
                        if (!dp)
                            continue;
                        // Counts the values that change when one rounding is left out. A count of
                        // zero would mean that this random field cannot detect the rounding, so
                        // the match above would prove nothing about it.
                        for (size_t k = 0; k < skipped.size(); ++k)
                            differing[k] +=
                                DeviceNext<double>(b, s.materials, s.cur, s.prev, x, y, z, c, skipped[k]) != got;
                    }
        // Guards against loops that compare nothing: for n = 4 it is 3 * 5^3 = 375 values.
        EXPECT_EQ(checked, size_t(3 * (b.n + 1) * (b.n + 1) * (b.n + 1)));
        for (size_t k = 0; dp && k < skipped.size(); ++k)
            EXPECT_GT(differing[k], 0) << "rounding " << k << " leaves no trace";
    }
}

TEST_F(GPUSolver, AgreesWithTheCpuSolverInBothPrecisions)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    constexpr int Steps = 12;
    for (bool layer : {false, true})
        for (bool dp : {false, true}) {
            SCOPED_TRACE(std::string(dp ? "double" : "single") + (layer ? ", with an absorbing layer" : ""));
            // Each solver gets its own model, built alike, so neither can see changes the other
            // makes to it.
            BlockModel cpuModel(5), gpuModel(5);
            if (layer)
                for (BlockModel* m : {&cpuModel, &gpuModel}) {
                    m->model->absorbing.faces = Absorbing::XMin | Absorbing::YMax | Absorbing::ZMax;
                    m->model->absorbing.width = 3;
                    m->model->absorbing.frequency = 1000;
                }
            CPUStdSingleSolver cpu(1, nullptr);
            cpu.InitAnalysis(cpuModel.model.get(), dp, 0);
            auto gpu = LoadGpu(*gpuModel.model, dp);
            // One start vector feeds both solvers. The previous level is not written and stays as
            // each solver's load left it.
            const std::vector<double> start = RandomValues(3 * cpuModel.Nodes(), seed);
            WriteSet(cpu, "auavaw", start, dp);
            WriteSet(*gpu, "auavaw", start, dp);
            double worst = 0;
            for (int step = 1; step <= Steps; ++step) {
                cpu.Iterate();
                gpu->Iterate();
                const std::vector<double> a = ReadSet(cpu, "u0v0w0"), g = ReadSet(*gpu, "u0v0w0");
                double scale = 0;
                for (double v : a)
                    scale = std::max(scale, std::fabs(v));
                // Units in the last place of single precision at the field's scale, a few per step.
                const double ulp = scale * std::numeric_limits<float>::epsilon();
                // The bound grows with the step because rounding differences accumulate: at step
                // 12 it is 48 units, about 5.7e-6 for a field whose largest value is 1. An
                // all-zero field would give 0 / 0, and the NaN would fail the assertion instead of
                // passing unnoticed.
                for (size_t i = 0; i < a.size(); ++i) {
                    const double d = std::fabs(a[i] - g[i]) / ulp;
                    worst = std::max(worst, d / step);
                    ASSERT_LE(d, 4.0 * step) << "value " << i << " step " << step;
                }
            }
            std::printf("GPU vs CPU, %s%s: largest difference %.3f single-precision ulps per step\n",
                        dp ? "double" : "single", layer ? " with a layer" : "", worst);
        }
}

TEST_F(GPUSolver, TheUpdateGridFoldsItsBlocksIntoRowsOf32)
{
    struct Case {
        uint64_t calculated;
        uint32_t block;
        unsigned x;
    };
    // Both divisions round up. 10000000 nodes in blocks of 256 need 39063 blocks, and 39063 / 32
    // rounds up to 1221 columns. 8192 nodes fill 32 blocks exactly and give 1, while one node more
    // needs a 33rd block and gives 2.
    for (const Case& c : {Case{10000000, 256, 1221}, Case{1, 1024, 1}, Case{32 * 256, 256, 1},
                          Case{32 * 256 + 1, 256, 2}, Case{uint64_t(32) * 65535 * 64, 64, 65535}}) {
        const zdev::Dim3 grid = GPUStdSingleSolver::IterateGrid(c.calculated, c.block);
        EXPECT_EQ(grid.x, c.x) << c.calculated;
        EXPECT_EQ(grid.y, 32u);
        EXPECT_EQ(grid.z, 1u);
    }
}

TEST_F(GPUSolver, DeviceMemoryIsWhatTheUsageFiguresSay)
{
    for (bool dp : {false, true}) {
        for (bool withSet : {false, true}) {
            BlockModel b(3, withSet);
            auto solver = LoadGpu(*b.model, dp);
            const auto& z = solver->GetSizes();
            const uint64_t e = z.entries, es = dp ? 8 : 4;
            // Array sizes are rounded up to whole multiples of 16 bytes: 17 becomes 32, and 32
            // stays 32.
            const auto a16 = [](uint64_t n) { return (n + 15) / 16 * 16; };
            uint64_t usage[4];
            solver->MemoryUsage(usage);
            // Three value arrays of the chosen precision, three arrays of 2 bytes per entry, and 4
            // bytes for each grid position, which is not padded.
            EXPECT_EQ(usage[2], 3 * a16(e * es) + 3 * a16(2 * e) + 4 * z.gridPositions);
            // The staging buffers are counted here as well as in usage[1]: 1 MiB in each case and
            // 4 MiB more when the model has a set. The total below therefore adds entries 2 and 3
            // and leaves usage[1] out.
            EXPECT_EQ(usage[3], 9 * a16(e * es) + 1048576 + (withSet ? 4194304 : 0));
            EXPECT_EQ(usage[1], 1048576u + (withSet ? 4194304 : 0));
            EXPECT_EQ(HostRuntime::UsedMemory(0), usage[2] + usage[3]);
            // The sixth allocation appears only with a set, so a model without sets does not pay
            // for the 4 MiB buffer.
            EXPECT_EQ(solver->Allocations().size(), withSet ? 6u : 5u);
        }
    }
}

TEST_F(GPUSolver, ADeviceThatCannotBeSelectedRaises41)
{
    BlockModel b(2);
    GPUStdSingleSolver solver(128, 1024, nullptr);
    // Choosing a device number that does not exist is accepted here; the error comes from
    // InitAnalysis, when the device is selected.
    solver.SetFirstDevice(3);
    try {
        solver.InitAnalysis(b.model.get(), false, 0);
        ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 41);
        EXPECT_NE(std::string(e.what()).find("Unable to select physical CUDA device #3 (routine InitAnalysis)."),
                  std::string::npos)
            << e.what();
    }
    // Selection comes before the first allocation, so a failure there leaves nothing to free.
    EXPECT_TRUE(solver.Allocations().empty());
}

TEST_F(GPUSolver, AWriteChangesOnlyTheFlaggedArrays)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    // The order of the names fixes the columns of a row: rh, mu, ld, then three components for
    // each of three levels. Column 2 is therefore ld, the one written below.
    const char* const all = "rhmuldu0v0w0u1v1w1u2v2w2";
    for (bool dp : {false, true}) {
        BlockModel b(3);
        auto solver = LoadGpu(*b.model, dp);
        WriteSet(*solver, "auavaw", RandomValues(3 * b.Nodes(), seed), dp);
        // A step first gives the levels different contents, so a write that landed in the wrong
        // one would show.
        solver->Iterate();
        const std::vector<double> before = ReadSet(*solver, all);
        const std::vector<double> lambda = RandomValues(b.Nodes(), seed + 7);
        WriteSet(*solver, "ld", lambda, dp);
        const std::vector<double> after = ReadSet(*solver, all);
        // Twelve columns per node are checked. The written column must hold the new value, rounded
        // to float in single precision, and the other eleven must be exactly as before.
        for (size_t p = 0; p < b.Nodes(); ++p)
            for (size_t k = 0; k < 12; ++k)
                ASSERT_EQ(after[12 * p + k], k == 2 ? (dp ? lambda[p] : double(float(lambda[p]))) : before[12 * p + k])
                    << "point " << p << " column " << k;
    }
}

TEST_F(GPUSolver, AFailedFifthAllocationRaises13AndTheFourBeforeAreFreedLastFirst)
{
    BlockModel b(3);
    auto solver = std::make_unique<GPUStdSingleSolver>(128, 1024, nullptr);
    // A model with a set makes six allocations, so failing the fifth stops the load partway with
    // four blocks held.
    HostRuntime::InjectFailure(HostRuntime::Operation::Allocation, 5);
    ExpectCode(13, [&] { solver->InitAnalysis(b.model.get(), false, 0); });
    // The list is copied because the solver that owns it is destroyed below. A failed load keeps
    // its blocks until then.
    const std::vector<void*> made = solver->Allocations();
    ASSERT_EQ(made.size(), 4u);
    // Recording covers the destructor alone, so the list holds the frees of this solver and can be
    // compared in order with the allocations reversed.
    HostRuntime::RecordFrees(true);
    solver.reset();
    const std::vector<const void*> freed = HostRuntime::FreedPointers();
    HostRuntime::RecordFrees(false);
    EXPECT_EQ(freed, std::vector<const void*>(made.rbegin(), made.rend()));
    EXPECT_EQ(HostRuntime::LiveAllocations(), 0u);
}

TEST_F(GPUSolver, CopyFailuresRaise17Or18WhereTheyHappen)
{
    // nthCopy counts from the moment of injection. Code 17 belongs to copies to the device and 18
    // to copies back: a set read first sends indices (copy 1, 17) and then fetches values (copy 2,
    // 18).
    struct Case {
        const char* what;
        int nthCopy;
        int code;
        std::function<void(GPUStdSingleSolver&)> act;
    };
    auto step = [](GPUStdSingleSolver& s) { s.Iterate(); };
    const std::vector<Case> cases = {
        {"set read, values back", 2, 18, [](GPUStdSingleSolver& s) { ReadSet(s, "u0"); }},
        {"set read, indices", 1, 17, [](GPUStdSingleSolver& s) { ReadSet(s, "u0"); }},
        {"set write, values", 2, 17,
         [](GPUStdSingleSolver& s) {
             std::vector<double> v(s.Sets().at(1)->Count(), 1.0);
             s.PutSetData(1, "au", true, int32_t(v.size()), v.data());
         }},
        {"sensor flush", 1, 18,
         [step](GPUStdSingleSolver& s) {
             step(s);
             s.FlushSensors();
         }},
        {"dump", 1, 18, [](GPUStdSingleSolver& s) { s.DumpData(3, 0, 0, "", ""); }},
    };
    // The process number in the name keeps test processes running at the same time from sharing a
    // file.
    const std::string dumpFile = testing::TempDir() + "gpu_copy_failure_" + std::to_string(getpid()) + ".txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockModel b(3);
        TestModels::AddSensor(*b.model, 1, 1, 1, 1);
        Dump d;
        d.id = 3;
        d.output = "u0";
        d.file.name = dumpFile;
        b.model->dumps[3] = d;
        // Loading comes before the injection, since the uploads of the load would otherwise use up
        // the count.
        auto solver = LoadGpu(*b.model, true);
        HostRuntime::InjectFailure(HostRuntime::Operation::Copy, c.nthCopy);
        ExpectCode(c.code, [&] { c.act(*solver); });
        HostRuntime::ClearFailures();
        // The sample must survive the failed copy: it is still held, and a second flush delivers
        // it as exactly one row, neither lost nor doubled.
        if (std::string(c.what) == "sensor flush") {
            EXPECT_EQ(solver->HeldSamples(), 1u) << "a failed flush keeps the samples";
            solver->FlushSensors();
            bool isDouble;
            uint32_t columns;
            int32_t rows;
            solver->GetSensorData(1, &isDouble, &columns, &rows);
            EXPECT_EQ(rows, 1);
        }
    }
    std::remove(dumpFile.c_str());
    // At load, the first upload.
    BlockModel b(3);
    auto solver = std::make_unique<GPUStdSingleSolver>(128, 1024, nullptr);
    HostRuntime::InjectFailure(HostRuntime::Operation::Copy, 1);
    ExpectCode(17, [&] { solver->InitAnalysis(b.model.get(), false, 0); });
}

TEST_F(GPUSolver, AFailedLaunchRaises21WithTheRoutinesName)
{
    struct Case {
        int nthLaunch;
        const char* routine;
        std::function<void(GPUStdSingleSolver&)> act;
    };
    auto step = [](GPUStdSingleSolver& s) { s.Iterate(); };
    // One step launches the update, the actuator, the piezo and the sensors, in that order.
    const std::vector<Case> cases = {
        {1, "Iterate()", step},
        {2, "ImpulsePoint()", step},
        {3, "ImpulsePiezo()", step},
        {4, "SaveSensors()", step},
        {1, "GetModelData()", [](GPUStdSingleSolver& s) { ReadSet(s, "rh"); }},
        {1, "SetModelData()",
         [](GPUStdSingleSolver& s) {
             std::vector<double> v(s.Sets().at(1)->Count(), 1.0);
             s.PutSetData(1, "ld", true, int32_t(v.size()), v.data());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        // The model has a sensor, an actuator and a piezo in every case, so that the launch number
        // means the same routine throughout. Without the actuator, for example, launch 2 would be
        // another routine.
        BlockModel b(3);
        TestModels::AddSensor(*b.model, 1, 1, 1, 1);
        Table* table = TestModels::AddTable(*b.model, 1, {1.0, 2.0}, true);
        TestModels::AddActuator(*b.model, 1, 1, 1, table, 1, true, false, false);
        TestModels::AddPiezo(*b.model, 5, 0, 0, 2, 'z', 1, {{1, {0.5, 1.0}}}, {{0, 0, 1, 1, 1}});
        auto solver = LoadGpu(*b.model, true);
        // Set after the load, so the count starts at the first launch of the action under test.
        HostRuntime::InjectFailure(HostRuntime::Operation::Launch, c.nthLaunch);
        try {
            c.act(*solver);
            ADD_FAILURE() << "no failure";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 21);
            EXPECT_NE(std::string(e.what()).find(std::string("CUDA Device kernel routine ") + c.routine
                                                 + ": execution failed."),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(GPUSolver, ReadsOf100000EntriesRunInChunksOfTheStagingBuffer)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    struct Case {
        bool dp;
        uint32_t rows;
        uint64_t launches;
    };
    // 100000 rows split into chunks of 80640 need 2 launches. In chunks of 41728, two hold 83456,
    // so a third is needed.
    for (const Case& c : {Case{false, 80640, 2}, Case{true, 41728, 3}}) {
        SCOPED_TRACE(c.dp ? "double" : "single");
        BlockModel b(3);
        // Set 2 visits set 1's nodes over and over, 100000 points in all.
        const Set& all = *b.model->sets.at(1);
        // A set may name a node more than once. Set 1 has 6^3 = 216 nodes here, so row k must show
        // the value of node k % 216, also across the border between two chunks.
        std::vector<Set::Cell> many;
        for (uint32_t k = 0; k < 100000; ++k)
            many.push_back(all.cells[k % all.count]);
        TestModels::AddSet(*b.model, 2, many);
        auto solver = LoadGpu(*b.model, c.dp);
        EXPECT_EQ(solver->SetChunkEntries(), c.rows);
        const std::vector<double> field = RandomValues(3 * b.Nodes(), seed);
        WriteSet(*solver, "auavaw", field, c.dp);
        const uint64_t before = HostRuntime::Launches();
        // Four columns per row give 400000 values. The fourth, cx, widens the row and is not
        // checked; the three components are.
        const std::vector<double> got = ReadSet(*solver, "u0v0w0cx", 2);
        EXPECT_EQ(HostRuntime::Launches() - before, c.launches);
        ASSERT_EQ(got.size(), 400000u);
        for (size_t k = 0; k < 100000; ++k)
            for (size_t j = 0; j < 3; ++j)
                ASSERT_EQ(got[4 * k + j],
                          c.dp ? field[3 * (k % all.count) + j] : double(float(field[3 * (k % all.count) + j])))
                    << "row " << k;
    }
}

TEST_F(GPUSolver, AModelWithDumpsAndNoSensorsLaunchesOnlyTheUpdate)
{
    BlockModel b(3);
    Dump d;
    d.id = 1;
    d.output = "u0";
    d.file.name = testing::TempDir() + "gpu_no_sensor_dump_" + std::to_string(getpid()) + ".txt";
    b.model->dumps[1] = d;
    auto solver = LoadGpu(*b.model, false);
    const uint64_t before = HostRuntime::Launches();
    for (int s = 0; s < 5; ++s)
        solver->Iterate();
    // With no sensors a flush has nothing to fetch and adds no launch, so the count stays at one
    // per step.
    solver->FlushSensors();
    EXPECT_EQ(HostRuntime::Launches() - before, 5u);
    solver->DumpData(1, 0, 0, "", "");
    std::ifstream in(d.file.name);
    std::string header;
    EXPECT_TRUE(std::getline(in, header));
    EXPECT_EQ(header, "x\ty\tz\tf\tU0");
    std::remove(d.file.name.c_str());
}

TEST_F(GPUSolver, OneSensorsStagingBufferHolds65535Samples)
{
    BlockModel b(2);
    TestModels::AddSensor(*b.model, 1, 0, 0, 0, "u");
    auto solver = LoadGpu(*b.model, false);
    // Sampling is called directly, without steps, which fills the buffer quickly. The limit fits
    // 16 bytes per sample with 4 bytes set apart: (1048576 - 4) / 16 rounds down to 65535.
    for (int k = 0; k < 65535; ++k)
        solver->SampleSensors();
    EXPECT_EQ(solver->HeldSamples(), 65535u);
    bool isDouble;
    uint32_t columns;
    int32_t rows;
    // Rows count what has reached the host. Samples held on the device do not appear until a
    // flush, so this is still 0.
    solver->GetSensorData(1, &isDouble, &columns, &rows);
    EXPECT_EQ(rows, 0);
    solver->SampleSensors();
    EXPECT_EQ(solver->HeldSamples(), 1u) << "the 65536th sample flushes first";
    solver->GetSensorData(1, &isDouble, &columns, &rows);
    EXPECT_EQ(rows, 65535);
}

TEST_F(GPUSolver, SamplesASensorRefusesStayAndGoOutOnceWithTheNextFlush)
{
    // 256 sensors leave room for K samples on the device (127 in double, 255 in single). Sensor 150
    // records 1024 values a row and may not grow past its first 1 MiB block (K + 1 rows). The
    // first hand-over (before step K + 1) goes through; the second (before step 2K + 1) gives one
    // row to everyone and the next to the sensors before 150, then fails with "Out of memory."
    // before the step.
    const int total = 600;
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        auto build = [&](BlockModel& b) {
            std::string wide;
            // 256 repeats of four outputs make 1024 values a row: 8192 bytes in double, of which 1
            // MiB holds 128 = K + 1 rows, and 4096 bytes in single, which gives 256 = K + 1.
            for (int k = 0; k < 256; ++k)
                wide += "uvwm";
            // The identifiers 100 to 355 place 150 inside the order, with sensors on both sides of
            // it. The positions wrap through the 4^3 cubes of the block, so all are valid nodes.
            for (int id = 100; id < 356; ++id)
                TestModels::AddSensor(*b.model, id, int16_t(id % 4), int16_t(id / 4 % 4), int16_t(id / 16 % 4),
                                      id == 150 ? wide : "u");
            auto solver = LoadGpu(*b.model, dp);
            WriteSet(*solver, "auavaw", RandomValues(3 * b.Nodes(), 7), dp);
            return solver;
        };
        BlockModel referenceModel(4), model(4);
        auto reference = build(referenceModel);
        for (int s = 0; s < total; ++s)
            reference->Iterate();
        reference->FlushSensors();

        auto solver = build(model);
        // In double 1047552 / 8192 rounds down to 127, in single 1047552 / 4096 to 255.
        const uint32_t K = uint32_t((1048576 - 1024) / (256 * 4 * (dp ? 8 : 4)));
        // The limit has to be set before the first hand-over, while the buffer of this sensor has
        // not yet grown.
        solver->Sensors().at(150)->LimitBuffer(SensorBuffer::FirstBlock);
        for (uint32_t s = 0; s < 2 * K; ++s)
            solver->Iterate();
        EXPECT_EQ(solver->HeldSamples(), K);
        // Reading the set is independent of the sensor buffer, so the field can be captured
        // between the last good step and the refused one.
        const std::vector<double> before = ReadSet(*solver, "u0v0w0");
        ExpectCode(12, [&] { solver->Iterate(); });
        EXPECT_EQ(ReadSet(*solver, "u0v0w0"), before) << "the refused hand-over comes before the step";
        // Rows are handed over one at a time, in order of identifier. After K rows from the first
        // hand-over, each sensor gets one more, and those before 150 get a second one before 150
        // refuses it.
        for (const auto& [id, runtime] : solver->Sensors())
            EXPECT_EQ(runtime->RowCount(), id < 150 ? K + 2 : K + 1) << "sensor " << id;

        // A repeated attempt fails the same way. The final byte comparison shows that it gives no
        // row twice to the sensors that were already ahead.
        ExpectCode(12, [&] { solver->FlushSensors(); });
        solver->Sensors().at(150)->LimitBuffer(SensorBuffer::MaxCapacity);
        solver->FlushSensors();
        // Restarts at 2K, not 2K + 1, because the refused Iterate made no step. The run so ends at
        // the same 600 steps as the reference.
        for (int s = int(2 * K); s < total; ++s)
            solver->Iterate();
        solver->FlushSensors();
        for (const auto& [id, runtime] : solver->Sensors()) {
            const SensorRuntime& expected = *reference->Sensors().at(id);
            ASSERT_EQ(runtime->RowCount(), uint32_t(total)) << "sensor " << id;
            // Equal row counts would not reveal a doubled row that hides a lost one, so the
            // recorded bytes are compared with a run that was never interrupted.
            EXPECT_EQ(
                std::memcmp(runtime->Data(), expected.Data(), size_t(runtime->ValueCount()) * runtime->ElementSize()),
                0)
                << "sensor " << id;
        }
    }
}

TEST_F(GPUSolver, ExcitationKernelsFollowTheActuatorAndPiezoDefinitions)
{
    // A force actuator on w with factor 2 and s = 0.5 adds 1; the absolute method sets 1. The piezo
    // point of kind 0 at (1, 1, 2) adds amplitude 3 times its table's sample.
    for (int method : {1, 2}) {
        SCOPED_TRACE(method == 1 ? "force" : "absolute");
        BlockModel b(3);
        Table* table = TestModels::AddTable(*b.model, 1, {0.5}, false);
        Actuator& a = TestModels::AddActuator(*b.model, 1, 1, 1, table, method, false, false, true);
        a.factorW = 2.0;
        Piezo& p =
            TestModels::AddPiezo(*b.model, 5, 0, 0, 2, 'z', method, {{1, {0.25, 0.5}}}, {{1, 1, 1, 1, 1}}, false);
        p.amplitude = 3.0;
        auto solver = LoadGpu(*b.model, false);
        // The field is zero except for w at the actuator's node and v at the piezo's. The update
        // alone then gives nonzero values there, which separates adding from overwriting.
        std::vector<double> field(3 * b.Nodes(), 0.0);
        field[3 * b.At(1, 1, 1) + 2] = 5.0;
        field[3 * b.At(1, 1, 2) + 1] = 5.0;
        WriteSet(*solver, "auavaw", field, false);
        // The same step without excitations gives what the update alone does.
        BlockModel ref(3);
        auto plain = LoadGpu(*ref.model, false);
        WriteSet(*plain, "auavaw", field, false);
        solver->Iterate();
        plain->Iterate();
        const std::vector<double> got = ReadSet(*solver, "u0v0w0"), base = ReadSet(*plain, "u0v0w0");
        const size_t at = 3 * b.At(1, 1, 1), pz = 3 * b.At(1, 1, 2);
        EXPECT_EQ(got[at], base[at]);
        EXPECT_EQ(got[at + 1], base[at + 1]);
        // The addition is done in float, as on the device, so the comparison can be exact. The
        // actuator drives w alone, which is why u and v above must equal the plain step.
        EXPECT_EQ(got[at + 2], method == 1 ? double(float(base[at + 2]) + 1.0f) : 1.0);
        // The first sample 0.25 times amplitude 3 is 0.75, and for this kind of point it acts on
        // all three components.
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(got[pz + c], method == 1 ? double(0.75f + float(base[pz + c])) : 0.75) << c;
    }
}

// ---- through the C interface

class TempFiles {
public:
    // The process number gives each test process its own directory, so the clean-up of one cannot
    // delete the files of another.
    TempFiles() : path(std::filesystem::temp_directory_path() / ("zemra_gpu_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~TempFiles()
    {
        // With an error code the removal reports trouble through it instead of throwing from the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // An analysis of an n^3 steel block with a sensor at its corner.
    std::string Block(int n) const
    {
        // The count written here must equal the number of lines the loops below produce, n^3.
        std::string text =
            "ANALYSIS\n  cellsize 0.001\n  timestep 0.05\nEND\nMATERIALS\n  1 0 \"steel\" 7850 5900 3200\n"
            "END\nCUBES\n  count "
            + std::to_string(n * n * n) + "\n  format 0\n  data\n";
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    text += "    " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " 1\n";
        text +=
            "  end\nEND\nACTUATOR\n  shape point\n  position 0 0 0\n  input definition\n  method force\n"
            "  direction u\n  type fullpulse\n  waveform sine\n  envelope hannwindow\n  frequency 500\n"
            "  duration 2\n  phase 0\n  amplitude 1\nEND\nSENSOR\n  id 1\n  shape point\n  position 0 0 0\n  output u v w m\n"
            "  filename \"sensor1.txt\"\nEND\n";
        // The size is part of the name, so blocks of different sizes can exist side by side.
        const auto file = path / ("block" + std::to_string(n) + ".txt");
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the path is handed to a loader.
        std::ofstream(file) << text;
        return file.string();
    }
    std::filesystem::path path;
};

TEST_F(GPUSolver, SolverOneWithoutThreadsTheDampingSolverAndTheMultiDeviceSolverRunOnTheOneDevice)
{
    TempFiles files;
    const std::string block = files.Block(2);
    SolverContext context;
    context.Initialize(true);
    ASSERT_EQ(context.GetDeviceCount(), 1);
    // One context is used for all three solvers in turn. Each choice is followed by a new load,
    // and the rows counted after the last run are its own 3, not added to the earlier ones.
    context.ChooseSolver(1, 0, 0, 0);
    context.LoadAnalysis(false, 0, block.c_str());
    ASSERT_EQ(context.GetLastError(), 0) << context.GetLastErrorString();
    AnalysisInfo info;
    context.GetAnalysisInfo(&info);
    EXPECT_GT(info.deviceMemoryMiB, 0);
    EXPECT_EQ(context.Iterate(3), 3);
    bool isDouble;
    uint32_t columns;
    int32_t rows;
    context.GetSensorData(1, &isDouble, &columns, &rows);
    // Unlike a bare solver, which may still hold its samples, the context has all three rows ready
    // once Iterate returns.
    EXPECT_EQ(rows, 3);
    EXPECT_GT(HostRuntime::LiveAllocations(), 0u);
    // The damping solver runs on the same device.
    context.ChooseSolver(2, 0, 3, 0);
    context.LoadAnalysis(false, 0, block.c_str());
    ASSERT_EQ(context.GetLastError(), 0) << context.GetLastErrorString();
    EXPECT_EQ(context.Iterate(2), 2);
    // The multi-device solver runs on the one device as one part.
    context.ChooseSolver(3, 0, 0, 0);
    context.LoadAnalysis(false, 0, block.c_str());
    ASSERT_EQ(context.GetLastError(), 0) << context.GetLastErrorString();
    EXPECT_EQ(context.Iterate(3), 3);
    context.GetSensorData(1, &isDouble, &columns, &rows);
    EXPECT_EQ(rows, 3);
    // Without discovery no device is listed for it.
    SolverContext noCuda;
    noCuda.Initialize(false);
    noCuda.ChooseSolver(1, 0, 0, 0);
    noCuda.LoadAnalysis(false, 0, block.c_str());
    EXPECT_EQ(noCuda.GetLastError(), 38);
}

TEST_F(GPUSolver, AnAnalysisTooLargeForTheDeviceFailsAtLoadAndTheNextLoadRuns)
{
    TempFiles files;
    const std::string small = files.Block(2), large = files.Block(30);
    // Declared before the context, so the context and its solver are gone before the device
    // description is restored. The runtime must reload its configuration for the new description
    // to count.
    ScopedHostDevices devices("Small:7.5:1:1000000:2:65536:1024");
    HostRuntime::ReloadConfiguration();
    SolverContext context;
    context.Initialize(true);
    context.ChooseSolver(1, 0, 0, 0);
    context.LoadAnalysis(false, 0, large.c_str());
    EXPECT_EQ(context.GetLastError(), 13);
    EXPECT_NE(std::string(context.GetLastErrorString()).find("CUDA memory allocation error."), std::string::npos);
    // The context is still alive here, so the blocks of the failed load were released by the load
    // itself and not by a destructor at the end of the test.
    EXPECT_EQ(HostRuntime::LiveAllocations(), 0u);
    // 8 cubes instead of 27000. The same context and solver choice must work again, and the
    // success also resets the last error to 0.
    context.LoadAnalysis(false, 0, small.c_str());
    ASSERT_EQ(context.GetLastError(), 0) << context.GetLastErrorString();
    EXPECT_EQ(context.Iterate(2), 2);
}

}  // namespace

#endif
