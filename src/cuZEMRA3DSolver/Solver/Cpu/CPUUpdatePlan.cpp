// The vector helpers are always inlined; their by-value vectors never cross a call. First, as
// the warning is placed in the formulas the plan's header brings in.
#if defined(__GNUC__)
#  pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "cuZEMRA3DSolver/Solver/Cpu/CPUUpdatePlan.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "basic_types/Compiler.h"
#if ZEMRA_VECTOR_EXTENSIONS
#  include "cuZEMRA3DSolver/Solver/Cpu/StdUpdateRun.h"
#endif

namespace {

struct Share {
    const int32_t* runStarts;
    const uint32_t* runRows;
    const int64_t* rowOffsets;
    size_t runCount;
    int64_t begin, end;
    const int32_t* indexMap;
    const uint16_t *xs, *ys, *zs;
    int32_t nx, ny;
};

// The unit-stride runs of one instruction set, out of line so that the benchmark finds their loop.
template <typename T>
using UnitRun = void (*)(const int32_t* base, int64_t count, int32_t x, int32_t y, int32_t z, const int32_t* indexMap,
                         int32_t nx, int32_t ny, T dt2, T dx2, const StdFields<T>& f);

// `Bytes`: the vector width of the mixed runs.
template <typename T, int Bytes, UnitRun<T> Unit>
ZDEV_INLINE void UpdateShare(const Share& s, T dt2, T dx2, const StdFields<T>& f)
{
    const int64_t sy = s.nx, sz = int64_t(s.nx) * int64_t(s.ny);
    size_t k = size_t(std::upper_bound(s.runStarts, s.runStarts + s.runCount, s.begin) - s.runStarts) - 1;
    for (; k < s.runCount && s.runStarts[k] < s.end; ++k) {
        const int64_t lo = std::max<int64_t>(s.runStarts[k], s.begin);
        const int64_t hi = std::min<int64_t>(s.runStarts[k + 1], s.end);
        const int32_t x = s.xs[lo], y = s.ys[lo], z = s.zs[lo];
        const int32_t* at = s.indexMap + (int64_t(x) + sy * y + sz * z);
        int32_t base[27];
        for (int c = -1; c <= 1; ++c)
            for (int b = -1; b <= 1; ++b)
                for (int a = -1; a <= 1; ++a)
                    base[StdRow(a, b, c)] = at[a + sy * b + sz * c];
#if ZEMRA_VECTOR_EXTENSIONS
        if (s.runRows[k] == CPUUpdatePlan::ReadRows)
            Unit(base, hi - lo, x, y, z, s.indexMap, s.nx, s.ny, dt2, dx2, f);
        else
            StdUpdateRun<T, Bytes, true>(base, hi - lo, x, y, z, s.indexMap, s.nx, s.ny, dt2, dx2, f, s.runRows[k],
                                         s.rowOffsets);
#else
        (void)Unit;
        for (int64_t j = 0; j < hi - lo; ++j)
            StdUpdateEntry<T>(base[StdRow(0, 0, 0)] + int32_t(j), x + int32_t(j), y, z, s.indexMap, s.nx, s.ny, dt2,
                              dx2, f);
#endif
    }
}

#if ZEMRA_VECTOR_EXTENSIONS
#  define ZEMRA_UNIT_RUN_BODY(bytes) StdUpdateRun<T, bytes, false>(base, count, x, y, z, indexMap, nx, ny, dt2, dx2, f)
#else
#  define ZEMRA_UNIT_RUN_BODY(bytes)                                                                                   \
    (void)base, (void)count, (void)x, (void)y, (void)z, (void)indexMap, (void)nx, (void)ny, (void)dt2, (void)dx2,      \
        (void)f
#endif

// One copy of the loop per instruction set; the widest the processor has is chosen at run time.
#if ZEMRA_ISA_DISPATCH
#  define ZEMRA_AVX512 "avx512f,avx512dq,avx512vl,avx512bw,avx2,bmi2,popcnt"
#  define ZEMRA_AVX2 "avx2,bmi2,popcnt"

template <typename T>
ZEMRA_TARGET(ZEMRA_AVX512)
ZEMRA_NOINLINE void UnitRunAvx512(const int32_t* base, int64_t count, int32_t x, int32_t y, int32_t z,
                                  const int32_t* indexMap, int32_t nx, int32_t ny, T dt2, T dx2, const StdFields<T>& f)
{
    ZEMRA_UNIT_RUN_BODY(64);
}

template <typename T>
ZEMRA_TARGET(ZEMRA_AVX512)
void UpdateAvx512(const Share& s, T dt2, T dx2, const StdFields<T>& f)
{
    // Mixed runs of eight lanes in float too: on the block with holes 16 float lanes measured about
    // a fifth slower (more pieces shorter than a vector left to the one-entry update, more lanes
    // computed twice by the overlapping last vector).
    UpdateShare<T, int(8 * sizeof(T)), UnitRunAvx512<T>>(s, dt2, dx2, f);
}

template <typename T>
ZEMRA_TARGET(ZEMRA_AVX2)
ZEMRA_NOINLINE void UnitRunAvx2(const int32_t* base, int64_t count, int32_t x, int32_t y, int32_t z,
                                const int32_t* indexMap, int32_t nx, int32_t ny, T dt2, T dx2, const StdFields<T>& f)
{
    ZEMRA_UNIT_RUN_BODY(32);
}

template <typename T>
ZEMRA_TARGET(ZEMRA_AVX2)
void UpdateAvx2(const Share& s, T dt2, T dx2, const StdFields<T>& f)
{
    UpdateShare<T, 32, UnitRunAvx2<T>>(s, dt2, dx2, f);
}
#endif

template <typename T>
ZEMRA_NOINLINE void UnitRunGeneric(const int32_t* base, int64_t count, int32_t x, int32_t y, int32_t z,
                                   const int32_t* indexMap, int32_t nx, int32_t ny, T dt2, T dx2, const StdFields<T>& f)
{
    ZEMRA_UNIT_RUN_BODY(16);
}

template <typename T>
void UpdateGeneric(const Share& s, T dt2, T dx2, const StdFields<T>& f)
{
    UpdateShare<T, 16, UnitRunGeneric<T>>(s, dt2, dx2, f);
}

enum class Isa { Avx512, Avx2, Generic };
constexpr int IsaCount = 3;
constexpr const char* IsaNames[IsaCount] = {"avx512", "avx2", "generic"};

bool Supported(Isa isa)
{
#if ZEMRA_ISA_DISPATCH
    ZEMRA_CPU_INIT();
    switch (isa) {
    case Isa::Avx512:
        return ZEMRA_CPU_SUPPORTS("avx512f") && ZEMRA_CPU_SUPPORTS("avx512dq") && ZEMRA_CPU_SUPPORTS("avx512vl")
               && ZEMRA_CPU_SUPPORTS("avx512bw") && ZEMRA_CPU_SUPPORTS("avx2") && ZEMRA_CPU_SUPPORTS("bmi2");
    case Isa::Avx2:
        return ZEMRA_CPU_SUPPORTS("avx2") && ZEMRA_CPU_SUPPORTS("bmi2");
    default:
        return true;
    }
#else
    return isa == Isa::Generic;
#endif
}

int Find(const char* name)
{
    for (int k = 0; name && k < IsaCount; ++k)
        if (std::strcmp(name, IsaNames[k]) == 0)
            return k;
    return -1;
}

Isa Widest()
{
    for (int k = 0; k < IsaCount; ++k)
        if (Supported(Isa(k)))
            return Isa(k);
    return Isa::Generic;
}

// Why the environment's path was refused; written once, before Current() is first returned.
std::string refusal;

// The widest path the processor has, unless the environment forces one. A path this build or
// processor cannot run is never taken in its place without saying so (`refusal`).
Isa Initial()
{
    const char* forced = std::getenv(CPUUpdatePlan::PathVariable);
    if (!forced || !*forced)
        return Widest();
    const int k = Find(forced);
    const std::string widest = IsaNames[int(Widest())];
    if (k < 0)
        refusal = std::string(CPUUpdatePlan::PathVariable) + "=" + forced
                  + " is not one of avx512, avx2, generic; the CPU update runs " + widest + ".\n";
    else if (!Supported(Isa(k)))
        refusal = std::string(CPUUpdatePlan::PathVariable) + "=" + forced
                  + ": this processor or build cannot run that path; the CPU update runs " + widest + ".\n";
    else
        return Isa(k);
    return Widest();
}

// Read once, at the first update; the benchmark switches it between measurements.
std::atomic<int>& Current()
{
    static std::atomic<int> isa{int(Initial())};
    return isa;
}

template <typename T>
void Dispatch(const Share& s, T dt2, T dx2, const StdFields<T>& f)
{
    switch (Isa(Current().load(std::memory_order_relaxed))) {
#if ZEMRA_ISA_DISPATCH
    case Isa::Avx512:
        UpdateAvx512<T>(s, dt2, dx2, f);
        break;
    case Isa::Avx2:
        UpdateAvx2<T>(s, dt2, dx2, f);
        break;
#endif
    default:
        UpdateGeneric<T>(s, dt2, dx2, f);
        break;
    }
}

}  // namespace

