#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdCore.h"

#include "cuZEMRA3DSolver/Solver/Cpu/CPUUpdatePlan.h"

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
    for (int64_t i = thread; i < g.calculated; i += threads)
        StdUpdateEntry<T>(int32_t(i), g.xs[i], g.ys[i], g.zs[i], g.indexMap, g.nx, g.ny, dt2, dx2, f);
}

template <typename T>
void CPUStdCore<T>::Update(const CPUUpdatePlan& plan, int32_t thread) const
{
    plan.Update<T>(thread, dt2, dx2, Fields());
}

template <typename T>
void CPUStdCore<T>::ExcitePoint(int32_t entry, double value, const bool flags[3], const double factors[3],
                                bool absolute)
{
    T* const cur[3] = {levels.at[0][StdLevels<T>::Cur], levels.at[1][StdLevels<T>::Cur],
                       levels.at[2][StdLevels<T>::Cur]};
    const T f[3] = {T(factors[0]), T(factors[1]), T(factors[2])};
    ::ExcitePoint<T>(cur, entry, T(value), flags, f, absolute);
}

template <typename T>
void CPUStdCore<T>::ApplyPiezo(size_t index, int64_t sample, double amplitude, bool absolute)
{
    const PiezoPointTables<T>& tables = piezos[index];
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
    for (uint32_t i = 0; i < count; ++i)
        GatherSetRecord<T>(arrays, entries[i], out + 12 * uint64_t(i));
}

template <typename T>
void CPUStdCore<T>::Scatter(const int32_t* entries, uint32_t count, const void* records, const bool present[6])
{
    typedef StdLevels<T> L;
    T* const arrays[6] = {rho, mu, lambda, levels.at[0][L::Cur], levels.at[1][L::Cur], levels.at[2][L::Cur]};
    const T* in = static_cast<const T*>(records);
    for (uint32_t i = 0; i < count; ++i)
        ScatterSetRecord<T>(arrays, entries[i], in + 6 * uint64_t(i), present);
}

template class CPUStdCore<float>;
template class CPUStdCore<double>;
