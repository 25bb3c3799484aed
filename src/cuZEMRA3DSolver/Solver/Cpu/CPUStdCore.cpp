/*
 * Runs the per-entry formulas of the scheme over typed views of memory that the solver owns.
 * Excitations and piezos write the current displacement level, an update computes the next level,
 * and the absorbing layer then corrects those new values using the previous level. Sampling reads
 * the current level, while set transfers also reach the material arrays. Threads work on disjoint
 * entries, and the correction of an entry runs on the thread that updated it.
 */
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdCore.h"

#include <algorithm>

#include "basic_types/Compiler.h"

#include "cuZEMRA3DSolver/Solver/Cpu/CPUUpdatePlan.h"

// The offsets are in bytes, so they are added to a byte pointer before the cast to T: mu starts at
// valueArray and lambda at twice that.
template <typename T>
CPUStdCore<T>::CPUStdCore(void* displacements, void* materials, uint64_t valueArray, const Geometry& geometry_,
                          double dt2_, double dx2_)
    : rho(static_cast<T*>(materials)), mu(reinterpret_cast<T*>(static_cast<uint8_t*>(materials) + valueArray)),
      lambda(reinterpret_cast<T*>(static_cast<uint8_t*>(materials) + 2 * valueArray)), geometry(geometry_),
      dt2(T(dt2_)), dx2(T(dx2_))
{
    levels.Carve(displacements, valueArray);
}

template <typename T>
void CPUStdCore<T>::UpdateReference(int32_t thread, int32_t threads) const
{
    const StdFields<T> f = Fields();
    const Geometry& g = geometry;
    // Entries are dealt out in turn: with 4 threads, thread 1 takes 1, 5, 9 and so on.
    for (int64_t i = thread; i < g.calculated; i += threads)
        StdUpdateEntry<T>(int32_t(i), g.xs[i], g.ys[i], g.zs[i], g.indexMap, g.nx, g.ny, dt2, dx2, f);
    // The correction rewrites the new value, so it has to follow the update. The modulo test
    // selects exactly the entries this thread updated above, so it need not wait for the others.
    for (size_t k = 0; k < layer.entries.size(); ++k)
        if (layer.entries[k] % threads == thread)
            AbsorbEntry<T>(f, layer.entries[k], layer.a[k], layer.r[k]);
}

template <typename T>
void CPUStdCore<T>::Update(const CPUUpdatePlan& plan, int32_t thread) const
{
    if (layer.entries.empty()) {
        plan.Update<T>(thread, dt2, dx2, Fields());
        return;
    }
    // A thread number outside the plan has no share and does nothing.
    if (thread < 0 || thread >= plan.Threads())
        return;
    // Piece by piece, so that the layer's correction finds the new values still in the cache.
    constexpr int64_t Piece = 2048;
    // The share is half open. One from 0 to 5000 is handled as 0 to 2048, 2048 to 4096 and 4096 to
    // 5000.
    const int64_t end = plan.ThreadBegin(thread + 1);
    for (int64_t at = plan.ThreadBegin(thread); at < end; at += Piece) {
        const int64_t to = std::min(at + Piece, end);
        plan.UpdateRange<T>(at, to, dt2, dx2, Fields());
        Absorb(at, to);
    }
}

namespace {

// One run of consecutive layer entries: unit-stride arrays the compiler vectorises.
template <typename T>
void AbsorbRun(T* ZEMRA_RESTRICT next, const T* ZEMRA_RESTRICT prev, const T* ZEMRA_RESTRICT a,
               const T* ZEMRA_RESTRICT r, int64_t count)
{
    for (int64_t j = 0; j < count; ++j)
        next[j] = AbsorbValue(next[j], prev[j], a[j], r[j]);
}

}  // namespace