const char* CPUUpdatePlan::Target()
{
    return IsaNames[Current().load()];
}

std::string CPUUpdatePlan::PathWarning()
{
    Current();
    return refusal;
}

int CPUUpdatePlan::EntriesPerLoop(const char* path_, bool single)
{
    const int path = Find(path_);
#if ZEMRA_VECTOR_EXTENSIONS
    return int((path == 0 ? 64 : path == 1 ? 32 : 16) / (single ? sizeof(float) : sizeof(double)));
#else
    (void)path, (void)single;
    return 1;
#endif
}

const char* CPUUpdatePlan::PathName(int k)
{
    return k >= 0 && k < IsaCount ? IsaNames[k] : nullptr;
}

bool CPUUpdatePlan::Runs(const char* path)
{
    const int k = Find(path);
    return k >= 0 && Supported(Isa(k));
}

bool CPUUpdatePlan::UsePath(const char* path)
{
    if (!Runs(path))
        return false;
    Current().store(Find(path));
    return true;
}

void CPUUpdatePlan::Build(const int32_t* indexMap_, const uint16_t* xs_, const uint16_t* ys_, const uint16_t* zs_,
                          int64_t calculated, int32_t nx_, int32_t ny_, int32_t threads, int lanes)
{
    indexMap = indexMap_;
    xs = xs_;
    ys = ys_;
    zs = zs_;
    nx = nx_;
    ny = ny_;
    threads = std::max(threads, 1);
    lanes = std::max(lanes, 1);
    const int64_t sy = nx, sz = int64_t(nx) * int64_t(ny);
    int used[27];
    int usedCount = 0;
    for (int c = -1; c <= 1; ++c)
        for (int b = -1; b <= 1; ++b)
            for (int a = -1; a <= 1; ++a) {
                const int o = StdRow(a, b, c);
                rowOffsets[o] = a + sy * b + sz * c;
                if ((ReadRows >> o) & 1u)
                    used[usedCount++] = o;
            }
    auto consecutive = [&](int64_t i, int o) {
        const int32_t* at = indexMap + (int64_t(xs[i]) + sy * ys[i] + sz * zs[i]) + rowOffsets[o];
        return at[0] >= 0 && at[-1] >= 0 && at[0] == at[-1] + 1;
    };

    // Pieces: an entry starts a new one unless it is the next node along x (else the row ends,
    // `rowEnds`) and every row it reads continues from the previous node's.
    std::vector<int32_t> pieces;
    std::vector<uint8_t> rowEnds;
    for (int64_t i = 0; i < calculated; ++i) {
        const bool sameRow = i > 0 && xs[i] == xs[i - 1] + 1 && ys[i] == ys[i - 1] && zs[i] == zs[i - 1];
        bool continues = sameRow;
        for (int k = 0; k < usedCount && continues; ++k)
            continues = consecutive(i, used[k]);
        if (!continues) {
            pieces.push_back(int32_t(i));
            rowEnds.push_back(!sameRow);
        }
    }
    pieces.push_back(int32_t(calculated));
    rowEnds.push_back(1);

    // Long pieces become unit-stride runs. Short pieces next to each other along a row of nodes merge
    // into one mixed run, vectorised with the broken rows gathered through the index map.
    runStarts.clear();
    runRows.clear();
    const int64_t longPiece = 2 * int64_t(lanes);
    for (size_t p = 0; p + 1 < pieces.size();) {
        const int64_t length = pieces[p + 1] - pieces[p];
        runStarts.push_back(pieces[p]);
        if (length >= longPiece) {
            runRows.push_back(ReadRows);
            ++p;
            continue;
        }
        size_t q = p + 1;
        while (q + 1 < pieces.size() && !rowEnds[q] && pieces[q + 1] - pieces[q] < longPiece)
            ++q;
        uint32_t rows = ReadRows;
        for (int64_t i = pieces[p] + 1; i < pieces[q]; ++i)
            for (int k = 0; k < usedCount; ++k)
                if (!consecutive(i, used[k]))
                    rows &= ~(1u << used[k]);
        runRows.push_back(rows);
        p = q;
    }
    runStarts.push_back(int32_t(calculated));

    // Contiguous shares of about equal work, counted in vectors: a run of at least one vector takes
    // as many vectors as it needs (the last one overlaps), an entry on its own about half a vector
    // (measured: the one-entry update is 4 to 8 times slower per entry than a lane).
    // A gathered row costs about as much as a few vector operations: count a mixed run's vectors
    // half again.
    auto cost = [&](size_t k) {
        const int64_t count = runStarts[k + 1] - runStarts[k];
        if (count < lanes)
            return 0.5 * double(count);
        const double vectors = double((count + lanes - 1) / lanes);
        return runRows[k] == ReadRows ? vectors : 1.5 * vectors;
    };
    double total = 0;
    for (size_t k = 0; k + 1 < runStarts.size(); ++k)
        total += cost(k);
    threadBegin.assign(size_t(threads) + 1, calculated);
    threadBegin[0] = 0;
    int32_t t = 1;
    double done = 0;
    for (size_t k = 0; k + 1 < runStarts.size() && t < threads; ++k) {
        const int64_t count = runStarts[k + 1] - runStarts[k];
        const double c = cost(k);
        while (t < threads && done + c >= total * t / threads) {
            const double part = c > 0 ? (total * t / threads - done) / c : 0.0;
            threadBegin[size_t(t)] = runStarts[k] + std::clamp<int64_t>(int64_t(part * double(count) + 0.5), 0, count);
            ++t;
        }
        done += c;
    }
}

template <typename T>
void CPUUpdatePlan::Update(int32_t thread, T dt2, T dx2, const StdFields<T>& f) const
{
    if (thread < 0 || thread >= Threads())
        return;
    UpdateRange<T>(threadBegin[size_t(thread)], threadBegin[size_t(thread) + 1], dt2, dx2, f);
}

template <typename T>
void CPUUpdatePlan::UpdateRange(int64_t begin, int64_t end, T dt2, T dx2, const StdFields<T>& f) const
{
    const Share s = {
        runStarts.data(), runRows.data(), rowOffsets, runStarts.size() - 1, begin, end, indexMap, xs, ys, zs, nx, ny};
    if (s.begin < s.end)
        Dispatch<T>(s, dt2, dx2, f);
}

template void CPUUpdatePlan::Update<float>(int32_t, float, float, const StdFields<float>&) const;
template void CPUUpdatePlan::Update<double>(int32_t, double, double, const StdFields<double>&) const;
template void CPUUpdatePlan::UpdateRange<float>(int64_t, int64_t, float, float, const StdFields<float>&) const;
template void CPUUpdatePlan::UpdateRange<double>(int64_t, int64_t, double, double, const StdFields<double>&) const;
