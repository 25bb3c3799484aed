// The damping solver on host devices: its update against a plain restatement of the damped
// equations, its damping sums, coefficients, sensors and memory figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "SolverFixtures.h"
#include "TestModels.h"
#include "TestSeed.h"
#include "cuZEMRA3DSolver/Solver/Devices/DevicePlan.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUDmpSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"

#ifdef ZDEV_HOST_DEVICES
#  include "cudahost/HostRuntime.h"

namespace {

using zdev::HostRuntime;

constexpr double Dx = 0.3, Dt = 1e-8;

// An n^3 block of steel, aluminium and brass at [0, n-1]^3; the cubes with x + y >= n are damping
// cubes whose values cycle through `values` (all 0: no damping cubes at all). Set 1 spans every
// node of [-2, n]^3, x fastest.
struct DampedBlock {
    std::unique_ptr<Model> model = std::make_unique<Model>();
    int n;
    std::vector<double> cellDamping;  // damping value of the cube at each node of the set box

    DampedBlock(int n_, const std::vector<double>& values) : n(n_)
    {
        model->cellSize = Dx;
        model->timeStep = Dt;
        const uint8_t m[3] = {TestModels::AddMaterial(*model, 1, 7.85e-6, 5.9e6, 3.2e6),
                              TestModels::AddMaterial(*model, 2, 2.7e-6, 6.3e6, 3.1e6),
                              TestModels::AddMaterial(*model, 3, 8.4e-6, 4.7e6, 2.1e6)};
        cellDamping.assign(Nodes(), 0.0);
        const bool damped = !values.empty();
        std::vector<TestModels::CubeAt> cubes, dampingCubes;
        std::vector<double> dampingValues;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const TestModels::CubeAt c = {int16_t(x), int16_t(y), int16_t(z), m[(x + 2 * y + 5 * z) % 3]};
                    if (damped && x + y >= n) {
                        dampingCubes.push_back(c);
                        dampingValues.push_back(values[dampingCubes.size() % values.size()]);
                        cellDamping[At(x, y, z)] = dampingValues.back();
                    } else {
                        cubes.push_back(c);
                    }
                }
        TestModels::SetCubes(*model, cubes);
        TestModels::SetDampingCubes(*model, dampingCubes, dampingValues);
        std::vector<Set::Cell> nodes;
        for (int z = -2; z <= n; ++z)
            for (int y = -2; y <= n; ++y)
                for (int x = -2; x <= n; ++x)
                    nodes.push_back({int16_t(x), int16_t(y), int16_t(z)});
        TestModels::AddSet(*model, 1, nodes);
    }
    int Side() const { return n + 3; }
    size_t Nodes() const { return size_t(Side()) * Side() * Side(); }
    size_t At(int x, int y, int z) const { return (size_t(z + 2) * Side() + size_t(y + 2)) * Side() + size_t(x + 2); }
};

std::unique_ptr<GPUDmpSingleSolver> LoadDamping(Model& model, bool dp, int32_t exponent)
{
    auto solver = std::make_unique<GPUDmpSingleSolver>(exponent, nullptr);
    solver->SetFirstDevice(0);
    solver->InitAnalysis(&model, dp, 0);
    return solver;
}

// The damping sums after the latest step (sums1) of every node of the set box, x, y, z per node;
// 0 for nodes without an entry.
std::vector<double> Sums(const GPUDmpSingleSolver& solver, const DampedBlock& b)
{
    std::vector<double> out(3 * b.Nodes(), 0.0);
    const uint64_t entries = solver.GetSizes().entries;
    const auto fetch = [&](auto zero) {
        using T = decltype(zero);
        const cudaDamping<T>* d = solver.Damping<T>();
        std::vector<T> host(3 * d->stride / sizeof(T));
        EXPECT_EQ(zdev::Memcpy(host.data(), d->sums1, 3 * d->stride, zdev::CopyKind::DeviceToHost),
                  zdev::Error::Success);
        for (int z = -2; z <= b.n; ++z)
            for (int y = -2; y <= b.n; ++y)
                for (int x = -2; x <= b.n; ++x) {
                    const int32_t e = solver.Entries().EntryOfModelPosition(x, y, z, solver.OffsetX(), solver.OffsetY(),
                                                                            solver.OffsetZ());
                    if (e < 0 || uint64_t(e) >= entries)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        out[3 * b.At(x, y, z) + size_t(c)] =
                            double(host[size_t(c) * d->stride / sizeof(T) + size_t(e)]);
                }
    };
    if (solver.DoublePrecision()) {
        fetch(0.0);
    } else {
        fetch(0.0f);
    }
    return out;
}

