// The model's own stable time step against the operator assembled from the reference stencil and
// diagonalised directly, and against what the solver does just below and just above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "ReferenceStencil.h"
#include "TestModels.h"
#include "cuZEMRA3DReader/Checks/StabilityLimit.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Checks/StableStep.h"

namespace {

constexpr double LeadRho = 11.34e-3, LeadCL = 2.16e6, LeadCT = 0.70e6;
constexpr double SteelRho = 7.85e-3, SteelCL = 5.9e6, SteelCT = 3.2e6;

// A block of cubes (x0..x1, ...) of one material, with one actuator and one sensor as every model has.
std::unique_ptr<Model> Block(int nx, int ny, int nz, double rho, double cL, double cT, double timeStep = 1e-7)
{
    auto m = std::make_unique<Model>();
    m->cellSize = 1.0;
    m->timeStep = timeStep;
    const uint8_t material = TestModels::AddMaterial(*m, 1, rho, cL, cT);
    TestModels::SetBlock(*m, 0, nx - 1, 0, ny - 1, 0, nz - 1, material);
    TestModels::AddActuator(*m, 0, 0, 0, TestModels::AddTable(*m, 1, {0.0, 1.0, 0.0}), 1, false, false, true);
    TestModels::AddSensor(*m, 1, 0, 0, 0);
    return m;
}

// Largest eigenvalue of a symmetric matrix (n x n, row-major) by cyclic Jacobi rotations.
double LargestEigenvalue(std::vector<long double> a, std::size_t n)
{
    for (int sweep = 0; sweep < 60; ++sweep) {
        long double off = 0;
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q)
                off += a[p * n + q] * a[p * n + q];
        if (off < 1e-30L)
            break;
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q) {
                const long double apq = a[p * n + q];
                if (std::fabs(apq) < 1e-300L)
                    continue;
                const long double theta = (a[q * n + q] - a[p * n + p]) / (2 * apq);
                const long double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const long double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (std::size_t k = 0; k < n; ++k) {
                    const long double akp = a[k * n + p], akq = a[k * n + q];
                    a[k * n + p] = c * akp - s * akq;
                    a[k * n + q] = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    const long double apk = a[p * n + k], aqk = a[q * n + k];
                    a[p * n + k] = c * apk - s * aqk;
                    a[q * n + k] = s * apk + c * aqk;
                }
            }
    }
    long double largest = -INFINITY;
    for (std::size_t k = 0; k < n; ++k)
        largest = std::max(largest, a[k * n + k]);
    return double(largest);
}

// The limit 2 / sqrt(lambda_max) of A, the update's operator per dt^2, assembled column by column
// from the reference stencil on the grid a CPU solver builds for the model, and made symmetric with
// the nodes' masses m: B = m^(1/2) A m^(-1/2). Also checks that B is symmetric, which the iteration
// relies on.
double DirectLimit(Model& model)
{
    CPUStdSingleSolver solver(1, nullptr);
    solver.InitAnalysis(&model, true, 0);
    const Translation& t = solver.Entries();
    const std::size_t d = t.CalculatedCount(), n = 3 * d;
    std::vector<long double> mass(d), a(n * n, 0);
    std::vector<double> unit(3 * t.EntryCount(), 0.0);
    for (std::size_t i = 0; i < d; ++i) {
        const int x = t.X()[i], y = t.Y()[i], z = t.Z()[i];
        const auto N = [&](int dx, int dy, int dz) { return t.Entry(x + dx, y + dy, z + dz); };
        const auto cell = [&](int ca, int cb, int cc, long double& rho, long double& mu, long double& lambda) {
            const int32_t e = N(ca, cb, cc);
            rho = solver.Rho<double>()[e];
            mu = solver.Mu<double>()[e];
            lambda = solver.Lambda<double>()[e];
        };
        // Row i of A from the columns that reach it: each neighbour value in turn set to 1.
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t entry = j % d, component = j / d;
            const int dx = t.X()[entry] - x, dy = t.Y()[entry] - y, dz = t.Z()[entry] - z;
            if (std::abs(dx) > 1 || std::abs(dy) > 1 || std::abs(dz) > 1)
                continue;
            const auto val = [&](int c, int ox, int oy, int oz) -> long double {
                return c == int(component) && N(ox, oy, oz) == int32_t(entry) ? 1 : 0;
            };
            const ReferenceStencil st = StencilAt(val, cell);
            mass[i] = st.rhoSum;
            for (int c = 0; c < 3; ++c)
                a[(c * d + i) * n + j] = -st.sum[c] / (model.cellSize * model.cellSize * st.rhoSum / 8);
        }
    }
    std::vector<long double> b(n * n);
    long double asymmetry = 0, size = 0;
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) {
            b[r * n + c] = std::sqrt(mass[r % d]) * a[r * n + c] / std::sqrt(mass[c % d]);
            size = std::max(size, std::fabs(b[r * n + c]));
        }
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < r; ++c)
            asymmetry = std::max(asymmetry, std::fabs(b[r * n + c] - b[c * n + r]));
    EXPECT_LT(double(asymmetry / size), 1e-12) << "the operator is not self-adjoint in the mass inner product";
    return 2.0 / std::sqrt(LargestEigenvalue(b, n));
}

