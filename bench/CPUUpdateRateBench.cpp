// Node-update rate of the CPU solver beside the processor's own limit, measured in the same run.
//
// The roof: independent vector multiplies and adds (twelve chains, one in each register) on every
// thread of the row, per second of processor time, for the register width of the path (512, 256 or
// 128 bits). The loop's cost: its vector multiplies, adds, subtractions and divisions per entry,
// counted in the compiled unit-stride loop of each path (objdump of this program). The roof in node
// updates is their ratio; each row prints its rate per processor-second beside it.
//
//   bench_cpu_update_rate [--reps N] [--seconds S] [--model block|plate|holes|cache]...
//                         [--path avx512|avx2|generic|all]... [--fast-only]
#if defined(__GNUC__)
#  pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <time.h>
#if defined(__linux__)
#  include <unistd.h>
#endif
#include <vector>

#include "BenchmarkModels.h"
#include "SolverRate.h"
#include "basic_types/Compiler.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUUpdatePlan.h"

namespace {

using bench::Median;
using bench::ProcessCpuSeconds;
using bench::Rates;
using bench::UpdateRate;

struct Options {
    int reps = 5;
    double seconds = 0.4;
    bool fastOnly = false;
    std::vector<std::string> models;
    std::vector<std::string> paths;
};

std::string LoadAverage()
{
    char text[128] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f))
            std::strcpy(text, "?");
        std::fclose(f);
    }
    std::string s = text;
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// ---- the roof: vector multiply and add throughput

#if ZEMRA_VECTOR_EXTENSIONS
// Twelve independent chains of a multiply then an add, 24 vector operations a round. The values
// stay near 1: no overflow, no subnormals.
#  define ZEMRA_SPIN_BODY(bytes)                                                                                       \
    typedef ZEMRA_VECTOR_TYPE(double, bytes) V;                                                                        \
    const V m = V{} + 0.999, c = V{} + 0.001;                                                                          \
    V a0 = V{} + 1.00, a1 = V{} + 1.01, a2 = V{} + 1.02, a3 = V{} + 1.03, a4 = V{} + 1.04, a5 = V{} + 1.05;            \
    V a6 = V{} + 1.06, a7 = V{} + 1.07, a8 = V{} + 1.08, a9 = V{} + 1.09, a10 = V{} + 1.10;                            \
    V a11 = V{} + 1.11;                                                                                                \
    for (int64_t r = 0; r < rounds; ++r) {                                                                             \
      a0 = a0 * m, a1 = a1 * m, a2 = a2 * m, a3 = a3 * m, a4 = a4 * m, a5 = a5 * m;                                    \
      a6 = a6 * m, a7 = a7 * m, a8 = a8 * m, a9 = a9 * m, a10 = a10 * m, a11 = a11 * m;                                \
      a0 = a0 + c, a1 = a1 + c, a2 = a2 + c, a3 = a3 + c, a4 = a4 + c, a5 = a5 + c;                                    \
      a6 = a6 + c, a7 = a7 + c, a8 = a8 + c, a9 = a9 + c, a10 = a10 + c, a11 = a11 + c;                                \
    }                                                                                                                  \
    const V s = a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11;                                           \
    return s[0]

#  if ZEMRA_ISA_DISPATCH
ZEMRA_TARGET("avx512f") ZEMRA_NOINLINE double Spin512(int64_t rounds)
{
    ZEMRA_SPIN_BODY(64);
}
ZEMRA_TARGET("avx2") ZEMRA_NOINLINE double Spin256(int64_t rounds)
{
    ZEMRA_SPIN_BODY(32);
}
#  endif
ZEMRA_NOINLINE double Spin128(int64_t rounds)
{
    ZEMRA_SPIN_BODY(16);
}
#endif

// The spin of the path's register width; nullptr without one.
double (*SpinOf(const std::string& path))(int64_t)
{
#if ZEMRA_VECTOR_EXTENSIONS
#  if ZEMRA_ISA_DISPATCH
    if (path == "avx512")
        return Spin512;
    if (path == "avx2")
        return Spin256;
#  endif
    if (path == "generic")
        return Spin128;
#endif
    (void)path;
    return nullptr;
}

int RegisterBits(const std::string& path)
{
    return path == "avx512" ? 512 : path == "avx2" ? 256 : 128;
}

