/*
 * Flattens a piezo's interpolation points and sample tables into parallel arrays, so that applying
 * a sample needs only index arithmetic. Build numbers the tables in use, resolves each point to a
 * grid index and its slots to column numbers, then copies the samples in that same numbering.
 * Apply hands each point's part of the arrays to ExcitePiezoPoint. The arrays share the point
 * index k, so they must be filled together; before Build there are no points and Apply does
 * nothing.
 */
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoPointTables.h"

#include <algorithm>
#include <new>
#include <set>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Piezo.h"
#include "cuZEMRA3DReader/Model/Table.h"
#include "cuZEMRA3DSolver/Solver/Common/Invariant.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoInterpolation.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

template <typename T>
void PiezoPointTables<T>::Build(const Piezo& piezo, const PiezoInterpolation& interpolation, int32_t nx, int32_t ny,
                                int32_t nz, const int32_t offset[3])
{
    try {
        const auto normal = PiezoInterpolation::NormalOf(piezo.directionX, piezo.directionY);
        const size_t n = interpolation.Points().size();
        sampleCount = piezo.sampleCount;
        gridIndex.assign(n, -1);
        mode.assign(n, 0xFFFF);
        columns.assign(12 * n, -1);
        coefficients.assign(4 * n, T(0));

        // Table ids of all slots numbered in ascending order: the empty id 0 is -1, the tables 0, 1, ...
        std::set<uint16_t> ids;
        for (const auto& [key, point] : interpolation.Points())
            for (const auto& slot : point.slots)
                for (uint16_t id : slot)
                    ids.insert(id);
        std::vector<uint16_t> tableIds;
        for (uint16_t id : ids)
            if (id != 0)
                tableIds.push_back(id);
        auto column = [&](uint16_t id) {
            if (id == 0)
                return int32_t(-1);
            // Each id passed in was collected above, so the search always hits: with ids 4 and 9
            // in use, 4 becomes column 0 and 9 becomes column 1.
            return int32_t(std::lower_bound(tableIds.begin(), tableIds.end(), id) - tableIds.begin());
        };

        size_t k = 0;
        for (const auto& [key, point] : interpolation.Points()) {
            const auto cell = PiezoInterpolation::Cell(piezo.x, piezo.y, piezo.z, normal, point.x, point.y);
            // The sums and the index are 64-bit, so neither a large offset nor a grid of more than
            // 2^31 positions overflows. With nx = 10 and ny = 5, cell (2, 3, 1) gives 2 + 10 * (3
            // + 5 * 1) = 82.
            const int64_t gx = int64_t(cell[0]) + offset[0], gy = int64_t(cell[1]) + offset[1],
                          gz = int64_t(cell[2]) + offset[2];
            if (gx >= 0 && gy >= 0 && gz >= 0 && gx < nx && gy < ny && gz < nz)
                gridIndex[k] = gx + int64_t(nx) * (gy + int64_t(ny) * gz);
            mode[k] = point.mode;
            for (int s = 0; s < 4; ++s)
                for (int d = 0; d < 3; ++d)
                    columns[12 * k + 3 * size_t(s) + size_t(d)] = column(point.slots[s][d]);
            for (int c = 0; c < 4; ++c)
                coefficients[4 * k + size_t(c)] = T(point.c[c]);
            ++k;
        }

        samples.assign(tableIds.size() * sampleCount, T(0));
        for (size_t j = 0; j < tableIds.size(); ++j) {
            auto it = piezo.tables.find(tableIds[j]);
            // The reader rejects a piezo that names a table it does not define.
            ZEMRA_INVARIANT(it != piezo.tables.end() && it->second);
            const Table& table = *it->second;
            // A table shorter than sampleCount leaves zeros in the rest of its column, and a
            // longer one is cut.
            for (uint64_t c = 0; c < sampleCount && c < table.count; ++c)
                samples[j * sampleCount + c] = T(table.Get(c));
        }
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    }
}

template <typename T>
void PiezoPointTables<T>::Apply(T* const cur[3], const int32_t* indexMap, uint64_t sample, T amplitude,
                                bool absolute) const
{
    for (size_t k = 0; k < mode.size(); ++k)
        ExcitePiezoPoint<T>(cur, indexMap, gridIndex[k], mode[k], columns.data() + 12 * k, coefficients.data() + 4 * k,
                            samples.data(), sampleCount, sample, amplitude, absolute);
}

// The member definitions are visible only here, so other translation units can link just these two
// element types.
template class PiezoPointTables<float>;
template class PiezoPointTables<double>;
