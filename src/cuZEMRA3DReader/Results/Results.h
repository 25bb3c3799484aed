#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "cuZEMRA3DReader/Model/Bounds.h"
#include "cuZEMRA3DReader/ReaderExport.h"

// Values read from a sensor or dump result file: R rows of V doubles and, for dump files, R rows
// of I = 4 index columns (x, y, z, f). Rows of dump files can also be found by cube coordinate.
class READER_API Results {
public:
    explicit Results(const std::string& path);
    virtual ~Results();
    Results(const Results&) = delete;
    Results& operator=(const Results&) = delete;

    virtual bool ValuesDefined() = 0;
    virtual bool IndicesDefined() = 0;
    // No checks: the caller keeps within the row and column counts.
    virtual int IndexGet(unsigned column, unsigned row) = 0;
    // NaN where no row holds the cube.
    virtual double ValueGet(unsigned column, int x, int y, int z);
    virtual double ValueGet(unsigned column, unsigned row) = 0;
    // Checked: raise "Invalid row number provided.", "Invalid column number provided.", the
    // coordinate range errors or "No data found for specified cube."
    virtual double ExValueGet(unsigned column, int x, int y, int z);
    virtual double ExValueGet(unsigned column, unsigned row);
    // As the checked ones, returning `fallback` where those raise.
    virtual double SafeValueGet(unsigned column, int x, int y, int z, double fallback);
    virtual double SafeValueGet(unsigned column, unsigned row, double fallback);
    virtual unsigned RowCount() const = 0;
    virtual unsigned ValuesColCount() const = 0;
    virtual unsigned IndicesColCount() const = 0;

    const std::string& Path() const { return path; }
    // The box of the x, y, z columns, normalized (minima 0, offsets = -old minima).
    const Bounds& CubeBounds() const { return bounds; }

protected:
    static constexpr uint32_t NoRow = 0xFFFFFFFFu;

    enum class Found { Row, XOutOfRange, YOutOfRange, ZOutOfRange, NoData };

    // Builds the box and the cube-to-row lookup from the x, y, z index columns of every row.
    // `index(column, row)` gives an index value. Raises "Out of memory." (102).
    template <typename IndexOf>
    void BuildLookup(uint32_t rows, IndexOf index);
    // The value stored at (column, row); both are within the counts.
    virtual double StoredValue(unsigned column, uint32_t row) const = 0;
    // Stores the reading progress (percent) where the caller asked for it.
    static void ReportProgress(float* progress, float percent);

    std::string path;
    Bounds bounds;

private:
    // Where the row of cube (x, y, z) (file coordinates) is, if anywhere.
    Found FindRow(int x, int y, int z, uint32_t& row) const;
    // The row to read for the checked and safe accessors: the checks in their order, raising
    // the access errors (Checked...) or answering false (Safe...).
    uint32_t CheckedRow(unsigned column, unsigned row) const;
    uint32_t CheckedRow(unsigned column, int x, int y, int z) const;
    bool SafeRow(unsigned column, unsigned row) const;
    bool SafeRow(unsigned column, int x, int y, int z, uint32_t& row) const;
    void PrepareLookup(uint32_t rows, int minX, int maxX, int minY, int maxY, int minZ, int maxZ);
    void Place(int x, int y, int z, uint32_t row);

    bool lookupBuilt = false;
    // Kept in 32 bits: the 16-bit extents of the box wrap for spans above 32,767.
    int offsetX = 0, offsetY = 0, offsetZ = 0;
    int64_t dx = 0, dy = 0, dz = 0;
    // One entry a cube of the box while that stays proportionate to the rows; a sparse map for
    // boxes far larger than the data (a few scattered points), which a dense grid would not fit.
    std::vector<uint32_t> dense;
    std::unordered_map<uint64_t, uint32_t> sparse;
    bool useDense = true;
};

template <typename IndexOf>
void Results::BuildLookup(uint32_t rows, IndexOf index)
{
    int minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        const auto x = static_cast<int16_t>(index(0, r));
        const auto y = static_cast<int16_t>(index(1, r));
        const auto z = static_cast<int16_t>(index(2, r));
        bounds.Update(x, y, z);
        if (r == 0) {
            minX = maxX = x;
            minY = maxY = y;
            minZ = maxZ = z;
        } else {
            minX = std::min<int>(minX, x), maxX = std::max<int>(maxX, x);
            minY = std::min<int>(minY, y), maxY = std::max<int>(maxY, y);
            minZ = std::min<int>(minZ, z), maxZ = std::max<int>(maxZ, z);
        }
    }
    bounds.Normalize();
    PrepareLookup(rows, minX, maxX, minY, maxY, minZ, maxZ);
    for (uint32_t r = 0; r < rows; ++r)
        Place(static_cast<int16_t>(index(0, r)), static_cast<int16_t>(index(1, r)), static_cast<int16_t>(index(2, r)),
              r);
}
