#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cuZEMRA3DReader/Checks/StabilityLimit.h"

TEST(StabilityLimit, HandDerivedValues)
{
    // rho = mu = dx = 1. lambda <= 2 mu: dt = 2 / sqrt(4 (lambda + 4)); lambda > 2 mu:
    // dt = 2 / sqrt(4.5 (lambda + 2)^2 / (lambda + 1)).
    const struct {
        double lambda, expected;
    } cases[] = {
        {0.0, 0.5},                                                             // 2 / sqrt(16)
        {1.0, 0.44721359549995793},                                             // 2 / sqrt(20)
        {2.0, 0.40824829046386302},                                             // 2 / sqrt(24), both forms agree
        {3.0, 0.37712361663282534},                                             // 2 / sqrt(28.125)
        {10.0, 2.0 * std::sqrt(11.0 / 648.0)},                                  // 2 / sqrt(4.5 * 144 / 11)
        {-2.0 / 3.0 + 1e-9, 2.0 / std::sqrt(4.0 * (-2.0 / 3.0 + 1e-9 + 4.0))},  // bulk modulus just above 0
        {-2.0 / 3.0, 0.0},  // bulk modulus 0: no solid, nothing is stable
        {-1.0, 0.0},        // negative bulk modulus (cT > cL / 1.15)
    };
    for (const auto& c : cases)
        EXPECT_NEAR(StabilityLimit::MaxTimeStep(1.0, 1.0, c.lambda, 1.0), c.expected, 1e-15) << c.lambda;
}

TEST(StabilityLimit, InVelocitiesAndUnits)
{
    // Steel-like: rho 7.85e-3, cL 5.9e6, cT 3.2e6 (lambda < 2 mu): dt = dx / sqrt(cL^2 + 2 cT^2).
    const double rho = 7.85e-3, cL = 5.9e6, cT = 3.2e6, dx = 0.5;
    const double mu = rho * cT * cT, lambda = rho * (cL * cL - 2 * cT * cT);
    EXPECT_NEAR(StabilityLimit::MaxTimeStep(dx, rho, lambda, mu), dx / std::sqrt(cL * cL + 2 * cT * cT), 1e-22);
    // Nearly incompressible: cL 3 cT (lambda = 7 mu): dt = (2 sqrt 2 / 3) dx sqrt(cL^2 - cT^2) / cL^2.
    const double cL2 = 3.0, cT2 = 1.0;
    EXPECT_NEAR(StabilityLimit::MaxTimeStep(2.0, 1.0, 7.0, 1.0),
                2.0 * std::sqrt(2.0) / 3.0 * 2.0 * std::sqrt(cL2 * cL2 - cT2 * cT2) / (cL2 * cL2), 1e-15);
    EXPECT_EQ(StabilityLimit::MaxTimeStep(1.0, 1.0, 0.0, 0.0), 0.0);
    EXPECT_EQ(StabilityLimit::MaxTimeStep(1.0, 0.0, 1.0, 1.0), 0.0);   // no density
    EXPECT_EQ(StabilityLimit::MaxTimeStep(1.0, 1.0, 5.0, -1.0), 0.0);  // negative shear modulus
    EXPECT_EQ(StabilityLimit::MaxTimeStep(1.0, 1.0, INFINITY, 1.0), 0.0);
}

