#pragma once
#include <cstdint>
#include <memory>

// Three bit-grids over the cell grid: positions holding a cube, nodes updated every step, and every
// node with an entry (the calculated ones and the halo they read). One bit per position, rows of
// ceil(nx / 8) bytes, most significant bit first.
class Neighbourhood {
public:
    enum Kind { Cells = 0, Calculated = 1, All = 2 };

    void Build(int32_t nx, int32_t ny, int32_t nz, const uint8_t* materials, int32_t type);

    int32_t Nx() const { return nx; }
    int32_t Ny() const { return ny; }
    int32_t Nz() const { return nz; }
    uint64_t RowSize() const { return rowSize; }
    uint64_t LayerSize() const { return layerSize; }
    uint64_t BitGridSize() const { return bitGridSize; }

    uint64_t CellCount() const { return counts[Cells]; }
    uint64_t CalculatedCount() const { return counts[Calculated]; }
    uint64_t AllCount() const { return counts[All]; }

    const uint8_t* Bits(Kind kind) const { return grids[kind].get(); }

    bool Test(Kind kind, int32_t x, int32_t y, int32_t z) const
    {
        return (grids[kind][ByteOf(x, y, z)] & (0x80u >> (x & 7))) != 0;
    }
    void Set(Kind kind, int32_t x, int32_t y, int32_t z) { grids[kind][ByteOf(x, y, z)] |= uint8_t(0x80u >> (x & 7)); }

private:
    uint64_t ByteOf(int32_t x, int32_t y, int32_t z) const
    {
        return uint64_t(z) * layerSize + uint64_t(y) * rowSize + uint64_t(x >> 3);
    }
    // Sets in `dst` the 27 positions around every bit of `src` within 1..hi on each axis.
    void DilateInto(const uint8_t* src, int32_t hiX, int32_t hiY, int32_t hiZ, uint8_t* dst) const;
    void BuildCalculatedType0(const uint8_t* materials);
    uint64_t Count(Kind kind) const;

    int32_t nx = 0, ny = 0, nz = 0;
    uint64_t rowSize = 0, layerSize = 0, bitGridSize = 0;
    std::unique_ptr<uint8_t[]> grids[3];
    uint64_t counts[3] = {0, 0, 0};
};