// The damped update of one node restated plainly, in long double, from the equations: one-sided
// gradients per cell, cell stresses, the sums over each cell's coefficient times the stresses of
// its three face neighbours, the standard stencil sum with its centre terms, then P / Q.
struct Restated {
    long double sums[3], next[3];
};

Restated Restate(const DampedBlock& b, double scale, const std::vector<double>& mat, const std::vector<double>& cur,
                 const std::vector<double>& prev, const std::vector<double>& oldSums, int x, int y, int z)
{
    using L = long double;
    const auto f = [&](int c, int a, int bb, int cc) { return L(cur[3 * b.At(x + a, y + bb, z + cc) + size_t(c)]); };
    const auto rho = [&](int a, int bb, int c) { return L(mat[3 * b.At(x + a, y + bb, z + c)]); };
    const auto mu = [&](int a, int bb, int c) { return L(mat[3 * b.At(x + a, y + bb, z + c) + 1]); };
    const auto lambda = [&](int a, int bb, int c) { return L(mat[3 * b.At(x + a, y + bb, z + c) + 2]); };
    const auto eta = [&](int a, int bb, int c) { return L(scale) * L(b.cellDamping[b.At(x + a, y + bb, z + c)]); };
    // G^B_j(f_c) for cell B = (a[0], a[1], a[2]).
    const auto grad = [&](const int a[3], int j, int c) {
        const int s = 2 * a[j] - 1;
        const int o[3] = {j == 0 ? s : 0, j == 1 ? s : 0, j == 2 ? s : 0};
        return L(s) * (f(c, o[0], o[1], o[2]) - f(c, 0, 0, 0));
    };
    const auto sigma = [&](const int a[3], int d, int e) {
        const L l = lambda(a[0], a[1], a[2]), m = mu(a[0], a[1], a[2]);
        if (d != e)
            return m * (grad(a, e, d) + grad(a, d, e));
        L rest = 0;
        for (int j = 0; j < 3; ++j)
            if (j != d)
                rest += grad(a, j, j);
        return (l + 2 * m) * grad(a, d, d) + l * rest;
    };
    Restated r{};
    const L dt = Dt, dx = Dx;
    for (int d = 0; d < 3; ++d) {
        L acc = 0;
        for (int k = 0; k < 8; ++k) {
            const int A[3] = {k & 1, (k >> 1) & 1, k >> 2};
            L inner = 0;
            for (int e = 0; e < 3; ++e) {
                int B[3] = {A[0], A[1], A[2]};
                B[e] = 1 - B[e];
                inner += L(2 * A[e] - 1) * sigma(B, d, e);
            }
            acc += eta(A[0], A[1], A[2]) * inner;
        }
        r.sums[d] = L(oldSums[3 * b.At(x, y, z) + size_t(d)]) + dt / dx * acc;
    }
    // The stencil sum: the neighbour terms of the standard update, then its centre terms.
    L S[3] = {0, 0, 0};
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2) {
                const int a = (sx + 1) / 2, bb = (sy + 1) / 2, c = (sz + 1) / 2;
                const L l = lambda(a, bb, c), m = mu(a, bb, c);
                const L p = 2 * (l + 2 * m), q = 2 * m, lp = l + m, lm = l - m;
                S[0] += p * f(0, sx, 0, 0) + q * f(0, 0, sy, 0) + q * f(0, 0, 0, sz)
                        + sx * sy * (lp * (f(1, sx, sy, 0) - f(1, 0, 0, 0)) + lm * (f(1, 0, sy, 0) - f(1, sx, 0, 0)))
                        + sx * sz * (lp * (f(2, sx, 0, sz) - f(2, 0, 0, 0)) + lm * (f(2, 0, 0, sz) - f(2, sx, 0, 0)));
                S[1] += p * f(1, 0, sy, 0) + q * f(1, 0, 0, sz) + q * f(1, sx, 0, 0)
                        + sx * sy * (lp * (f(0, sx, sy, 0) - f(0, 0, 0, 0)) + lm * (f(0, sx, 0, 0) - f(0, 0, sy, 0)))
                        + sy * sz * (lp * (f(2, 0, sy, sz) - f(2, 0, 0, 0)) + lm * (f(2, 0, 0, sz) - f(2, 0, sy, 0)));
                S[2] += p * f(2, 0, 0, sz) + q * f(2, 0, sy, 0) + q * f(2, sx, 0, 0)
                        + sy * sz * (lp * (f(1, 0, sy, sz) - f(1, 0, 0, 0)) + lm * (f(1, 0, sy, 0) - f(1, 0, 0, sz)))
                        + sx * sz * (lp * (f(0, sx, 0, sz) - f(0, 0, 0, 0)) + lm * (f(0, sx, 0, 0) - f(0, 0, 0, sz)));
                for (int d = 0; d < 3; ++d)
                    S[d] -= (p + 2 * q) * f(d, 0, 0, 0);
            }
    L Q = 0, P[3] = {0, 0, 0};
    for (int k = 0; k < 8; ++k) {
        const int a = k & 1, bb = (k >> 1) & 1, c = k >> 2;
        const L w = rho(a, bb, c) * dx * dx, h = eta(a, bb, c);
        Q += w * (1 / (dt * dt) + h / dt);
        for (int d = 0; d < 3; ++d) {
            const L fd = f(d, 0, 0, 0), gd = L(prev[3 * b.At(x, y, z) + size_t(d)]);
            P[d] += w * ((2 * fd - gd) / (dt * dt) + h * gd / dt - h * h * fd);
        }
    }
    for (int d = 0; d < 3; ++d)
        r.next[d] = (P[d] + S[d] - 2 * dx * r.sums[d]) / Q;
    return r;
}