namespace {

// The node update written out for a periodic grid of one material, cell by cell as the solver
// sums it (eight cells, each with its own constants), independent of the closed form above.
// Returns the largest displacement after `steps` steps from small random values.
double simulate(int n, double lambda, double mu, double rho, double dt, int steps)
{
    const std::size_t size = static_cast<std::size_t>(n) * n * n;
    std::vector<double> prev[3], cur[3], next[3];
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> noise(-1e-6, 1e-6);
    for (int c = 0; c < 3; ++c) {
        prev[c].resize(size);
        cur[c].resize(size);
        next[c].resize(size);
        for (std::size_t i = 0; i < size; ++i)
            cur[c][i] = prev[c][i] = noise(random);
    }
    const auto at = [n](int x, int y, int z) {
        const auto wrap = [n](int v) { return ((v % n) + n) % n; };
        return static_cast<std::size_t>(wrap(x) + n * (wrap(y) + n * wrap(z)));
    };
    const double dt2 = dt * dt, dx2 = 1.0;
    double largest = 0.0;
    for (int step = 0; step < steps; ++step) {
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const std::size_t i = at(x, y, z);
                    const double Rsum = 8 * rho, Msum = 8 * mu, Lsum = 8 * lambda;
                    const double C = dt2 / (Rsum * 0.125 * dx2);
                    const double G = 2 * (1 - ((Lsum + 2 * Msum) * 0.125 + Msum * 0.25) * C);
                    const auto u = [&](int a, int b, int c) { return cur[0][at(x + a, y + b, z + c)]; };
                    const auto v = [&](int a, int b, int c) { return cur[1][at(x + a, y + b, z + c)]; };
                    const auto w = [&](int a, int b, int c) { return cur[2][at(x + a, y + b, z + c)]; };
                    double Su = 0, Sv = 0, Sw = 0;
                    for (int sx = -1; sx <= 1; sx += 2)
                        for (int sy = -1; sy <= 1; sy += 2)
                            for (int sz = -1; sz <= 1; sz += 2) {
                                const double l = lambda, m = mu;
                                Su += 2 * (l + 2 * m) * u(sx, 0, 0) + 2 * m * u(0, sy, 0) + 2 * m * u(0, 0, sz)
                                      + sx * sy
                                            * ((l + m) * (v(sx, sy, 0) - v(0, 0, 0))
                                               + (l - m) * (v(0, sy, 0) - v(sx, 0, 0)))
                                      + sx * sz
                                            * ((l + m) * (w(sx, 0, sz) - w(0, 0, 0))
                                               + (l - m) * (w(0, 0, sz) - w(sx, 0, 0)));
                                Sv += 2 * (l + 2 * m) * v(0, sy, 0) + 2 * m * v(0, 0, sz) + 2 * m * v(sx, 0, 0)
                                      + sx * sy
                                            * ((l + m) * (u(sx, sy, 0) - u(0, 0, 0))
                                               + (l - m) * (u(sx, 0, 0) - u(0, sy, 0)))
                                      + sy * sz
                                            * ((l + m) * (w(0, sy, sz) - w(0, 0, 0))
                                               + (l - m) * (w(0, 0, sz) - w(0, sy, 0)));
                                Sw += 2 * (l + 2 * m) * w(0, 0, sz) + 2 * m * w(0, sy, 0) + 2 * m * w(sx, 0, 0)
                                      + sy * sz
                                            * ((l + m) * (v(0, sy, sz) - v(0, 0, 0))
                                               + (l - m) * (v(0, sy, 0) - v(0, 0, sz)))
                                      + sx * sz
                                            * ((l + m) * (u(sx, 0, sz) - u(0, 0, 0))
                                               + (l - m) * (u(sx, 0, 0) - u(0, 0, sz)));
                            }
                    next[0][i] = G * cur[0][i] - prev[0][i] + (Su * C) * 0.125;
                    next[1][i] = G * cur[1][i] - prev[1][i] + (Sv * C) * 0.125;
                    next[2][i] = G * cur[2][i] - prev[2][i] + (Sw * C) * 0.125;
                }
        for (int c = 0; c < 3; ++c) {
            std::swap(prev[c], cur[c]);
            std::swap(cur[c], next[c]);
        }
    }
    for (int c = 0; c < 3; ++c)
        for (double value : cur[c])
            largest = std::max(largest, std::fabs(value));
    return largest;
}

}  // namespace

// Just below the limit the field stays at the size of its start; just above it explodes. The grid
// sizes hold the most unstable wave of each regime: the checkerboard (even n) for lambda <= 2 mu, and
// for lambda = 5 mu the diagonal wave with sin^2(k/2) = 7/8 (k = 2 pi 5/13 is close to it).
TEST(StabilityLimit, BoundsTheObservedGrowthOfThePeriodicUpdate)
{
    const struct {
        double lambda;
        int n;
    } cases[] = {{1.0, 8}, {2.0, 8}, {5.0, 13}};
    for (const auto& c : cases) {
        const double limit = StabilityLimit::MaxTimeStep(1.0, 1.0, c.lambda, 1.0);
        const double stable = simulate(c.n, c.lambda, 1.0, 1.0, 0.995 * limit, 200);
        const double unstable = simulate(c.n, c.lambda, 1.0, 1.0, 1.03 * limit, 200);
        EXPECT_LT(stable, 1e-4) << "lambda " << c.lambda;
        EXPECT_GT(unstable, 1.0) << "lambda " << c.lambda;
    }
}
