#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoPointTables.h"
#include "cuZEMRA3DSolver/Solver/Scheme/AbsorbingLayer.h"
#include "cuZEMRA3DSolver/Solver/Scheme/StdLevels.h"

class CPUUpdatePlan;

// What the CPU solver does to its arrays, in one element type T: the host loops around the
// per-entry formulas. The solver owns the memory and the threads; this holds typed views of it.
template <typename T>
class CPUStdCore {
public:
    // Where the calculated entries sit: index map, coordinates, the first `calculated` entries.
    struct Geometry {
        const int32_t* indexMap;
        const uint16_t* xs;
        const uint16_t* ys;
        const uint16_t* zs;
        int64_t calculated;
        int32_t nx, ny;
    };

    // `displacements`: nine zeroed value arrays `valueArray` bytes apart; `materials`: rho, mu and
    // lambda likewise. dt2 and dx2 are squared in double, converted here.
    CPUStdCore(void* displacements, void* materials, uint64_t valueArray, const Geometry& geometry, double dt2,
               double dx2);

    StdFields<T> Fields() const { return levels.Fields(rho, mu, lambda); }
    // Entry by entry through the index map, entries i with i mod threads = thread.
    void UpdateReference(int32_t thread, int32_t threads) const;
    // One thread's share of the plan (vectorised runs).
    void Update(const CPUUpdatePlan& plan, int32_t thread) const;
    // The absorbing layer's entries (none: every update stays the standard one).
    void SetLayer(AbsorbingEntries<T> entries) { layer = std::move(entries); }
    const AbsorbingEntries<T>& Layer() const { return layer; }
    void Rotate() { levels.Rotate(); }
    void* Field(int component, int level) const { return levels.at[component][level]; }

    void ExcitePoint(int32_t entry, double value, const bool flags[3], const double factors[3], bool absolute);
    // Piezo tables in the model's piezo order.
    std::vector<PiezoPointTables<T>>& Piezos() { return piezos; }
    // Piezo `index` at its sample counter `sample` (nothing outside its table).
    void ApplyPiezo(size_t index, int64_t sample, double amplitude, bool absolute);

    // One record of four values for each of `count` sensor entries.
    void Sample(const int32_t* entries, size_t count, void* records) const;
    // Set records of twelve values (read) and six flagged values (write) per entry.
    void Gather(const int32_t* entries, uint32_t count, void* records) const;
    void Scatter(const int32_t* entries, uint32_t count, const void* records, const bool present[6]);

private:
    StdLevels<T> levels;
    T* rho;
    T* mu;
    T* lambda;
    Geometry geometry;
    T dt2, dx2;
    std::vector<PiezoPointTables<T>> piezos;
    AbsorbingEntries<T> layer;

    // The layer's correction of the entries in [begin, end), once their update is done.
    void Absorb(int64_t begin, int64_t end) const;
};