// Vector operations per second of processor time with `threads` threads spinning at once.
double RoofOpsPerCpuSecond(const std::string& path, int threads, double seconds)
{
    double (*spin)(int64_t) = SpinOf(path);
    if (!spin)
        return 0;
    int64_t rounds = 1 << 16;
    volatile double sink = 0;
    for (;;) {
        const auto t0 = std::chrono::steady_clock::now();
        sink = sink + spin(rounds);
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > 0.02)
            break;
        rounds *= 2;
    }
    rounds = int64_t(double(rounds) * seconds / 0.02);
    std::vector<double> results(size_t(threads), 0.0);
    const double cpu0 = ProcessCpuSeconds();
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back([&, t] { results[size_t(t)] = spin(rounds); });
    results[0] = spin(rounds);
    for (auto& w : workers)
        w.join();
    const double cpu = ProcessCpuSeconds() - cpu0;
    for (double r : results)
        sink = sink + r;
    return 24.0 * double(rounds) * threads / cpu;
}

// ---- the loop as compiled

struct LoopCount {
    int vectorOps = 0;      // packed multiplies, adds, subtractions, divisions in one pass
    int stackAccesses = 0;  // vector register values spilled to or reloaded from the stack
    int entries = 0;        // entries one pass computes
    double PerEntry() const { return entries > 0 ? double(vectorOps) / entries : 0.0; }
};

// Key "avx512 double" and so on. Disassembles this program once and takes, in each unit-stride
// run function, the loop with the most vector arithmetic.
std::map<std::string, LoopCount> CountCompiledLoops()
{
    std::map<std::string, LoopCount> counts;
#if defined(__linux__)
    // /proc/self/exe would name objdump itself once it runs.
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return counts;
    const std::string command =
        "objdump -d --no-show-raw-insn -C '" + std::string(self, size_t(length)) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return counts;
    struct Instruction {
        uint64_t address;
        std::string mnemonic, operands;
    };
    const std::regex header(R"(^[0-9a-f]+ <(.*)>:$)");
    const std::regex line(R"(^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$)");
    const std::regex arithmetic(R"(^v?(add|sub|mul|div)p[sd]$)");
    const char* const names[3] = {"Avx512", "Avx2", "Generic"};
    std::string key;
    std::vector<Instruction> body;
    auto finish = [&] {
        if (key.empty())
            return;
        LoopCount best;
        int bestSpan = 0;
        for (const Instruction& jump : body) {
            if (jump.mnemonic.empty() || jump.mnemonic[0] != 'j')
                continue;
            const uint64_t target = std::strtoull(jump.operands.c_str(), nullptr, 16);
            if (target == 0 || target >= jump.address)
                continue;
            LoopCount c;
            int span = 0;
            for (const Instruction& i : body)
                if (i.address >= target && i.address <= jump.address) {
                    ++span;
                    if (std::regex_match(i.mnemonic, arithmetic))
                        ++c.vectorOps;
                    if (i.operands.find("(%rsp)") != std::string::npos && i.operands.find("mm") != std::string::npos)
                        ++c.stackAccesses;
                }
            if (c.vectorOps > best.vectorOps || (c.vectorOps == best.vectorOps && span < bestSpan)) {
                best = c;
                bestSpan = span;
            }
        }
        const std::string path = key.substr(0, key.find(' '));
        best.entries = CPUUpdatePlan::EntriesPerLoop(path.c_str(), key.find("float") != std::string::npos);
        if (best.vectorOps > 0)
            counts[key] = best;
        key.clear();
        body.clear();
    };
    char buffer[4096];
    std::smatch m;
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string text = buffer;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (std::regex_match(text, m, header)) {
            finish();
            const std::string name = m[1];
            for (int k = 0; k < 3; ++k)
                for (const char* type : {"double", "float"})
                    if (name.find(std::string("::UnitRun") + names[k] + "<" + type + ">(") != std::string::npos)
                        key = std::string(CPUUpdatePlan::PathName(k)) + " " + type;
        } else if (!key.empty() && std::regex_match(text, m, line)) {
            body.push_back({std::strtoull(m[1].str().c_str(), nullptr, 16), m[2], m[3]});
        }
    }
    finish();
    pclose(pipe);
#endif
    return counts;
}

// ---- the solver's rate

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

