#pragma once
#include <cstdint>
#include <memory>

class Neighbourhood;

// Grid position <-> entry of the field arrays. Calculated entries come first (0..D-1), then the
// halo entries (D..E-1), each group in scan order (x fastest).
class Translation {
public:
    // Whole model: entries from the neighbourhood's calculated and all bit-grids.
    void Build(const Neighbourhood& neighbourhood, uint64_t calculatedCount, uint64_t allCount);
    // Model part: one flag byte per position (0 none, bit 0 calculated, other non-zero halo).
    void BuildFromFlags(const uint8_t* flags, int32_t nx, int32_t ny, int32_t nz, uint64_t calculatedCount,
                        uint64_t allCount);

    // Entry at a grid position, or -1 where it has none or lies outside the grid.
    int32_t Entry(int64_t x, int64_t y, int64_t z) const;
    // The same for a model position and the model offset.
    int32_t EntryOfModelPosition(int32_t x, int32_t y, int32_t z, int32_t ox, int32_t oy, int32_t oz) const
    {
        return Entry(int64_t(x) + ox, int64_t(y) + oy, int64_t(z) + oz);
    }

    int32_t Nx() const { return nx; }
    int32_t Ny() const { return ny; }
    int32_t Nz() const { return nz; }
    uint64_t CalculatedCount() const { return calculated; }
    uint64_t EntryCount() const { return entries; }
    const int32_t* IndexMap() const { return indexMap.get(); }
    const uint16_t* X() const { return xs; }
    const uint16_t* Y() const { return ys; }
    const uint16_t* Z() const { return zs; }

private:
    void Allocate(int32_t nx, int32_t ny, int32_t nz, uint64_t allCount);
    void Assign(uint64_t gridIndex, uint64_t entry, int32_t x, int32_t y, int32_t z);

    int32_t nx = 0, ny = 0, nz = 0;
    uint64_t calculated = 0, entries = 0;
    std::unique_ptr<int32_t[]> indexMap;
    // The three coordinate arrays are carved from one block.
    std::unique_ptr<uint16_t[]> coordinates;
    uint16_t* xs = nullptr;
    uint16_t* ys = nullptr;
    uint16_t* zs = nullptr;
};