template <typename T>
void CPUStdCore<T>::Absorb(int64_t begin, int64_t end) const
{
    const StdFields<T> f = Fields();
    const int32_t* entries = layer.entries.data();
    const size_t n = layer.entries.size();
    // The binary search needs the layer's entries in ascending order. With entries 10, 11, 12, 40
    // and the range [11, 40), first is 1 and last is 3.
    const size_t first = size_t(std::lower_bound(entries, entries + n, begin) - entries);
    const size_t last = size_t(std::lower_bound(entries, entries + n, end) - entries);
    const std::vector<uint32_t>& runs = layer.runStarts;
    // Finds the run containing `first`. The run starts must begin with 0, or the subtraction would
    // wrap, and end with the entry count, which closes the last run. For starts 0, 3, 4 and first
    // 1 this gives run 0.
    size_t run = size_t(std::upper_bound(runs.begin(), runs.end(), uint32_t(first)) - runs.begin()) - 1;
    for (; run + 1 < runs.size() && runs[run] < last; ++run) {
        // Clips the run to the range, since a piece may begin or end inside one. In the example
        // positions 1 to 3 remain, which are entries 11 and 12.
        const size_t k0 = std::max<size_t>(runs[run], first), k1 = std::min<size_t>(runs[run + 1], last);
        if (k0 >= k1)
            continue;
        // Entries within a run are consecutive, so one offset serves the field arrays, while the
        // coefficients are indexed by position in the layer.
        const int64_t e = entries[k0], count = int64_t(k1 - k0);
        const T *a = layer.a.data() + k0, *r = layer.r.data() + k0;
        AbsorbRun<T>(f.uNext + e, f.uPrev + e, a, r, count);
        AbsorbRun<T>(f.vNext + e, f.vPrev + e, a, r, count);
        AbsorbRun<T>(f.wNext + e, f.wPrev + e, a, r, count);
    }
}

template <typename T>
void CPUStdCore<T>::ExcitePoint(int32_t entry, double value, const bool flags[3], const double factors[3],
                                bool absolute)
{
    T* const cur[3] = {levels.at[0][StdLevels<T>::Cur], levels.at[1][StdLevels<T>::Cur],
                       levels.at[2][StdLevels<T>::Cur]};
    // The factors are converted to T here; the call below needs the leading :: because this member
    // hides the free function of the same name.
    const T f[3] = {T(factors[0]), T(factors[1]), T(factors[2])};
    ::ExcitePoint<T>(cur, entry, T(value), flags, f, absolute);
}

template <typename T>
void CPUStdCore<T>::ApplyPiezo(size_t index, int64_t sample, double amplitude, bool absolute)
{
    const PiezoPointTables<T>& tables = piezos[index];
    // A table of 100 samples accepts 0 to 99; any other sample leaves the field unchanged. The
    // piezo index itself is not checked.
    if (sample < 0 || uint64_t(sample) >= tables.SampleCount())
        return;
    T* const cur[3] = {levels.at[0][StdLevels<T>::Cur], levels.at[1][StdLevels<T>::Cur],
                       levels.at[2][StdLevels<T>::Cur]};
    tables.Apply(cur, geometry.indexMap, uint64_t(sample), T(amplitude), absolute);
}

template <typename T>
void CPUStdCore<T>::Sample(const int32_t* entries, size_t count, void* records) const
{
    T* out = static_cast<T*>(records);
    const int cur = StdLevels<T>::Cur;
    for (size_t s = 0; s < count; ++s)
        SensorRecord<T>(levels.at[0][cur], levels.at[1][cur], levels.at[2][cur], entries[s], out + 4 * s);
}

template <typename T>
void CPUStdCore<T>::Gather(const int32_t* entries, uint32_t count, void* records) const
{
    typedef StdLevels<T> L;
    // The order fixes which array GatherSetRecord finds at each index: materials first, then the
    // current, previous and next levels.
    const T* const arrays[12] = {
        rho,
        mu,
        lambda,
        levels.at[0][L::Cur],
        levels.at[1][L::Cur],
        levels.at[2][L::Cur],
        levels.at[0][L::Prev],
        levels.at[1][L::Prev],
        levels.at[2][L::Prev],
        levels.at[0][L::Next],
        levels.at[1][L::Next],
        levels.at[2][L::Next],
    };
    T* out = static_cast<T*>(records);
    // The offset is computed in 64 bits because 12 * i would overflow 32 bits from i = 357913942.
    for (uint32_t i = 0; i < count; ++i)
        GatherSetRecord<T>(arrays, entries[i], out + 12 * uint64_t(i));
}

template <typename T>
void CPUStdCore<T>::Scatter(const int32_t* entries, uint32_t count, const void* records, const bool present[6])
{
    typedef StdLevels<T> L;
    // Only materials and the current level can be written. Records here are six values apart, so
    // the twelve-value records of Gather cannot be passed back as they are.
    T* const arrays[6] = {rho, mu, lambda, levels.at[0][L::Cur], levels.at[1][L::Cur], levels.at[2][L::Cur]};
    const T* in = static_cast<const T*>(records);
    for (uint32_t i = 0; i < count; ++i)
        ScatterSetRecord<T>(arrays, entries[i], in + 6 * uint64_t(i), present);
}

// The member definitions live in this source file, so these instantiations supply the code for
// other files; a further element type needs its own line here.
template class CPUStdCore<float>;
template class CPUStdCore<double>;
