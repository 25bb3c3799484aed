// The damped update's own limit on eta * dt: a node whose cells have no stiffness follows
// (1 + h) u+ = (2 - h^2) u - (1 - h) u-, h = eta dt, whose roots 1 / (1 + h) and 1 - h stay inside
// the unit circle exactly while h < 2. The library's per-entry formula on such a node shows it.
#include <gtest/gtest.h>

#include <cmath>

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"

namespace {

// Every neighbour row reads the one node itself: a node among cells without stiffness, where the
// stencil has nothing to add.
struct OneNodeRows {
    typedef double Value;
    double Load(const double* a, int) const { return a[0]; }
    void Store(double* a, double v) const { a[0] = v; }
};

// |u| after `steps` damped updates of a node at rest that starts displaced by 1.
double Amplitude(double etaStep, int steps)
{
    const double dt = 1e-7, dx = 1.0;
    double rho = 2.7e-3, mu = 0.0, lambda = 0.0, eta = etaStep / dt;
    double levels[3] = {1.0, 1.0, 0.0};  // previous, current, next
    double sums[2][3] = {};
    for (int step = 0; step < steps; ++step) {
        DmpFields<double> f{};
        f.levels = {&rho,       &mu,        &lambda,    &levels[0], &levels[1], &levels[2],
                    &levels[0], &levels[1], &levels[2], &levels[0], &levels[1], &levels[2]};
        f.eta = &eta;
        for (int d = 0; d < 3; ++d) {
            f.sumsIn[d] = &sums[step % 2][d];
            f.sumsOut[d] = &sums[(step + 1) % 2][d];
        }
        DmpUpdate<double>(OneNodeRows(), dt, dx, f);
        levels[0] = levels[1];
        levels[1] = levels[2];
    }
    return std::fabs(levels[1]);
}

}  // namespace

TEST(DampedUpdateLimit, EtaTimesTheTimeStepMustStayBelowTwo)
{
    EXPECT_LT(Amplitude(0.5, 200), 1e-6);
    EXPECT_LT(Amplitude(1.99, 2000), 1.0);
    // At 2 the roots are 1/3 and -1: from rest displaced by 1 the -1 part, 1/2, stays for ever.
    EXPECT_NEAR(Amplitude(2.0, 2000), 0.5, 1e-9);
    EXPECT_GT(Amplitude(2.01, 2000), 1e3);
    EXPECT_GT(Amplitude(5.0, 50), 1e20);
}
