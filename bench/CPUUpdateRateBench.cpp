// Node-update rate of the CPU solver: the straightforward update (entry by entry through the index
// map) beside the vectorised one, on three models, in float and double, on one and two threads.
// Prints million node updates per second (calculated nodes x steps / seconds, median of several
// repetitions) and bytes of memory per calculated node.
//
//   bench_cpu_update_rate [--reps N] [--seconds S] [--model block|plate|holes]... [--fast-only]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <time.h>
#include <vector>

#include "BenchmarkModels.h"
#include "cuZEMRA3DSolver/Solver/CPUStdSingleSolver.h"

namespace {

struct Options {
    int reps = 5;
    double seconds = 0.4;
    bool fastOnly = false;
    std::vector<std::string> models;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

template <typename T>
void Randomise(CPUStdSingleSolver& solver)
{
    // Values of order one: no zero shortcuts, no subnormals.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const uint64_t e = solver.GetSizes().entries;
    for (int c = 0; c < 3; ++c)
        for (auto level : {CPUStdSingleSolver::Prev, CPUStdSingleSolver::Cur}) {
            T* p = static_cast<T*>(solver.Field(c, level));
            for (uint64_t i = 0; i < e; ++i)
                p[i] = T(value(random));
        }
}

double ProcessCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Rates {
    double wall = 0;  // million node updates per second
    double cpu = 0;   // per second of processor time of all threads: what one core does unshared
};

// Medians over the repetitions.
Rates Rate(CPUStdSingleSolver& solver, const Options& o)
{
    using Clock = std::chrono::steady_clock;
    const double nodes = double(solver.GetSizes().calculated);
    solver.IterateFields();  // warm-up
    auto t0 = Clock::now();
    solver.IterateFields();
    const double once = std::chrono::duration<double>(Clock::now() - t0).count();
    const int steps = std::max(1, int(o.seconds / std::max(once, 1e-6)));
    std::vector<double> rates, cpuRates;
    for (int r = 0; r < o.reps; ++r) {
        const double cpu0 = ProcessCpuSeconds();
        t0 = Clock::now();
        for (int s = 0; s < steps; ++s) {
            solver.IterateFields();
            solver.RotateLevels();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        rates.push_back(nodes * steps / seconds * 1e-6);
        cpuRates.push_back(nodes * steps / (ProcessCpuSeconds() - cpu0) * 1e-6);
    }
    return {Median(rates), Median(cpuRates)};
}

void Run(const std::string& name, std::unique_ptr<Model> (*make)(), const Options& o)
{
    for (bool dp : {true, false}) {
        double fastOne = 0;
        for (int threads : {1, 2}) {
            auto model = make();
            CPUStdSingleSolver solver(threads, nullptr);
            solver.InitAnalysis(model.get(), dp, 0);
            if (dp)
                Randomise<double>(solver);
            else
                Randomise<float>(solver);
            const auto& sizes = solver.GetSizes();
            const double nodes = double(sizes.calculated);
            uint64_t usage[4];
            solver.MemoryUsage(usage);
            const double planBytes = double(solver.UpdatePlan().Bytes());
            const double bytesPerNode = (double(usage[0]) + double(sizes.displacementBlock) + planBytes) / nodes;

            Rates reference;
            if (!o.fastOnly) {
                solver.UseReferenceUpdate(true);
                reference = Rate(solver, o);
                solver.UseReferenceUpdate(false);
            }
            const Rates rates = Rate(solver, o);
            const double fast = rates.wall;
            if (threads == 1)
                fastOne = fast;
            char ref[32] = "-", speedup[32] = "-";
            if (!o.fastOnly) {
                std::snprintf(ref, sizeof ref, "%.1f", reference.wall);
                std::snprintf(speedup, sizeof speedup, "%.2f", fast / reference.wall);
            }
            std::printf("%-6s %-6s %7d %9.0f %9s %9.1f %8s %6.2f %9.1f %10.1f %8.2f\n", name.c_str(),
                        dp ? "double" : "float", threads, nodes, ref, fast, speedup, threads == 2 ? fast / fastOne : 1.0,
                        rates.cpu, bytesPerNode, planBytes / nodes);
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--reps" && a + 1 < argc)
            o.reps = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--seconds" && a + 1 < argc)
            o.seconds = std::atof(argv[++a]);
        else if (arg == "--model" && a + 1 < argc)
            o.models.push_back(argv[++a]);
        else if (arg == "--fast-only")
            o.fastOnly = true;
        else {
            std::fprintf(stderr, "usage: %s [--reps N] [--seconds S] [--model block|plate|holes]... [--fast-only]\n",
                         argv[0]);
            return 2;
        }
    }
    if (o.models.empty())
        o.models = {"block", "plate", "holes"};

    std::printf("vector code: %s; median of %d repetitions of about %.1f s each\n", CPUUpdatePlan::Target(), o.reps,
                o.seconds);
    std::printf("%-6s %-6s %7s %9s %9s %9s %8s %6s %9s %10s %8s\n", "model", "type", "threads", "nodes", "ref Mn/s",
                "fast Mn/s", "speedup", "2T/1T", "Mn/cpu-s", "bytes/node", "plan B/n");
    for (const auto& m : o.models) {
        if (m == "block")
            Run(m, BenchmarkModels::SteelBlock, o);
        else if (m == "plate")
            Run(m, BenchmarkModels::ThinPlate, o);
        else if (m == "holes")
            Run(m, BenchmarkModels::BlockWithHoles, o);
        else {
            std::fprintf(stderr, "unknown model %s\n", m.c_str());
            return 2;
        }
    }
    return 0;
}
