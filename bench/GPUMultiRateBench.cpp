// Update rate of the multi-device solver on host devices: whole steps (update, border exchange,
// rotation, excitation, sensors) of a block of about two million calculated nodes, run as one part
// on one device, two parts on one device and two parts on two devices, in one run so that the
// figures are side by side. Also prints the bytes one border moves per step (both directions) and
// the share of a step spent outside the timed phases, which is the border exchange and the
// rotation. "cpu s/s" is the processor time the run got per second: on a shared machine a second
// device scales only as far as the machine gives it a second core.
//
//   bench_gpu_multi_rate [--reps N] [--seconds S] [--float] [--side N]
//                        [--one DEVICES] [--two DEVICES]
//
// DEVICES is a ZEMRA3D_HOST_DEVICES value: --two declares the devices (default: the --one record
// twice); the one-device runs use the first of them. The repetitions of the three runs alternate.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkModels.h"
#include "SolverRate.h"
#include "cuZEMRA3DSolver/Solver/Multi/GPUStdMultiSolver.h"
#include "cudahost/HostRuntime.h"

namespace {

struct Options {
    int reps = 5;
    double seconds = 2.0;
    bool doublePrecision = true;
    int side = 126;  // cubes a side: (side + 1)^3 calculated nodes
    std::string one = "Host:3.5:2:1000000:8192:65536:1024";
    std::string two;
};

struct Result {
    double rate = 0;           // million node updates per second, whole steps
    double cores = 0;          // processor seconds per second
    double exchangeShare = 0;  // of the step time
    uint64_t borderBytes = 0;  // per step and border, both directions
    int32_t division = -1;
};

std::unique_ptr<Model> Block(int side)
{
    uint8_t steel, alu;
    auto m = BenchmarkModels::Empty(steel, alu);
    TestModels::SetBlock(*m, 0, side - 1, 0, side - 1, 0, side - 1, steel);
    return m;
}

// One configuration under measurement; all of them stay loaded so that their repetitions can
// alternate, which keeps this VM's drifting speed out of the ratios.
struct Config {
    const char* name;
    std::vector<int32_t> partDevices;
    std::unique_ptr<Model> model;
    std::unique_ptr<GPUStdMultiSolver> solver;
    int steps = 1;
    std::vector<double> rates;
    std::vector<double> cores;
};

void Load(const Options& o, Config& c)
{
    c.model = Block(o.side);
    c.solver = std::make_unique<GPUStdMultiSolver>(c.partDevices, std::vector<int32_t>(c.partDevices.size(), 1024),
                                                   std::vector<int32_t>(c.partDevices.size(), 1024), nullptr);
    c.solver->InitAnalysis(c.model.get(), o.doublePrecision, 0);
    using Clock = std::chrono::steady_clock;
    c.solver->Iterate();
    const auto t0 = Clock::now();
    c.solver->Iterate();
    const double once = std::chrono::duration<double>(Clock::now() - t0).count();
    c.steps = std::max(1, int(o.seconds / std::max(once, 1e-6)));
}

void Repeat(Config& c)
{
    using Clock = std::chrono::steady_clock;
    const double nodes = double(c.solver->Whole().CalculatedCount());
    const double cpu0 = bench::ProcessCpuSeconds();
    const auto t0 = Clock::now();
    for (int s = 0; s < c.steps; ++s)
        c.solver->Iterate();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    c.rates.push_back(nodes * c.steps / wall * 1e-6);
    c.cores.push_back((bench::ProcessCpuSeconds() - cpu0) / wall);
}

Result Summarise(const Config& c)
{
    Result result;
    result.rate = bench::Median(c.rates);
    result.cores = bench::Median(c.cores);
    const TimingStats* t = c.solver->GetBenchmark();
    const double phases = t[StdMultiSolver::IterateSection].total + t[StdMultiSolver::SensorSection].total
                          + t[StdMultiSolver::ExcitationSection].total;
    result.exchangeShare = std::max(0.0, 1.0 - phases / t[StdMultiSolver::StepSection].total);
    const auto& parts = c.solver->Parts();
    if (parts.size() > 1) {
        const Overlays& b = parts[0]->Borders();
        const bool up = c.solver->DivisionNumber() % 2 == 0;
        const uint32_t sent = b.Count(up ? Overlays::UpperOwn : Overlays::LowerOwn);
        const uint32_t received = b.Count(up ? Overlays::UpperGhost : Overlays::LowerGhost);
        result.borderBytes = uint64_t(sent + received) * 3 * parts[0]->ElementSize();
    }
    result.division = c.solver->DivisionNumber();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (bench::RateOption(argc, argv, a, o.reps, o.seconds))
            continue;
        if (arg == "--side" && a + 1 < argc)
            o.side = std::max(4, std::atoi(argv[++a]));
        else if (arg == "--float")
            o.doublePrecision = false;
        else if (arg == "--one" && a + 1 < argc)
            o.one = argv[++a];
        else if (arg == "--two" && a + 1 < argc)
            o.two = argv[++a];
        else {
            std::fprintf(stderr,
                         "usage: %s [--reps N] [--seconds S] [--float] [--side N] [--one DEVICES] [--two DEVICES]\n",
                         argv[0]);
            return 2;
        }
    }
    if (o.two.empty())
        o.two = o.one + ";" + o.one;
    std::printf("block of %d^3 cubes, %s; median of %d alternating repetitions of about %.1f s each\n", o.side,
                o.doublePrecision ? "double" : "float", o.reps, o.seconds);
    std::printf("%-26s %10s %10s %12s %10s %8s\n", "run", "Mn/s", "vs 1 dev", "B/border", "exchange", "cpu s/s");
    // The one-device runs use the first of the declared devices; the second stays idle.
    zdev::HostRuntime::Declare(o.two.c_str());
    Config configs[3] = {{"1 part, 1 device", {0}, {}, {}, 1, {}, {}},
                         {"2 parts, 1 device", {0, 0}, {}, {}, 1, {}, {}},
                         {"2 parts, 2 devices", {0, 1}, {}, {}, 1, {}, {}}};
    for (Config& c : configs)
        Load(o, c);
    for (int r = 0; r < o.reps; ++r)
        for (Config& c : configs)
            Repeat(c);
    const Result single = Summarise(configs[0]);
    const auto line = [&](const char* name, const Result& r) {
        std::printf("%-26s %10.1f %10.2f %12llu %9.1f%% %8.2f\n", name, r.rate, r.rate / single.rate,
                    static_cast<unsigned long long>(r.borderBytes), 100 * r.exchangeShare, r.cores);
    };
    for (const Config& c : configs)
        line(c.name, Summarise(c));
    return 0;
}