class DampingSolver : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostRuntime::Declare(nullptr);
        HostRuntime::ClearFailures();
    }
};

TEST(DampingScale, TenToTheExponentByRepeatedSquaring)
{
    const struct {
        int32_t k;
        double want;
    } cases[] = {{0, 1.0}, {1, 10.0}, {2, 100.0}, {7, 1e7}, {22, 1e22}, {-1, 0.1}, {-3, 1.0 / 1000.0}};
    for (const auto& c : cases)
        EXPECT_EQ(DmpSingleSolver::Scale(c.k), c.want) << c.k;
    // Beyond exact powers: within rounding of the true value.
    EXPECT_NEAR(DmpSingleSolver::Scale(40) / 1e40, 1.0, 1e-15);
    EXPECT_NEAR(DmpSingleSolver::Scale(-40) / 1e-40, 1.0, 1e-15);
}

TEST(DampingScale, SelectionAcceptsExponentsFromMinus40To40Only)
{
    DeviceList devices;
    for (int32_t k : {-40, 0, 40}) {
        DevicePlan plan;
        EXPECT_EQ(plan.Choose(devices, 2, 0, k, 0).partsOrExponent, k);
    }
    for (int32_t k : {-41, 41}) {
        DevicePlan plan;
        try {
            plan.Choose(devices, 2, 0, k, 0);
            ADD_FAILURE() << "exponent " << k << " accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), SolverMessages::InvalidArgument.code);
        }
    }
}

