// Timing shared by the solver-rate benchmarks: medians, processor time, and the node-update rate
// of a standard solver's update alone (wall clock and per second of processor time).
#pragma once
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Frame/StdSingleSolver.h"

namespace bench {

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The options every rate benchmark takes: --reps N, --seconds S and, where `models` is given,
// --model NAME (repeatable). True when argv[a] was one of them; `a` then points at its value.
inline bool RateOption(int argc, char** argv, int& a, int& reps, double& seconds,
                       std::vector<std::string>* models = nullptr)
{
    const std::string arg = argv[a];
    if (a + 1 >= argc)
        return false;
    if (arg == "--reps")
        reps = std::max(1, std::atoi(argv[++a]));
    else if (arg == "--seconds")
        seconds = std::atof(argv[++a]);
    else if (arg == "--model" && models)
        models->push_back(argv[++a]);
    else
        return false;
    return true;
}

inline double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Rates {
    double wall = 0;  // million node updates per second
    double cpu = 0;   // per second of processor time of all threads: what one core does unshared
};

// Medians over `reps` repetitions of about `seconds` each, after one warm-up step.
inline Rates UpdateRate(StdSingleSolver& solver, int reps, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const double nodes = double(solver.GetSizes().calculated);
    solver.IterateFields();
    auto t0 = Clock::now();
    solver.IterateFields();
    const double once = std::chrono::duration<double>(Clock::now() - t0).count();
    const int steps = std::max(1, int(seconds / std::max(once, 1e-6)));
    std::vector<double> rates, cpuRates;
    for (int r = 0; r < reps; ++r) {
        const double cpu0 = ProcessCpuSeconds();
        t0 = Clock::now();
        for (int s = 0; s < steps; ++s) {
            solver.IterateFields();
            solver.RotateLevels();
        }
        rates.push_back(nodes * steps / std::chrono::duration<double>(Clock::now() - t0).count() * 1e-6);
        cpuRates.push_back(nodes * steps / (ProcessCpuSeconds() - cpu0) * 1e-6);
    }
    return {Median(rates), Median(cpuRates)};
}

}  // namespace bench
