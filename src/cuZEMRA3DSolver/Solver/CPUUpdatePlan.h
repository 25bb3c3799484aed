#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cuZEMRA3DSolver/Solver/StdUpdate.h"

// How the CPU solver walks the calculated entries in one step: as runs of consecutive entries
// along x whose neighbour rows are consecutive entries too (unit-stride loads, several entries
// per instruction), and as one contiguous range of entries per thread. Every entry still gets
// exactly the arithmetic of StdUpdateEntry, so results do not depend on the plan.
class CPUUpdatePlan {
public:
    // `lanes` is the number of entries one vector holds in the element type (8 double, 16 float);
    // it only weighs the threads' shares.
    void Build(const int32_t* indexMap, const uint16_t* xs, const uint16_t* ys, const uint16_t* zs,
               int64_t calculated, int32_t nx, int32_t ny, int32_t threads, int lanes);

    // The whole share of one thread.
    template <typename T>
    void Update(int32_t thread, T dt2, T dx2, const StdFields<T>& f) const;
    // Bytes held beyond the solver's arrays.
    uint64_t Bytes() const { return runStarts.capacity() * 4 + threadBegin.capacity() * 8; }

    // First entry of each run, then the calculated count.
    const std::vector<int32_t>& RunStarts() const { return runStarts; }
    // Entries [ThreadBegin(t), ThreadBegin(t + 1)) belong to thread t.
    int64_t ThreadBegin(int32_t thread) const { return threadBegin[size_t(thread)]; }
    int32_t Threads() const { return int32_t(threadBegin.size()) - 1; }
    // Which instruction set the update runs with: "avx512", "avx2" or "generic".
    static const char* Target();

private:
    const int32_t* indexMap = nullptr;
    const uint16_t *xs = nullptr, *ys = nullptr, *zs = nullptr;
    int32_t nx = 0, ny = 0;
    std::vector<int32_t> runStarts;
    std::vector<int64_t> threadBegin;
};