TEST_F(DampingSolver, TheUpdateAndItsSumsMatchThePlainRestatementInBothPrecisions)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    const int32_t exponent = 7;
    const double scale = 1e7;
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        DampedBlock b(4, {0.5, 2.0, 7.0, 0.0});
        auto solver = LoadDamping(*b.model, dp, exponent);
        const std::vector<double> materials = ReadSet(*solver, "rhmuld");
        // Two steps from random levels: the second starts from the sums of the first.
        WriteSet(*solver, "auavaw", RandomValues(3 * b.Nodes(), seed), dp);
        solver->Iterate();
        WriteSet(*solver, "auavaw", RandomValues(3 * b.Nodes(), seed + 1), dp);
        for (int step = 0; step < 2; ++step) {
            const std::vector<double> cur = ReadSet(*solver, "u0v0w0"), prev = ReadSet(*solver, "u1v1w1"),
                                      sums = Sums(*solver, b);
            solver->Iterate();
            const std::vector<double> next = ReadSet(*solver, "u0v0w0"), newSums = Sums(*solver, b);
            // Float divisions of the double form and everything of the single form: relative to
            // the size of the terms (values of order 1; sums of order 1e10).
            const double valueTolerance = dp ? 2e-6 : 2e-5, sumTolerance = dp ? 1e-12 : 2e-6;
            double sumScale = 0;
            for (double s : newSums)
                sumScale = std::max(sumScale, std::fabs(s));
            ASSERT_GT(sumScale, 1e6);
            int damped = 0;
            for (int z = -1; z < b.n; ++z)
                for (int y = -1; y < b.n; ++y)
                    for (int x = -1; x < b.n; ++x) {
                        const Restated want = Restate(b, scale, materials, cur, prev, sums, x, y, z);
                        for (int c = 0; c < 3; ++c) {
                            const size_t at = 3 * b.At(x, y, z) + size_t(c);
                            ASSERT_NEAR(next[at], double(want.next[c]), valueTolerance)
                                << x << " " << y << " " << z << " component " << c << " step " << step;
                            ASSERT_NEAR(newSums[at], double(want.sums[c]), sumTolerance * sumScale)
                                << x << " " << y << " " << z << " component " << c << " step " << step;
                            damped += want.sums[c] != 0;
                        }
                    }
            EXPECT_GT(damped, 50);
        }
    }
}

TEST_F(DampingSolver, WithoutDampingItAgreesWithTheStandardSolverAndItsSumsStayZero)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        // Loading changes a model's bounds: each solver gets its own.
        DampedBlock b(5, {}), same(5, {});
        auto damped = LoadDamping(*b.model, dp, 3);
        GPUStdSingleSolver standard(128, 1024, nullptr);
        standard.SetFirstDevice(0);
        standard.InitAnalysis(same.model.get(), dp, 0);
        for (Solver* s : {static_cast<Solver*>(damped.get()), static_cast<Solver*>(&standard)}) {
            WriteSet(*s, "auavaw", RandomValues(3 * b.Nodes(), seed), dp);
            s->Iterate();
            WriteSet(*s, "auavaw", RandomValues(3 * b.Nodes(), seed + 1), dp);
        }
        for (int step = 0; step < 20; ++step) {
            damped->Iterate();
            standard.Iterate();
        }
        const std::vector<double> a = ReadSet(*damped, "u0v0w0u1v1w1"), want = ReadSet(standard, "u0v0w0u1v1w1");
        double largest = 0, worst = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            largest = std::max(largest, std::fabs(want[i]));
            worst = std::max(worst, std::fabs(a[i] - want[i]));
        }
        ASSERT_GT(largest, 0.1);
        EXPECT_LT(worst, (dp ? 1e-5 : 1e-4) * largest);
        for (double s : Sums(*damped, b))
            ASSERT_EQ(s, 0.0);
    }
}

