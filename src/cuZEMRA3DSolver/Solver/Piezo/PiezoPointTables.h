#pragma once
#include <cstdint>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"

class Piezo;
class PiezoInterpolation;

// One piezo turned into flat point tables in the element type, built once at load from its
// interpolation; a backend applies them as they are (host) or copies them to its device.
template <typename T>
class PiezoPointTables {
public:
    // Points in the interpolation's order; the cell of a point is the piezo's base plus its in-plane
    // coordinates plus the model offset, in a grid of nx * ny * nz positions. Code 12 when memory
    // runs out.
    void Build(const Piezo& piezo, const PiezoInterpolation& interpolation, int32_t nx, int32_t ny, int32_t nz,
               const int32_t offset[3]);

    // Adds (force) or stores (absolute) every point's value at `sample` into the current levels.
    void Apply(T* const cur[3], const int32_t* indexMap, uint64_t sample, T amplitude, bool absolute) const;

    size_t PointCount() const { return mode.size(); }
    uint64_t SampleCount() const { return sampleCount; }
    size_t TableCount() const { return sampleCount ? samples.size() / sampleCount : 0; }
    // Per point: whole-grid index (-1: outside the grid), mode, 12 columns (slot k, direction d at
    // 3k + d; -1 empty), 4 coefficients.
    const std::vector<int64_t>& GridIndex() const { return gridIndex; }
    const std::vector<uint16_t>& Modes() const { return mode; }
    const std::vector<int32_t>& Columns() const { return columns; }
    const std::vector<T>& Coefficients() const { return coefficients; }
    // Column j, sample c at j * SampleCount() + c; the tables in ascending id order.
    const std::vector<T>& Samples() const { return samples; }

private:
    uint64_t sampleCount = 0;
    std::vector<int64_t> gridIndex;
    std::vector<uint16_t> mode;
    std::vector<int32_t> columns;
    std::vector<T> coefficients;
    std::vector<T> samples;
};
