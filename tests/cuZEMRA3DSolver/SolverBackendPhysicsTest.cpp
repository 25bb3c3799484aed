// A point force in a homogeneous steel block against Stokes' solution for a point force in an
// unbounded elastic medium (Aki & Richards 4.23): the P and S pulses must arrive when the exact
// solution says, that is after d / cL and d / cT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "SolverBackends.h"
#include "TestModels.h"

namespace {

constexpr double Rho = 7.85e-3, CL = 5.9e6, CT = 3.2e6;  // g/mm^3, mm/s
constexpr double Dx = 1.0, Dt = 5e-8;                    // mm, s
constexpr double Sigma = 0.4e-6, T0 = 1.6e-6;            // force pulse: gaussian, s
constexpr int Distance = 20;                             // cells from the source to each sensor

double Force(double t)
{
    return std::exp(-(t - T0) * (t - T0) / (2 * Sigma * Sigma));
}

// u_x at distance r for a unit force history along x, receiver along the force (along = true) or
// across it. Displacement increments s per step are a force rho dx^3 s / dt^2 on one node.
double Stokes(double t, double r, bool along)
{
    // Near field: integral of tau F(t - tau) from r/cL to r/cT (midpoint rule, fine steps).
    const double a = r / CL, b = r / CT;
    const int n = 2000;
    double near = 0;
    for (int k = 0; k < n; ++k) {
        const double tau = a + (b - a) * (k + 0.5) / n;
        near += tau * Force(t - tau);
    }
    near *= (b - a) / n;
    const double scale = Dx * Dx * Dx / (Dt * Dt) / (4 * M_PI);
    if (along)
        return scale * (2 * near / (r * r * r) + Force(t - a) / (CL * CL * r));
    return scale * (-near / (r * r * r) + Force(t - b) / (CT * CT * r));
}

// Time of the steepest rise of a trace sampled every `dt` from t = 0, refined by a parabola.
double SteepestRise(const std::vector<double>& u, double dt)
{
    size_t best = 1;
    auto slope = [&](size_t k) { return u[k + 1] - u[k - 1]; };
    for (size_t k = 1; k + 1 < u.size(); ++k)
        if (slope(k) > slope(best))
            best = k;
    double shift = 0;
    if (best >= 2 && best + 2 < u.size()) {
        const double l = slope(best - 1), c = slope(best), r = slope(best + 1);
        const double den = l - 2 * c + r;
        if (den != 0)
            shift = 0.5 * (l - r) / den;
    }
    return (double(best) + shift) * dt;
}

}  // namespace

template <typename Backend>
class SolverBackendPhysics : public ::testing::Test {
};

TYPED_TEST_SUITE(SolverBackendPhysics, SolverBackendPhysicsTypes, SolverBackendNames);

TYPED_TEST(SolverBackendPhysics, PointForcePulseArrivesAfterDistanceOverWaveSpeed)
{
    Model model;
    model.cellSize = Dx;
    model.timeStep = Dt;
    const uint8_t steel = TestModels::AddMaterial(model, 1, Rho, CL, CT);
    // Far enough that no reflection from a face reaches a sensor before the S pulse has passed.
    TestModels::SetBlock(model, -29, 29, -29, 29, -16, 16, steel);
    const int steps = 190;
    std::vector<double> samples;
    for (int j = 0; j * Dt < 2 * T0; ++j)
        samples.push_back(Force(j * Dt));
    Table* table = TestModels::AddTable(model, -1, samples, true);
    TestModels::AddActuator(model, 0, 0, 0, table, 1, true, false, false);
    TestModels::AddSensor(model, 1, Distance, 0, 0, "u");
    TestModels::AddSensor(model, 2, 0, Distance, 0, "u");

    std::unique_ptr<Solver> solver = TypeParam::Create(TypeParam::Configurations()[1], nullptr);
    solver->InitAnalysis(&model, true, 0);
    for (int s = 0; s < steps; ++s)
        solver->Iterate();
    solver->FlushSensors();

    struct Receiver {
        int id;
        bool along;
        double speed;
    };
    for (const Receiver& rc : {Receiver{1, true, CL}, Receiver{2, false, CT}}) {
        SCOPED_TRACE(rc.along ? "along the force (P)" : "across the force (S)");
        bool isDouble = false;
        uint32_t columns = 0;
        int32_t rows = 0;
        const double* data = static_cast<const double*>(solver->GetSensorData(rc.id, &isDouble, &columns, &rows));
        ASSERT_TRUE(isDouble);
        ASSERT_EQ(columns, 1u);
        ASSERT_EQ(rows, steps);
        // Sample k is the displacement after step k + 1.
        std::vector<double> numeric(1, 0.0);
        numeric.insert(numeric.end(), data, data + rows);

        const double fine = Dt / 10;
        std::vector<double> exact;
        double exactPeak = 0, numericPeak = 0;
        for (int k = 0; k * fine <= steps * Dt; ++k) {
            exact.push_back(Stokes(k * fine, Distance * Dx, rc.along));
            exactPeak = std::max(exactPeak, std::fabs(exact.back()));
        }
        for (double v : numeric)
            numericPeak = std::max(numericPeak, std::fabs(v));

        const double travel = Distance * Dx / rc.speed;
        const double exactArrival = SteepestRise(exact, fine) - T0;
        const double numericArrival = SteepestRise(numeric, Dt) - T0;
        std::printf("%s: travel %.3f us, exact pick + sigma %.3f us, numeric pick + sigma %.3f us, peak ratio %.3f\n",
                    rc.along ? "P" : "S", travel * 1e6, (exactArrival + Sigma) * 1e6, (numericArrival + Sigma) * 1e6,
                    numericPeak / exactPeak);
        // A gaussian rises steepest one sigma before its peak: on the exact solution the pick plus
        // sigma is the travel time, up to the small pull of the near-field term.
        EXPECT_NEAR(exactArrival + Sigma, travel, 0.25 * Sigma);
        EXPECT_NEAR(numericArrival, exactArrival, 0.05 * travel)
            << "travel " << travel * 1e6 << " us, exact pick " << exactArrival * 1e6 << " us, numeric pick "
            << numericArrival * 1e6 << " us";
        // Same order of amplitude as the exact point-force solution.
        EXPECT_NEAR(numericPeak / exactPeak, 1.0, 0.25) << numericPeak << " vs " << exactPeak;
    }
}
