#include "cuZEMRA3DSolver/Solver/Checks/StableStep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "cuZEMRA3DReader/Checks/StabilityReport.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"

namespace {

// Entries a chunk of a pass covers: partial sums are kept per chunk and added in chunk order, so
// the result does not depend on the number of threads.
constexpr int64_t ChunkEntries = 1 << 14;

// Runs work(begin, end, chunk) over every chunk of [0, count) on `threads` threads.
template <typename Work>
void ForChunks(int64_t count, int32_t threads, Work&& work)
{
    const int64_t chunks = (count + ChunkEntries - 1) / ChunkEntries;
    const auto share = [&](int32_t t) {
        for (int64_t c = t; c < chunks; c += threads)
            work(c * ChunkEntries, std::min(count, (c + 1) * ChunkEntries), c);
    };
    if (threads <= 1 || chunks <= 1) {
        share(0);
        return;
    }
    std::vector<std::thread> helpers;
    for (int32_t t = 1; t < threads; ++t)
        helpers.emplace_back(share, t);
    share(0);
    for (auto& h : helpers)
        h.join();
}

// Counts the eigenvalues of the symmetric tridiagonal matrix (diagonal a, off-diagonal b[1..]) below x.
int32_t Below(const std::vector<double>& a, const std::vector<double>& b, double x)
{
    int32_t count = 0;
    double q = 1.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        q = a[i] - x - (i > 0 ? b[i] * b[i] / q : 0.0);
        if (q == 0.0)
            q = -std::numeric_limits<double>::min();
        count += q < 0.0;
    }
    return count;
}

// The largest eigenvalue of the tridiagonal matrix, by bisection between its Gershgorin bounds.
double Largest(const std::vector<double>& a, const std::vector<double>& b)
{
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double r = (i > 0 ? std::fabs(b[i]) : 0.0) + (i + 1 < a.size() ? std::fabs(b[i + 1]) : 0.0);
        low = std::min(low, a[i] - r);
        high = std::max(high, a[i] + r);
    }
    const int32_t n = int32_t(a.size());
    for (int i = 0; i < 200 && high - low > 1e-15 * std::max(std::fabs(low), std::fabs(high)); ++i) {
        const double middle = 0.5 * (low + high);
        (Below(a, b, middle) < n ? low : high) = middle;
    }
    return high;
}

// The last component of the unit eigenvector for the eigenvalue theta (inverse iteration).
double LastComponent(const std::vector<double>& a, const std::vector<double>& b, double theta)
{
    const std::size_t n = a.size();
    std::vector<double> y(n, 1.0), c(n), d(n);
    const double shift = theta + 1e-10 * std::max(1.0, std::fabs(theta));
    for (int pass = 0; pass < 3; ++pass) {
        double den = a[0] - shift;
        c[0] = n > 1 ? b[1] / den : 0.0;
        d[0] = y[0] / den;
        for (std::size_t i = 1; i < n; ++i) {
            den = a[i] - shift - b[i] * c[i - 1];
            c[i] = i + 1 < n ? b[i + 1] / den : 0.0;
            d[i] = (y[i] - b[i] * d[i - 1]) / den;
        }
        y[n - 1] = d[n - 1];
        for (std::size_t i = n - 1; i-- > 0;)
            y[i] = d[i] - c[i] * y[i + 1];
        double norm = 0.0;
        for (double v : y)
            norm += v * v;
        norm = std::sqrt(norm);
        if (!(norm > 0.0) || !std::isfinite(norm))
            return 1.0;  // no bound: take the residual itself
        for (double& v : y)
            v /= norm;
    }
    return y[n - 1];
}

}  // namespace

