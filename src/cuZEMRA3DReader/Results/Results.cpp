#include "cuZEMRA3DReader/Results/Results.h"

#include <atomic>
#include <limits>
#include <new>
#include <stdexcept>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

Results::Results(const std::string& resultsPath) : path(resultsPath) {}

Results::~Results() = default;

void Results::PrepareLookup(uint32_t rows, int minX, int maxX, int minY, int maxY, int minZ, int maxZ)
{
    offsetX = -minX;
    offsetY = -minY;
    offsetZ = -minZ;
    dx = maxX - minX + 1;
    dy = maxY - minY + 1;
    dz = maxZ - minZ + 1;
    const int64_t total = dx * dy * dz;
    useDense = total <= 16 * int64_t{rows} + (1 << 20);
    try {
        if (useDense)
            dense.assign(static_cast<std::size_t>(total), NoRow);
        else
            sparse.reserve(rows);
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
    } catch (const std::length_error&) {
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
    }
    lookupBuilt = true;
}

void Results::Place(int x, int y, int z, uint32_t row)
{
    const auto at = static_cast<uint64_t>((x + offsetX) + (y + offsetY) * dx + (z + offsetZ) * dx * dy);
    if (useDense) {
        dense[at] = row;
        return;
    }
    try {
        sparse[at] = row;  // a later row with the same cube wins
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
    }
}

Results::Found Results::FindRow(int x, int y, int z, uint32_t& row) const
{
    const int64_t gx = int64_t{x} + offsetX;
    const int64_t gy = int64_t{y} + offsetY;
    const int64_t gz = int64_t{z} + offsetZ;
    if (!lookupBuilt)
        return Found::NoData;
    if (gx < 0 || gx >= dx)
        return Found::XOutOfRange;
    if (gy < 0 || gy >= dy)
        return Found::YOutOfRange;
    if (gz < 0 || gz >= dz)
        return Found::ZOutOfRange;
    const auto at = static_cast<uint64_t>(gx + gy * dx + gz * dx * dy);
    if (useDense) {
        row = dense[at];
    } else {
        const auto it = sparse.find(at);
        row = it == sparse.end() ? NoRow : it->second;
    }
    return row == NoRow ? Found::NoData : Found::Row;
}

uint32_t Results::CheckedRow(unsigned column, unsigned row) const
{
    if (row >= RowCount())
        ZEMRA_THROW(ReaderMessages::InvalidRowNumber);
    if (column >= ValuesColCount())
        ZEMRA_THROW(ReaderMessages::InvalidColNumber);
    return row;
}

uint32_t Results::CheckedRow(unsigned column, int x, int y, int z) const
{
    if (column >= ValuesColCount())
        ZEMRA_THROW(ReaderMessages::InvalidColNumber);
    uint32_t row = NoRow;
    switch (FindRow(x, y, z, row)) {
    case Found::Row:
        return row;
    case Found::XOutOfRange:
        ZEMRA_THROW(ReaderMessages::XOutOfRange);
    case Found::YOutOfRange:
        ZEMRA_THROW(ReaderMessages::YOutOfRange);
    case Found::ZOutOfRange:
        ZEMRA_THROW(ReaderMessages::ZOutOfRange);
    case Found::NoData:
        break;
    }
    ZEMRA_THROW(ReaderMessages::NoDataFound);
}

bool Results::SafeRow(unsigned column, unsigned row) const
{
    return row < RowCount() && column < ValuesColCount();
}

bool Results::SafeRow(unsigned column, int x, int y, int z, uint32_t& row) const
{
    return column < ValuesColCount() && FindRow(x, y, z, row) == Found::Row;
}

double Results::ValueGet(unsigned column, int x, int y, int z)
{
    uint32_t row = NoRow;
    return FindRow(x, y, z, row) == Found::Row ? StoredValue(column, row) : std::numeric_limits<double>::quiet_NaN();
}

double Results::ExValueGet(unsigned column, int x, int y, int z)
{
    return StoredValue(column, CheckedRow(column, x, y, z));
}

double Results::ExValueGet(unsigned column, unsigned row)
{
    return StoredValue(column, CheckedRow(column, row));
}

double Results::SafeValueGet(unsigned column, int x, int y, int z, double fallback)
{
    uint32_t row = NoRow;
    return SafeRow(column, x, y, z, row) ? StoredValue(column, row) : fallback;
}

double Results::SafeValueGet(unsigned column, unsigned row, double fallback)
{
    return SafeRow(column, row) ? StoredValue(column, row) : fallback;
}

void Results::ReportProgress(float* progress, float percent)
{
    if (progress)
        std::atomic_ref<float>(*progress).store(percent, std::memory_order_relaxed);
}