// The largest displacement the CPU solver reaches within 600 steps from a unit impulse on w at
// (x, y, z) of `model`; `layered` models must run with their absorbing layer.
double PeakAfterImpulse(Model& model, int x, int y, int z, bool layered)
{
    CPUStdSingleSolver solver(2, nullptr);
    solver.InitAnalysis(&model, true, 0);
    if (layered) {
        EXPECT_TRUE(solver.Layer().Active());
    }
    auto* w = static_cast<double*>(solver.Field(2, CPUStdSingleSolver::Cur));
    w[solver.Entries().EntryOfModelPosition(x, y, z, solver.OffsetX(), solver.OffsetY(), solver.OffsetZ())] = 1.0;
    double peak = 0.0;
    for (int step = 0; step < 600; ++step) {
        solver.IterateFields();
        solver.RotateLevels();
        for (int c = 0; c < 3; ++c) {
            const auto* f = static_cast<const double*>(solver.Field(c, CPUStdSingleSolver::Cur));
            for (uint64_t i = 0; i < solver.Entries().CalculatedCount(); ++i)
                peak = std::max(peak, std::fabs(f[i]));
        }
    }
    return peak;
}

}  // namespace

// Free faces, a thin strip, a material contrast: the iteration finds the limit of the operator that a
// direct diagonalisation of the reference stencil gives.
TEST(StableStep, AgreesWithTheDirectlyDiagonalisedOperator)
{
    const std::function<std::unique_ptr<Model>()> builds[] = {
        [] { return Block(3, 2, 1, LeadRho, LeadCL, LeadCT); },
        [] { return Block(2, 2, 2, SteelRho, SteelCL, SteelCT); },
        [] {
            auto mixed = Block(3, 2, 2, SteelRho, SteelCL, SteelCT);
            const uint8_t lead = TestModels::AddMaterial(*mixed, 2, LeadRho, LeadCL, LeadCT);
            for (uint64_t i = 0; i < mixed->cubes.CubesCount(); i += 2)
                mixed->cubes.GetCube(i)->material = lead;
            return mixed;
        },
    };
    for (const auto& build : builds) {
        auto model = build(), copy = build();
        const double truth = DirectLimit(*copy);
        const StableStep::Result r = StableStep::Of(*model, 0, 2);
        EXPECT_TRUE(r.converged);
        // The Ritz value lies below the largest eigenvalue, so the estimate is a little above the limit,
        // and the reported step, with the bound added, a little below it: both within the tolerance.
        EXPECT_GE(r.estimate, truth * (1.0 - 1e-12)) << truth;
        EXPECT_LE(r.estimate, truth * (1.0 + StableStep::Tolerance / 2)) << truth;
        EXPECT_LE(r.timeStep, truth * (1.0 + 1e-12)) << truth;
        EXPECT_GE(r.timeStep, truth * (1.0 - StableStep::Tolerance / 2)) << truth;
    }
}

TEST(StableStep, DoesNotDependOnTheThreadCountOrTheFileTimeStep)
{
    auto a = Block(9, 7, 2, LeadRho, LeadCL, LeadCT, 1e-7);
    auto b = Block(9, 7, 2, LeadRho, LeadCL, LeadCT, 3e-9);
    const auto one = StableStep::Of(*a, 0, 1);
    const auto seven = StableStep::Of(*b, 0, 7);
    EXPECT_EQ(one.timeStep, seven.timeStep);
    EXPECT_EQ(one.iterations, seven.iterations);
}

// Inside a large homogeneous block the limit comes close to the von Neumann one, from below.
TEST(StableStep, ApproachesTheInteriorLimitInALargeBlock)
{
    auto block = Block(16, 16, 16, SteelRho, SteelCL, SteelCT);
    const double lambda = SteelRho * (SteelCL * SteelCL - 2 * SteelCT * SteelCT), mu = SteelRho * SteelCT * SteelCT;
    const double interior = StabilityLimit::MaxTimeStep(1.0, SteelRho, lambda, mu);
    const auto r = StableStep::Of(*block, 0, 4);
    EXPECT_LT(r.timeStep, interior);
    EXPECT_GT(r.timeStep, 0.99 * interior);
}

// The solver itself: from an impulse, 1 % above the limit the field grows by orders of magnitude
// within a few hundred steps; 1 % below it stays bounded.
TEST(StableStep, SeparatesRunsThatStayBoundedFromRunsThatGrow)
{
    auto probe = Block(12, 12, 2, LeadRho, LeadCL, LeadCT);
    const double limit = StableStep::Of(*probe, 0, 4).estimate;
    const auto largest = [&](double factor) {
        auto model = Block(12, 12, 2, LeadRho, LeadCL, LeadCT, factor * limit);
        return PeakAfterImpulse(*model, 5, 6, 1, false);
    };
    EXPECT_LT(largest(0.99), 10.0);
    EXPECT_GT(largest(1.01), 1e6);
}

// An absorbing layer along the plate's edges softens the cells where the edges and corners limit the
// step: the limit rises, and it is the limit of the step the solver takes with the layer, damping and all.
TEST(StableStep, IsThatOfTheStepWithTheAbsorbingLayer)
{
    const auto plate = [](double timeStep, bool layer) {
        auto m = Block(20, 20, 2, LeadRho, LeadCL, LeadCT, timeStep);
        if (layer) {
            m->absorbing.faces = Absorbing::XMin | Absorbing::XMax | Absorbing::YMin | Absorbing::YMax;
            m->absorbing.width = 5;
            m->absorbing.frequency = 100.0;
        }
        return m;
    };
    auto bare = plate(1e-7, false), layered = plate(1e-7, true);
    const double without = StableStep::Of(*bare, 0, 2).estimate;
    const double limit = StableStep::Of(*layered, 0, 2).estimate;
    EXPECT_GT(limit, without * 1.001) << "the layer's softening is not in the step";
    const auto largest = [&](double factor) {
        auto model = plate(factor * limit, true);
        return PeakAfterImpulse(*model, 1, 2, 1, true);
    };
    EXPECT_LT(largest(0.99), 10.0);
    EXPECT_GT(largest(1.01), 1e6);
}