StableStep::Result StableStep::Of(Model& model, int32_t neighbourhood, int32_t threads, const Progress& progress)
{
    Result result;
    threads = std::clamp(threads, 1, 64);
    // The iteration works on dt^2 A: at a time step near the limit its eigenvalues lie near [0, 4], where
    // 2 u - u_next keeps its digits. Any positive step gives the same limit.
    const StabilityReport interior(model);
    double reference = interior.Limit();
    if (!(reference > 0.0) || !std::isfinite(reference))
        reference = model.timeStep;
    if (!(reference > 0.0) || !std::isfinite(reference))
        return result;
    model.timeStep = reference;
    // An absorbing layer softens its cells, which the step keeps, and damps its nodes, which it drops:
    // a damped node's roots stay on or inside the unit circle up to the same dt^2 lambda = 4, and the
    // iteration needs the plain step as its product.
    if (model.absorbing.Defined()) {
        model.absorbing.strength = 0.0;
        if (!(model.absorbing.frequency > 0.0))
            model.absorbing.frequency = 1.0;  // any: without damping it weighs nothing
    }

    // Threads pay off only on large models; on a plate of 50 000 cubes starting them costs more than a step.
    const uint64_t cubes = model.cubes.CubesCount() + model.cubes.DampingCubesCount();
    threads = int32_t(std::min<uint64_t>(uint64_t(threads), 1 + cubes / 200000));
    CPUStdSingleSolver solver(threads, nullptr);
    solver.InitAnalysis(&model, true, neighbourhood);
    const Translation& entries = solver.Entries();
    const int64_t count = int64_t(entries.CalculatedCount());
    if (count == 0) {
        result.timeStep = result.estimate = std::numeric_limits<double>::infinity();
        result.converged = true;
        return result;
    }

    // The mass of each node: the sum of the densities of its eight cells, as the update weighs it.
    std::vector<double> mass(static_cast<std::size_t>(count));
    {
        const double* rho = solver.Rho<double>();
        const int32_t* map = entries.IndexMap();
        const int64_t nx = entries.Nx(), nxy = nx * entries.Ny();
        ForChunks(count, threads, [&](int64_t begin, int64_t end, int64_t) {
            for (int64_t i = begin; i < end; ++i) {
                const int64_t g = entries.X()[i] + nx * entries.Y()[i] + nxy * entries.Z()[i];
                double sum = 0.0;
                for (int k = 0; k < 8; ++k)
                    sum += rho[map[g + (k & 1) + nx * ((k >> 1) & 1) + nxy * (k >> 2)]];
                mass[static_cast<std::size_t>(i)] = sum;
            }
        });
    }
    using Level = CPUStdSingleSolver::Level;
    const auto field = [&](int component, Level level) { return static_cast<double*>(solver.Field(component, level)); };
    const int64_t chunks = (count + ChunkEntries - 1) / ChunkEntries;
    std::vector<double> partial(static_cast<std::size_t>(2 * chunks));
    const auto total = [&](int which) {
        double sum = 0.0;
        for (int64_t c = 0; c < chunks; ++c)
            sum += partial[static_cast<std::size_t>(2 * c + which)];
        return sum;
    };

    // A start with some of every mode: reproducible noise, of unit mass norm.
    {
        std::mt19937_64 random(20240613);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        for (int c = 0; c < 3; ++c) {
            double* cur = field(c, Level::Cur);
            for (int64_t i = 0; i < count; ++i)
                cur[i] = noise(random);
        }
        ForChunks(count, threads, [&](int64_t begin, int64_t end, int64_t chunk) {
            double sum = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double* cur = field(c, Level::Cur);
                for (int64_t i = begin; i < end; ++i)
                    sum += mass[static_cast<std::size_t>(i)] * cur[i] * cur[i];
            }
            partial[static_cast<std::size_t>(2 * chunk)] = sum;
        });
        const double scale = 1.0 / std::sqrt(total(0));
        for (int c = 0; c < 3; ++c) {
            double* cur = field(c, Level::Cur);
            for (int64_t i = 0; i < count; ++i)
                cur[i] *= scale;
        }
    }

    // Lanczos with the solver's levels: before each step Cur = v_k and Prev = -beta_k v_(k-1), so the
    // step gives Next = 2 v_k - dt^2 A v_k + beta_k v_(k-1) and the recurrence needs no other array.
    std::vector<double> alpha, beta{0.0};
    double theta = 0.0, bound = 0.0;
    for (int32_t k = 1; k <= MostIterations; ++k) {
        solver.IterateFields();
        ForChunks(count, threads, [&](int64_t begin, int64_t end, int64_t chunk) {
            double withNext = 0.0, withPrev = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double *cur = field(c, Level::Cur), *next = field(c, Level::Next), *prev = field(c, Level::Prev);
                for (int64_t i = begin; i < end; ++i) {
                    const double m = mass[static_cast<std::size_t>(i)];
                    withNext += m * cur[i] * next[i];
                    withPrev += m * cur[i] * prev[i];
                }
            }
            partial[static_cast<std::size_t>(2 * chunk)] = withNext;
            partial[static_cast<std::size_t>(2 * chunk + 1)] = withPrev;
        });
        const double a = 2.0 - total(0) - total(1);
        ForChunks(count, threads, [&](int64_t begin, int64_t end, int64_t chunk) {
            double sum = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double* cur = field(c, Level::Cur);
                double* next = field(c, Level::Next);
                for (int64_t i = begin; i < end; ++i) {
                    next[i] = (2.0 - a) * cur[i] - next[i];
                    sum += mass[static_cast<std::size_t>(i)] * next[i] * next[i];
                }
            }
            partial[static_cast<std::size_t>(2 * chunk)] = sum;
        });
        const double b = std::sqrt(total(0));
        alpha.push_back(a);
        theta = Largest(alpha, beta);
        bound = b * std::fabs(LastComponent(alpha, beta, theta));
        result.iterations = k;
        result.converged = bound <= Tolerance * std::fabs(theta) || !(b > 0.0);
        if (progress && !progress(k, MostIterations, theta > 0.0 ? 2.0 * reference / std::sqrt(theta) : 0.0)) {
            result.stopped = true;
            break;
        }
        if (result.converged || k == MostIterations)
            break;
        ForChunks(count, threads, [&](int64_t begin, int64_t end, int64_t) {
            for (int c = 0; c < 3; ++c) {
                double *cur = field(c, Level::Cur), *next = field(c, Level::Next);
                for (int64_t i = begin; i < end; ++i) {
                    cur[i] *= -b;
                    next[i] /= b;
                }
            }
        });
        solver.RotateLevels();
        beta.push_back(b);
    }
    const auto limit = [&](double lambda) {
        return lambda > 0.0 ? 2.0 * reference / std::sqrt(lambda) : std::numeric_limits<double>::infinity();
    };
    result.estimate = limit(theta);
    result.timeStep = limit(theta + bound);
    result.bound = theta > 0.0 ? bound / theta : 0.0;
    return result;
}
