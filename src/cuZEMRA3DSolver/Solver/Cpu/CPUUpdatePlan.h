#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"

// How the CPU solver walks the calculated entries in one step: as runs of consecutive entries
// along x whose neighbour rows are consecutive entries too (unit-stride loads, several entries
// per instruction), as mixed runs where some rows are gathered through the index map, and as one
// contiguous range of entries per thread. Every entry still gets
// exactly the arithmetic of StdUpdateEntry, so results do not depend on the plan.
class CPUUpdatePlan {
public:
    // Rows the update reads, as bits StdRow(a, b, c).
    static constexpr uint32_t ReadRows = StdReadRows;

    // `lanes` is the number of entries one vector holds in the element type (8 double, 16 float);
    // it only weighs the threads' shares.
    void Build(const int32_t* indexMap, const uint16_t* xs, const uint16_t* ys, const uint16_t* zs, int64_t calculated,
               int32_t nx, int32_t ny, int32_t threads, int lanes);

    // The whole share of one thread.
    template <typename T>
    void Update(int32_t thread, T dt2, T dx2, const StdFields<T>& f) const;
    // The calculated entries [begin, end) only (a piece of a share).
    template <typename T>
    void UpdateRange(int64_t begin, int64_t end, T dt2, T dx2, const StdFields<T>& f) const;
    // Bytes held beyond the solver's arrays.
    uint64_t Bytes() const { return runStarts.capacity() * 4 + runRows.capacity() * 4 + threadBegin.capacity() * 8; }

    // First entry of each run, then the calculated count.
    const std::vector<int32_t>& RunStarts() const { return runStarts; }
    // Per run the rows whose entries are consecutive over the run: ReadRows for a unit-stride run,
    // fewer for a mixed run whose other rows are gathered.
    const std::vector<uint32_t>& RunRows() const { return runRows; }
    // Entries [ThreadBegin(t), ThreadBegin(t + 1)) belong to thread t.
    int64_t ThreadBegin(int32_t thread) const { return threadBegin[size_t(thread)]; }
    int32_t Threads() const { return int32_t(threadBegin.size()) - 1; }
    // Which instruction set the update runs with: "avx512", "avx2" or "generic" (plain x86-64 or
    // any other processor). The widest the processor has, unless the environment variable
    // PathVariable names one (read at the first update or PathWarning; a path that cannot run
    // here is refused, PathWarning says so, and the widest runs).
    static constexpr const char* PathVariable = "ZEMRA_CPU_UPDATE";
    static const char* Target();
    // Why PathVariable was refused, as one line ending in '\n'; empty when it was not.
    static std::string PathWarning();
    // The names of the paths, widest first, for k = 0, 1, 2; nullptr beyond.
    static const char* PathName(int k);
    // Whether this build on this processor can run the named path.
    static bool Runs(const char* path);
    // Entries one pass of the unit-stride loop of a path computes (its vector lanes). Its compiled form is the function
    // `(anonymous namespace)::UnitRun<Path><T>` of CPUUpdatePlan.cpp (Path Avx512, Avx2 or Generic,
    // T double or float); bench_cpu_update_rate counts its vector operations.
    static int EntriesPerLoop(const char* path, bool single);
    // Switches every plan of the process to the named path between steps; false (nothing changes)
    // when it cannot run here.
    static bool UsePath(const char* path);

private:
    const int32_t* indexMap = nullptr;
    const uint16_t *xs = nullptr, *ys = nullptr, *zs = nullptr;
    int32_t nx = 0, ny = 0;
    std::vector<int32_t> runStarts;
    std::vector<uint32_t> runRows;
    int64_t rowOffsets[27] = {};
    std::vector<int64_t> threadBegin;
};