TEST_F(DampingSolver, AfterOneStepFromAnImpulseOnlyReachedNodesWithDampedCellsHaveSums)
{
    DampedBlock b(6, {1.0, 3.0});
    auto solver = LoadDamping(*b.model, true, 6);
    std::vector<double> impulse(3 * b.Nodes(), 0.0);
    const int ix = 3, iy = 2, iz = 2;  // inside the block, next to the damped half (x + y >= 6)
    impulse[3 * b.At(ix, iy, iz)] = 1.0;
    impulse[3 * b.At(ix, iy, iz) + 2] = -0.5;
    WriteSet(*solver, "auavaw", impulse, true);
    solver->Iterate();
    const std::vector<double> sums = Sums(*solver, b);
    int nonZero = 0;
    for (int z = -2; z <= b.n; ++z)
        for (int y = -2; y <= b.n; ++y)
            for (int x = -2; x <= b.n; ++x) {
                const int distance = std::abs(x - ix) + std::abs(y - iy) + std::abs(z - iz);
                const bool calculated = x >= -1 && y >= -1 && z >= -1 && x < b.n && y < b.n && z < b.n;
                bool dampedCells = false;
                for (int k = 0; k < 8; ++k) {
                    const int cx = x + (k & 1), cy = y + ((k >> 1) & 1), cz = z + (k >> 2);
                    if (cx <= b.n && cy <= b.n && cz <= b.n)
                        dampedCells = dampedCells || b.cellDamping[b.At(cx, cy, cz)] != 0;
                }
                const bool any = sums[3 * b.At(x, y, z)] != 0 || sums[3 * b.At(x, y, z) + 1] != 0
                                 || sums[3 * b.At(x, y, z) + 2] != 0;
                nonZero += any;
                if (any) {
                    EXPECT_TRUE(calculated && distance <= 1 && dampedCells) << x << " " << y << " " << z;
                }
            }
    EXPECT_GT(nonZero, 2);
}

