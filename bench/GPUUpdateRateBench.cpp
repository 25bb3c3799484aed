// Node-update rate of the single-device GPU solver on the default host device beside the CPU
// solver, on the models of bench_cpu_update_rate, in float and double, in one run: the CPU
// solver's straightforward one-entry update on one thread (the floor a GPU analysis on host
// devices must reach), its usual update on every core, and the GPU solver's update kernel.
// Prints million node updates per second (median of several repetitions) and the bytes the update
// kernel moves per entry and step: without any cache reuse, and with every array element read once.
//
//   bench_gpu_update_rate [--reps N] [--seconds S] [--model block|plate|holes]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "BenchmarkModels.h"
#include "SolverRate.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"
#include "cudahost/HostRuntime.h"

namespace {

using bench::Median;
using bench::ProcessCpuSeconds;
using bench::Rates;
using bench::UpdateRate;

struct Options {
    int reps = 5;
    double seconds = 0.4;
    std::vector<std::string> models;
};

// Values of order one in the current and previous levels of set-free solvers: written straight
// into the fields (host) or copied to the device.
void Randomise(StdSingleSolver& solver, const std::function<void(int, int, const std::vector<uint8_t>&)>& put)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const uint64_t e = solver.GetSizes().entries, es = solver.GetSizes().elementSize;
    for (int c = 0; c < 3; ++c)
        for (int level : {0, 1}) {
            std::vector<uint8_t> bytes(e * es);
            for (uint64_t i = 0; i < e; ++i) {
                if (es == 8) {
                    const double v = value(random);
                    std::memcpy(bytes.data() + 8 * i, &v, 8);
                } else {
                    const float v = float(value(random));
                    std::memcpy(bytes.data() + 4 * i, &v, 4);
                }
            }
            put(c, level, bytes);
        }
}

template <typename T>
void PutDevice(GPUStdSingleSolver& solver, int c, int level, const std::vector<uint8_t>& bytes)
{
    const cudaDisplacements<T>& d = *solver.Displacements<T>();
    T* const arrays[3][2] = {{d.uPrev, d.uCur}, {d.vPrev, d.vCur}, {d.wPrev, d.wCur}};
    zdev::Memcpy(arrays[c][level], bytes.data(), bytes.size(), zdev::CopyKind::HostToDevice);
}

void Run(const std::string& name, std::unique_ptr<Model> (*make)(), const Options& o)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (bool dp : {true, false}) {
        auto cpuModel = make();
        CPUStdSingleSolver cpu(int32_t(cores), nullptr);
        cpu.InitAnalysis(cpuModel.get(), dp, 0);
        Randomise(cpu, [&](int c, int level, const std::vector<uint8_t>& bytes) {
            std::memcpy(cpu.Field(c, level ? CPUStdSingleSolver::Cur : CPUStdSingleSolver::Prev), bytes.data(),
                        bytes.size());
        });
        auto gpuModel = make();
        GPUStdSingleSolver gpu(1024, 1024, nullptr);
        gpu.SetFirstDevice(0);
        gpu.InitAnalysis(gpuModel.get(), dp, 0);
        Randomise(gpu, [&](int c, int level, const std::vector<uint8_t>& bytes) {
            if (dp)
                PutDevice<double>(gpu, c, level, bytes);
            else
                PutDevice<float>(gpu, c, level, bytes);
        });

        // The CPU reference on one thread: its share of a one-thread split is every entry.
        cpu.UseReferenceUpdate(true);
        const double nodes = double(cpu.GetSizes().calculated);
        std::vector<double> refRates, refCpuRates;
        using Clock = std::chrono::steady_clock;
        for (int r = 0; r < o.reps; ++r) {
            const double cpu0 = ProcessCpuSeconds();
            const auto t0 = Clock::now();
            int steps = 0;
            while (std::chrono::duration<double>(Clock::now() - t0).count() < o.seconds) {
                cpu.UpdateShare(0, 1);
                cpu.RotateLevels();
                ++steps;
            }
            refRates.push_back(nodes * steps / std::chrono::duration<double>(Clock::now() - t0).count() * 1e-6);
            refCpuRates.push_back(nodes * steps / (ProcessCpuSeconds() - cpu0) * 1e-6);
        }
        const Rates reference{Median(refRates), Median(refCpuRates)};
        cpu.UseReferenceUpdate(false);
        const Rates fast = UpdateRate(cpu, o.reps, o.seconds);
        const Rates device = UpdateRate(gpu, o.reps, o.seconds);

        const auto& z = gpu.GetSizes();
        const double es = double(z.elementSize);
        // Per entry: coordinates, 19 index-map lookups, 8 cells x 3 materials, 19 current positions
        // x 3 components, the previous level and the next level (written).
        const double readNoReuse = 6 + 19 * 4 + 24 * es + 57 * es + 3 * es;
        // Each element once: coordinates, the index map over the grid, 3 materials, 3 current, 3 previous.
        const double readOnce = 6 + 4.0 * double(z.gridPositions) / nodes + 9 * es;
        std::printf("%-6s %-6s %9.0f %9.1f %9.1f %9.1f %8.2f %8.2f %9.1f %9.1f %8.2f %8.0f %8.1f %7.0f\n", name.c_str(),
                    dp ? "double" : "float", nodes, reference.wall, fast.wall, device.wall,
                    device.wall / reference.wall, device.wall / fast.wall, reference.cpu, device.cpu,
                    device.cpu / reference.cpu, readNoReuse, readOnce, 3 * es);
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
    std::printf("default host device, %u hardware threads; median of %d repetitions of about %.1f s each\n",
                std::max(1u, std::thread::hardware_concurrency()), o.reps, o.seconds);
    std::printf("%-6s %-6s %9s %9s %9s %9s %8s %8s %9s %9s %8s %8s %8s %7s\n", "model", "type", "nodes", "cpu1 ref",
                "cpu fast", "gpu host", "gpu/ref", "gpu/fast", "ref", "gpu", "gpu/ref", "B rd max", "B rd once",
                "B wr");
    std::printf("%-6s %-6s %9s %9s %9s %9s %8s %8s %9s %9s %8s %8s %8s %7s\n", "", "", "", "Mn/s", "Mn/s", "Mn/s", "",
                "", "Mn/cpu-s", "Mn/cpu-s", "per cpu", "/entry", "/entry", "/entry");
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