void Run(const std::string& name, std::unique_ptr<Model> (*make)(), const Options& o,
         const std::map<std::string, LoopCount>& loops)
{
    for (bool dp : {true, false}) {
        std::map<std::string, double> fastOne;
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
                reference = UpdateRate(solver, o.reps, o.seconds);
                solver.UseReferenceUpdate(false);
            }
            for (const std::string& path : o.paths) {
                CPUUpdatePlan::UsePath(path.c_str());
                const Rates rates = UpdateRate(solver, o.reps, o.seconds);
                const double fast = rates.wall;
                if (threads == 1)
                    fastOne[path] = fast;
                char ref[32] = "-", speedup[32] = "-", roof[32] = "-", fraction[32] = "-";
                if (!o.fastOnly) {
                    std::snprintf(ref, sizeof ref, "%.1f", reference.wall);
                    std::snprintf(speedup, sizeof speedup, "%.2f", fast / reference.wall);
                }
                const auto loop = loops.find(path + (dp ? " double" : " float"));
                const double roofOps = RoofOpsPerCpuSecond(path, threads, 0.1);
                if (loop != loops.end() && roofOps > 0) {
                    const double roofRate = roofOps / loop->second.PerEntry() * 1e-6;
                    std::snprintf(roof, sizeof roof, "%.1f", roofRate);
                    std::snprintf(fraction, sizeof fraction, "%.0f%%", 100.0 * rates.cpu / roofRate);
                }
                std::printf("%-6s %-6s %7d %-7s %8.0f %8s %9.1f %7s %6.2f %9.1f %9s %6s %10.1f %8.2f\n", name.c_str(),
                            dp ? "double" : "float", threads, path.c_str(), nodes, ref, fast, speedup,
                            threads == 2 && fastOne[path] > 0 ? fast / fastOne[path] : 1.0, rates.cpu, roof, fraction,
                            bytesPerNode, planBytes / nodes);
                std::fflush(stdout);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (bench::RateOption(argc, argv, a, o.reps, o.seconds, &o.models))
            continue;
        if (arg == "--path" && a + 1 < argc)
            o.paths.push_back(argv[++a]);
        else if (arg == "--fast-only")
            o.fastOnly = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--reps N] [--seconds S] [--model block|plate|holes|cache]...\n"
                         "          [--path avx512|avx2|generic|all]... [--fast-only]\n",
                         argv[0]);
            return 2;
        }
    }
    if (o.models.empty())
        o.models = {"block", "plate", "holes"};
    // The path the solver takes by default (ZEMRA_CPU_UPDATE or the widest), else those asked for.
    std::vector<std::string> paths;
    for (const std::string& p : o.paths) {
        if (p == "all") {
            for (int k = 0; CPUUpdatePlan::PathName(k); ++k)
                if (CPUUpdatePlan::Runs(CPUUpdatePlan::PathName(k)))
                    paths.push_back(CPUUpdatePlan::PathName(k));
        } else if (CPUUpdatePlan::Runs(p.c_str())) {
            paths.push_back(p);
        } else {
            std::printf("path %s: this processor or build cannot run it; skipped\n", p.c_str());
        }
    }
    if (o.paths.empty())
        paths.push_back(CPUUpdatePlan::Target());
    o.paths = paths;

    std::printf("load average at start: %s\n", LoadAverage().c_str());
    const auto loops = CountCompiledLoops();
    for (int k = 0; CPUUpdatePlan::PathName(k); ++k) {
        const std::string path = CPUUpdatePlan::PathName(k);
        if (std::find(o.paths.begin(), o.paths.end(), path) == o.paths.end())
            continue;
        const double one = RoofOpsPerCpuSecond(path, 1, 0.2);
        std::printf("%s: roof %.2f G %d-bit multiplies/adds per processor-second (1 thread)", path.c_str(), one * 1e-9,
                    RegisterBits(path));
        for (const char* type : {"double", "float"}) {
            const auto loop = loops.find(path + " " + type);
            if (loop == loops.end())
                std::printf("; %s loop not found (needs objdump and symbols)", type);
            else
                std::printf("; %s loop %d ops / %d entries = %.1f per entry, %d stack accesses", type,
                            loop->second.vectorOps, loop->second.entries, loop->second.PerEntry(),
                            loop->second.stackAccesses);
        }
        std::printf("\n");
    }
    std::printf("median of %d repetitions of about %.1f s each; roof and %%roof per processor-second\n", o.reps,
                o.seconds);
    std::printf("%-6s %-6s %7s %-7s %8s %8s %9s %7s %6s %9s %9s %6s %10s %8s\n", "model", "type", "threads", "path",
                "nodes", "ref Mn/s", "fast Mn/s", "speedup", "2T/1T", "Mn/cpu-s", "roof Mn/s", "%roof", "bytes/node",
                "plan B/n");
    for (const auto& m : o.models) {
        if (m == "block")
            Run(m, BenchmarkModels::SteelBlock, o, loops);
        else if (m == "plate")
            Run(m, BenchmarkModels::ThinPlate, o, loops);
        else if (m == "holes")
            Run(m, BenchmarkModels::BlockWithHoles, o, loops);
        else if (m == "cache")
            Run(m, BenchmarkModels::CacheBlock, o, loops);
        else {
            std::fprintf(stderr, "unknown model %s\n", m.c_str());
            return 2;
        }
    }
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}
