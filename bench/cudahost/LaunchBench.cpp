// An element-wise kernel on the default host device against the same loop written plainly with
// as many threads as the device's worker pool has. Compare the two items_per_second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

#include "basic_types/UsableCpus.h"
#include "AxpyKernel.h"

namespace {

constexpr unsigned elements = 100'000'000;

struct Arrays {
    float* x = nullptr;
    float* y = nullptr;
    Arrays()
    {
        zdev::Malloc(reinterpret_cast<void**>(&x), elements * sizeof(float));
        zdev::Malloc(reinterpret_cast<void**>(&y), elements * sizeof(float));
        // Touch every page before timing so both variants start from resident memory.
        std::fill(x, x + elements, 1.0f);
        std::fill(y, y + elements, 2.0f);
    }
};

Arrays& Shared()
{
    static Arrays arrays;
    return arrays;
}

void KernelOnHostDevice(benchmark::State& state)
{
    Arrays& a = Shared();
    if (a.x == nullptr || a.y == nullptr) {
        state.SkipWithError("device allocation failed");
        return;
    }
    for (auto _ : state) {
        if (LaunchAxpy(0.5f, a.x, a.y, elements) != zdev::Error::Success) {
            state.SkipWithError("launch failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * elements);
}

void PlainThreads(benchmark::State& state)
{
    Arrays& a = Shared();
    const unsigned threads = zemra::UsableCpus();
    for (auto _ : state) {
        std::vector<std::thread> workers;
        const unsigned per = (elements + threads - 1) / threads;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const unsigned end = std::min(elements, (t + 1) * per);
                float* y = a.y;
                const float* x = a.x;
                for (unsigned i = t * per; i < end; ++i)
                    y[i] = 0.5f * x[i] + y[i];
            });
        for (std::thread& w : workers)
            w.join();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * elements);
}

// The kernel's own loop nest written out by hand: blocks of 256, each element behind the bound
// check. Its distance to KernelOnHostDevice is the cost of the launch machinery; its distance to
// PlainThreads is what the compiler gains by vectorising a loop without the check.
void PlainThreadsGuarded(benchmark::State& state)
{
    Arrays& a = Shared();
    const unsigned threads = zemra::UsableCpus();
    const unsigned block = 256;
    const unsigned blocks = (elements + block - 1) / block;
    for (auto _ : state) {
        std::vector<std::thread> workers;
        const unsigned per = (blocks + threads - 1) / threads;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                float* y = a.y;
                const float* x = a.x;
                const unsigned end = std::min(blocks, (t + 1) * per);
                for (unsigned b = t * per; b < end; ++b)
                    for (unsigned k = 0; k < block; ++k) {
                        const std::size_t i = std::size_t(b) * block + k;
                        if (i < elements)
                            y[i] = 0.5f * x[i] + y[i];
                    }
            });
        for (std::thread& w : workers)
            w.join();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * elements);
}

}  // namespace

BENCHMARK(KernelOnHostDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainThreadsGuarded)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