TEST_F(DampingSolver, CoefficientsAreTheScaledDampingValuesAndSensorsRecordTheSums)
{
    const struct {
        int32_t exponent;
        bool dp;
    } cases[] = {{2, true}, {2, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("exponent " + std::to_string(c.exponent) + (c.dp ? " double" : " single"));
        DampedBlock b(4, {0.5});
        TestModels::AddSensor(*b.model, 1, 3, 3, 1, "uvwm");
        auto solver = LoadDamping(*b.model, c.dp, c.exponent);
        const int32_t e =
            solver->Entries().EntryOfModelPosition(3, 3, 1, solver->OffsetX(), solver->OffsetY(), solver->OffsetZ());
        const double eta = c.dp ? solver->Eta<double>()[e] : double(solver->Eta<float>()[e]);
        EXPECT_EQ(eta, c.exponent == 2 ? 50.0 : 0.5);
        std::vector<double> start = RandomValues(3 * b.Nodes(), 5);
        WriteSet(*solver, "auavaw", start, c.dp);
        for (int step = 0; step < 3; ++step)
            solver->Iterate();
        solver->FlushSensors();
        bool isDouble = false;
        uint32_t columns = 0;
        int32_t rows = 0;
        const void* data = solver->GetSensorData(1, &isDouble, &columns, &rows);
        ASSERT_EQ(rows, 3);
        ASSERT_EQ(columns, 4u);
        const auto value = [&](int row, int col) {
            return isDouble ? static_cast<const double*>(data)[4 * row + col]
                            : double(static_cast<const float*>(data)[4 * row + col]);
        };
        const std::vector<double> sums = Sums(*solver, b), now = ReadSet(*solver, "u0v0w0");
        const size_t at = 3 * b.At(3, 3, 1);
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ(value(2, d), c.exponent ? sums[at + size_t(d)] : now[at + size_t(d)]);
        if (c.exponent) {
            EXPECT_NE(value(2, 0), 0.0);
            for (int row = 0; row < 3; ++row)
                EXPECT_EQ(value(row, 3), 0.0);
        } else {
            EXPECT_GT(value(2, 3), 0.0);
        }
    }
}

TEST_F(DampingSolver, ExtremeExponentsGiveInfiniteOrVanishingCoefficientsInSinglePrecision)
{
    DampedBlock b(3, {0.5});
    const int32_t e0 = 0;
    auto big = LoadDamping(*b.model, false, 40);
    bool sawInfinity = false;
    for (uint64_t e = e0; e < big->GetSizes().entries; ++e)
        sawInfinity = sawInfinity || std::isinf(big->Eta<float>()[e]);
    EXPECT_TRUE(sawInfinity);
    DampedBlock c(3, {0.5});
    auto tiny = LoadDamping(*c.model, false, -40);
    for (uint64_t e = 0; e < tiny->GetSizes().entries; ++e)
        EXPECT_LT(tiny->Eta<float>()[e], std::numeric_limits<float>::min());
    DampedBlock d(3, {0.5});
    auto tinyDouble = LoadDamping(*d.model, true, -40);
    bool sawValue = false;
    for (uint64_t e = 0; e < tinyDouble->GetSizes().entries; ++e)
        sawValue = sawValue || tinyDouble->Eta<double>()[e] == 0.5 * DmpSingleSolver::Scale(-40);
    EXPECT_TRUE(sawValue);
}

TEST_F(DampingSolver, MemoryFiguresAddTheCoefficientsAndThreeSumBuffers)
{
    for (bool dp : {true, false}) {
        DampedBlock b(4, {1.0});
        auto damped = LoadDamping(*b.model, dp, 0);
        DampedBlock s(4, {1.0});
        GPUStdSingleSolver standard(256, 256, nullptr);
        standard.SetFirstDevice(0);
        standard.InitAnalysis(s.model.get(), dp, 0);
        uint64_t got[4], base[4];
        damped->MemoryUsage(got);
        standard.MemoryUsage(base);
        const uint64_t value = (damped->GetSizes().entries * (dp ? 8 : 4) + 15) / 16 * 16;
        EXPECT_EQ(got[0], base[0] + value);
        EXPECT_EQ(got[1], base[1]);
        EXPECT_EQ(got[2], base[2] + value);
        EXPECT_EQ(got[3], base[3] + 9 * value);
        // The last four allocations: coefficients, then sums0, sums1, sums2.
        const std::vector<void*>& allocations = damped->Allocations();
        const cudaDamping<double>* dd = dp ? damped->Damping<double>() : nullptr;
        const cudaDamping<float>* df = dp ? nullptr : damped->Damping<float>();
        ASSERT_GE(allocations.size(), 4u);
        const void* eta = dp ? static_cast<const void*>(dd->eta) : df->eta;
        EXPECT_NE(std::find(allocations.begin(), allocations.end(), eta), allocations.end());
        EXPECT_EQ(damped->IterateGrid(16776960).x, 65535u);
    }
}

// A device that allows 128 threads a block: the standard solver adapts its blocks, the damping
// solver keeps 256 for its update and set kernels and fails there, naming the routine.
TEST_F(DampingSolver, ItsBlocksHave256ThreadsOnEveryDevice)
{
    HostRuntime::Declare("Small:1.0:1:1000000:1024:8192:128");
    DampedBlock s(3, {1.0});
    GPUStdSingleSolver standard(128, 128, nullptr);
    standard.SetFirstDevice(0);
    standard.InitAnalysis(s.model.get(), true, 0);
    standard.Iterate();
    EXPECT_EQ(ReadSet(standard, "u0").size(), s.Nodes());

    DampedBlock b(3, {1.0});
    auto damped = LoadDamping(*b.model, true, 0);
    const auto fails = [&](const std::function<void()>& call, const std::string& routine) {
        try {
            call();
            ADD_FAILURE() << routine << " ran";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), SolverMessages::KernelFailed.code);
            EXPECT_NE(std::string(e.what()).find(routine), std::string::npos) << e.what();
        }
    };
    fails([&] { damped->Iterate(); }, "Iterate()");
    fails([&] { ReadSet(*damped, "u0"); }, "GetModelData()");
    HostRuntime::Declare(nullptr);
}

TEST_F(DampingSolver, RotationMovesTheSumBuffersOneStepAlong)
{
    DampedBlock b(3, {1.0});
    auto solver = LoadDamping(*b.model, true, 0);
    const cudaDamping<double> before = *solver->Damping<double>();
    solver->Iterate();
    const cudaDamping<double> after = *solver->Damping<double>();
    EXPECT_EQ(after.sums0, before.sums1);
    EXPECT_EQ(after.sums1, before.sums2);
    EXPECT_EQ(after.sums2, before.sums0);
    EXPECT_EQ(after.eta, before.eta);
    EXPECT_EQ(after.stride, (solver->GetSizes().entries * 8 + 15) / 16 * 16);
}

}  // namespace
#endif
