// Builds the cell grid, neighbourhood and translation of a solid 400 x 400 x 400 block and reports
// the time and the peak resident memory per grid position.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Grid/CellGrid.h"
#include "cuZEMRA3DSolver/Solver/Grid/Neighbourhood.h"
#include "cuZEMRA3DSolver/Solver/Grid/Translation.h"

namespace {

double PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

void GridBuild(benchmark::State& state)
{
    const int edge = int(state.range(0));
    const int type = int(state.range(1));
    const int margin = type == 2 ? 3 : 2;
    const int n = edge + 2 * margin;
    const double positions = double(n) * n * n;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> cubes(size_t(edge) * edge * edge * 7);
        uint8_t* p = cubes.data();
        for (int z = 0; z < edge; ++z)
            for (int y = 0; y < edge; ++y)
                for (int x = 0; x < edge; ++x, p += 7) {
                    const int16_t c[3] = {int16_t(x), int16_t(y), int16_t(z)};
                    std::memcpy(p, c, 6);
                    p[6] = 1;
                }
        const double before = PeakResidentBytes();
        state.ResumeTiming();

        CellGrid grid;
        grid.Build(n, n, n, margin, margin, margin, cubes.data(), cubes.size() / 7, nullptr, 25.0, nullptr, 0);
        // The solver releases the model's cube list once the grid holds it.
        std::vector<uint8_t>().swap(cubes);
        Neighbourhood nb;
        nb.Build(n, n, n, grid.Materials(), type);
        Translation tr;
        tr.Build(nb, nb.CalculatedCount(), nb.AllCount());

        state.PauseTiming();
        state.counters["calculated"] = double(nb.CalculatedCount());
        state.counters["entries"] = double(nb.AllCount());
        state.counters["peak_bytes_per_position"] = PeakResidentBytes() / positions;
        state.counters["peak_before_build_bytes_per_position"] = before / positions;
        state.counters["structure_bytes_per_position"] =
            (positions * (1 + 4) + 3.0 * double(nb.BitGridSize()) + 6.0 * double(nb.AllCount())) / positions;
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(GridBuild)->Args({400, 0})->Args({400, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
