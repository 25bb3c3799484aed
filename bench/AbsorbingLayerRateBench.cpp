// What an absorbing layer costs: the node-update rate of the CPU solver and of the single-device
// solver on the default host device, on the 600 x 600 x 4 plate of bench_cpu_update_rate with and
// without a layer along its four edges that holds about 30 % of its nodes, in float and double. The
// two models alternate repetition by repetition, so that a loaded machine slows both alike.
// Prints million node updates per second (median), wall clock and per second of processor time.
//
//   bench_absorbing_layer_rate [--reps N] [--seconds S] [--threads N] [--width CELLS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkModels.h"
#include "SolverRate.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"
#include "cudahost/HostRuntime.h"

namespace {

struct Options {
    int reps = 5;
    double seconds = 0.4;
    int threads = 2;
    int width = 49;
};

std::unique_ptr<Model> Plate(int width)
{
    auto m = BenchmarkModels::ThinPlate();
    if (width > 0) {
        m->absorbing.faces = Absorbing::XMin | Absorbing::XMax | Absorbing::YMin | Absorbing::YMax;
        m->absorbing.width = width;
        m->absorbing.frequency = 100;
    }
    return m;
}

// Share of the calculated nodes that the layer damps.
double LayerShare(const SingleSolver& s)
{
    const Translation& t = s.Entries();
    uint64_t damped = 0;
    for (uint64_t i = 0; i < t.CalculatedCount(); ++i)
        damped += s.Layer().NodeDamping(t.X()[i], t.Y()[i], t.Z()[i]) > 0;
    return double(damped) / double(std::max<uint64_t>(t.CalculatedCount(), 1));
}

template <typename Make>
void Run(const char* name, Make make, const Options& o)
{
    for (bool dp : {true, false}) {
        auto plainModel = Plate(0), layerModel = Plate(o.width);
        std::unique_ptr<StdSingleSolver> plain = make(), layered = make();
        plain->InitAnalysis(plainModel.get(), dp, 0);
        layered->InitAnalysis(layerModel.get(), dp, 0);
        std::vector<double> p, l, pc, lc;
        for (int r = 0; r < o.reps; ++r) {
            const bench::Rates a = bench::UpdateRate(*plain, 1, o.seconds);
            const bench::Rates b = bench::UpdateRate(*layered, 1, o.seconds);
            p.push_back(a.wall);
            pc.push_back(a.cpu);
            l.push_back(b.wall);
            lc.push_back(b.cpu);
        }
        const double pw = bench::Median(p), lw = bench::Median(l), pcpu = bench::Median(pc), lcpu = bench::Median(lc);
        std::printf("%-12s %-6s %6.1f %% %10.1f %10.1f %8.3f %10.1f %10.1f %8.3f\n", name, dp ? "double" : "float",
                    100 * LayerShare(*layered), pw, lw, lw / pw, pcpu, lcpu, lcpu / pcpu);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int a = 1; a < argc; ++a) {
        if (bench::RateOption(argc, argv, a, o.reps, o.seconds))
            continue;
        if (a + 1 < argc && std::strcmp(argv[a], "--threads") == 0) {
            o.threads = std::max(1, std::atoi(argv[++a]));
            continue;
        }
        if (a + 1 < argc && std::strcmp(argv[a], "--width") == 0) {
            o.width = std::max(1, std::atoi(argv[++a]));
            continue;
        }
        std::fprintf(stderr, "usage: %s [--reps N] [--seconds S] [--threads N] [--width CELLS]\n", argv[0]);
        return 2;
    }
    zdev::HostRuntime::Declare(nullptr);
    std::printf("600 x 600 x 4 plate, layer %d cells on x-, x+, y-, y+; CPU solver on %d threads (%s), default host "
                "device; %u hardware threads; median of %d alternating repetitions of about %.1f s\n",
                o.width, o.threads, CPUUpdatePlan::Target(), std::max(1u, std::thread::hardware_concurrency()), o.reps,
                o.seconds);
    std::printf("%-12s %-6s %8s %10s %10s %8s %10s %10s %8s\n", "solver", "type", "layer", "without", "with", "ratio",
                "without", "with", "ratio");
    std::printf("%-12s %-6s %8s %10s %10s %8s %10s %10s %8s\n", "", "", "nodes", "Mn/s", "Mn/s", "", "Mn/cpu-s",
                "Mn/cpu-s", "");
    Run(
        "cpu", [&] { return std::make_unique<CPUStdSingleSolver>(o.threads, nullptr); }, o);
    Run(
        "host device",
        [] {
            auto s = std::make_unique<GPUStdSingleSolver>(256, 1024, nullptr);
            s->SetFirstDevice(0);
            return s;
        },
        o);
    return 0;
}
