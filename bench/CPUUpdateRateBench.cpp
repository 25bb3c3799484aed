// Node-update rate of the CPU solver: a solid steel block of about one million calculated nodes,
// float and double, one and two threads. Reports million node updates per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/ReaderCore.h"
#include "cuZEMRA3DSolver/Solver/CPUStdSingleSolver.h"

namespace {

struct BlockModel : ReaderCore {
    static std::unique_ptr<Model> Make(int edge)
    {
        auto m = std::make_unique<Model>();
        m->cellSize = 1.0;
        m->timeStep = 5e-8;
        Material steel("steel");
        steel.SetFormat0(7.85e-6, 5.9e6, 3.2e6);
        m->materials.Add(steel, 1);
        AllocCubes(m->cubes, uint64_t(edge) * edge * edge, false);
        uint64_t i = 0;
        for (int z = 0; z < edge; ++z)
            for (int y = 0; y < edge; ++y)
                for (int x = 0; x < edge; ++x, ++i) {
                    Cube* c = m->cubes.GetCube(i);
                    c->x = int16_t(x);
                    c->y = int16_t(y);
                    c->z = int16_t(z);
                    c->material = 1;
                    m->bounds.Update(c->x, c->y, c->z);
                }
        return m;
    }
};

void NodeUpdates(benchmark::State& state)
{
    const bool doublePrecision = state.range(0) != 0;
    const int threads = int(state.range(1));
    // 99^3 cubes give 100^3 calculated nodes.
    auto model = BlockModel::Make(99);
    CPUStdSingleSolver solver(threads, nullptr);
    solver.InitAnalysis(model.get(), doublePrecision, 0);
    const double nodes = double(solver.GetSizes().calculated);
    for (auto _ : state)
        solver.IterateFields();
    state.counters["calculated_nodes"] = nodes;
    state.counters["Mnodes_per_s"] =
        benchmark::Counter(nodes * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(NodeUpdates)
    ->ArgNames({"double", "threads"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_MAIN();
