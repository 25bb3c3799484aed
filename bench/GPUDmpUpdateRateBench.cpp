// Node-update rate of the damping solver's update beside the standard single-device solver's, on
// the default host device, on the models of bench_cpu_update_rate, in float and double, in one run.
// The two alternate repetition by repetition, so that a loaded machine slows both alike. The
// models have no damping cubes: the damped update does the same work whatever its coefficients.
// Prints million node updates per second (median), wall clock and per second of processor time.
//
//   bench_gpu_damping_update_rate [--reps N] [--seconds S] [--model block|plate|holes]...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkModels.h"
#include "SolverRate.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUDmpSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"
#include "cudahost/HostRuntime.h"

namespace {

struct Options {
    int reps = 5;
    double seconds = 0.4;
    std::vector<std::string> models;
};

void Run(const std::string& name, std::unique_ptr<Model> (*make)(), const Options& o)
{
    for (bool dp : {true, false}) {
        auto standardModel = make(), dampingModel = make();
        GPUStdSingleSolver standard(256, 1024, nullptr);
        standard.SetFirstDevice(0);
        standard.InitAnalysis(standardModel.get(), dp, 0);
        GPUDmpSingleSolver damping(7, nullptr);
        damping.SetFirstDevice(0);
        damping.InitAnalysis(dampingModel.get(), dp, 0);
        std::vector<double> s, d, sc, dc;
        for (int r = 0; r < o.reps; ++r) {
            const bench::Rates a = bench::UpdateRate(standard, 1, o.seconds);
            const bench::Rates b = bench::UpdateRate(damping, 1, o.seconds);
            s.push_back(a.wall);
            sc.push_back(a.cpu);
            d.push_back(b.wall);
            dc.push_back(b.cpu);
        }
        const double sw = bench::Median(s), dw = bench::Median(d), scpu = bench::Median(sc), dcpu = bench::Median(dc);
        std::printf("%-6s %-6s %9.0f %10.1f %10.1f %8.2f %10.1f %10.1f %8.2f\n", name.c_str(), dp ? "double" : "float",
                    double(standard.GetSizes().calculated), sw, dw, dw / sw, scpu, dcpu, dcpu / scpu);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int a = 1; a < argc; ++a) {
        if (bench::RateOption(argc, argv, a, o.reps, o.seconds, &o.models))
            continue;
        std::fprintf(stderr, "usage: %s [--reps N] [--seconds S] [--model block|plate|holes]...\n", argv[0]);
        return 2;
    }
    if (o.models.empty())
        o.models = {"block", "plate", "holes"};
    zdev::HostRuntime::Declare(nullptr);
    std::printf("default host device, %u hardware threads; median of %d alternating repetitions of about %.1f s\n",
                std::max(1u, std::thread::hardware_concurrency()), o.reps, o.seconds);
    std::printf("%-6s %-6s %9s %10s %10s %8s %10s %10s %8s\n", "model", "type", "nodes", "standard", "damping",
                "dmp/std", "standard", "damping", "dmp/std");
    std::printf("%-6s %-6s %9s %10s %10s %8s %10s %10s %8s\n", "", "", "", "Mn/s", "Mn/s", "", "Mn/cpu-s", "Mn/cpu-s",
                "");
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
