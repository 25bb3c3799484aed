/*
 * Derives from the material array which nodes are updated and which must have an entry. Build
 * marks the cells, grows the calculated set from them as the type demands, then grows that set by
 * one position in every direction to get all entries. The order matters, because each grid is the
 * input of the next. The counts are taken last and stay valid only until a later Set.
 */
#include "cuZEMRA3DSolver/Solver/Grid/Neighbourhood.h"

#include <bit>
#include <cstring>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"

void Neighbourhood::Build(int32_t nx_, int32_t ny_, int32_t nz_, const uint8_t* materials, int32_t type)
{
    nx = nx_;
    ny = ny_;
    nz = nz_;
    // Each row starts on a byte boundary: nx = 10 gives 2 bytes, whose last six bits are unused.
    rowSize = (uint64_t(nx) + 7) / 8;
    layerSize = rowSize * uint64_t(ny);
    bitGridSize = layerSize * uint64_t(nz);
    for (auto& g : grids)
        g = AllocHostArray<uint8_t>(bitGridSize, 0);

    auto material = [&](int32_t x, int32_t y, int32_t z) {
        return materials[uint64_t(x) + uint64_t(nx) * (uint64_t(y) + uint64_t(ny) * uint64_t(z))];
    };
    for (int32_t z = 0; z <= nz - 2; ++z)
        for (int32_t y = 0; y <= ny - 2; ++y)
            for (int32_t x = 0; x <= nx - 2; ++x)
                if (material(x, y, z) != 0)
                    Set(Cells, x, y, z);

    uint8_t* calculated = grids[Calculated].get();
    uint8_t* all = grids[All].get();
    switch (type) {
    case 0:
        BuildCalculatedType0(materials);
        DilateInto(calculated, nx - 2, ny - 2, nz - 2, all);
        break;
    case 1:
    case 2:
        // The cells grid holds exactly the non-empty positions below n-1 on each axis.
        DilateInto(grids[Cells].get(), nx - 3, ny - 3, nz - 3, calculated);
        DilateInto(calculated, nx - 2, ny - 2, nz - 2, all);
        if (type == 2) {
            // Type 2 takes the first result as the calculated set and grows once more. Away from
            // the borders, a cell at x = 5 gives calculated nodes 3..7 and entries 2..8. `all`
            // needs no clearing, since the new result contains the old one.
            std::memcpy(calculated, all, bitGridSize);
            DilateInto(calculated, nx - 2, ny - 2, nz - 2, all);
        }
        break;
    default:
        break;
    }

    for (int k = 0; k < 3; ++k)
        counts[k] = Count(Kind(k));
}

// A node is calculated when at least one of the eight positions from (x, y, z) to (x+1, y+1, z+1)
// holds a material. The loops end at n-3, so the +1 reads reach n-2 at most.
void Neighbourhood::BuildCalculatedType0(const uint8_t* materials)
{
    const uint64_t sx = 1, sy = uint64_t(nx), sz = uint64_t(nx) * uint64_t(ny);
    for (int32_t z = 1; z <= nz - 3; ++z)
        for (int32_t y = 1; y <= ny - 3; ++y) {
            const uint8_t* m = materials + uint64_t(y) * sy + uint64_t(z) * sz;
            for (int32_t x = 1; x <= nx - 3; ++x) {
                const uint8_t* p = m + x;
                if (p[0] || p[sx] || p[sy] || p[sx + sy] || p[sz] || p[sx + sz] || p[sy + sz] || p[sx + sy + sz])
                    Set(Calculated, x, y, z);
            }
        }
}

void Neighbourhood::DilateInto(const uint8_t* src, int32_t hiX, int32_t hiY, int32_t hiZ, uint8_t* dst) const
{
    if (hiX < 1 || hiY < 1 || hiZ < 1)
        return;
    // Source bits with x in 1..hiX only.
    std::vector<uint8_t> rowMask(rowSize, 0);
    // For hiX = 5 the first byte becomes 0x7C: bits 1 to 5 set, position 0 masked out.
    for (int32_t x = 1; x <= hiX; ++x)
        rowMask[uint64_t(x >> 3)] |= uint8_t(0x80u >> (x & 7));

    // Per source layer: dilate its rows along x, then the layer along y, then OR it into z-1..z+1.
    std::vector<uint8_t> xDilated(layerSize), yDilated(layerSize);
    for (int32_t z = 1; z <= hiZ; ++z) {
        const uint8_t* layer = src + uint64_t(z) * layerSize;
        std::fill(xDilated.begin(), xDilated.end(), 0);
        bool any = false;
        for (int32_t y = 1; y <= hiY; ++y) {
            const uint8_t* row = layer + uint64_t(y) * rowSize;
            uint8_t* out = xDilated.data() + uint64_t(y) * rowSize;
            for (uint64_t b = 0; b < rowSize; ++b) {
                // Neighbour bytes are masked as well, so an excluded bit cannot spread across a
                // byte border. A source bit at x = 7 (0x01) sets x = 6 in its own byte and, seen
                // as `prev`, x = 8 in the next one.
                const unsigned cur = row[b] & rowMask[b];
                const unsigned prev = b > 0 ? (row[b - 1] & rowMask[b - 1]) : 0;
                const unsigned next = b + 1 < rowSize ? (row[b + 1] & rowMask[b + 1]) : 0;
                // Bit of x-1 moves to x (one place right), bit of x+1 to x (one place left).
                out[b] = uint8_t(cur | (cur >> 1) | ((prev & 1u) << 7) | (cur << 1) | (next >> 7));
                any = any || out[b] != 0;
            }
        }
        // An empty source layer adds nothing, so the costlier y and z steps are skipped.
        if (!any)
            continue;
        std::fill(yDilated.begin(), yDilated.end(), 0);
        // Rows 0 and hiY + 1 are no sources but do receive bits from their inner neighbours.
        for (int32_t y = 0; y <= hiY + 1 && y < ny; ++y) {
            uint8_t* out = yDilated.data() + uint64_t(y) * rowSize;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                const int32_t sy = y + dy;
                if (sy < 1 || sy > hiY)
                    continue;
                const uint8_t* in = xDilated.data() + uint64_t(sy) * rowSize;
                for (uint64_t b = 0; b < rowSize; ++b)
                    out[b] |= in[b];
            }
        }
        for (int32_t dz = -1; dz <= 1; ++dz) {
            // Stays inside the grid because the callers pass hiZ of at most nz - 2. OR keeps what
            // earlier source layers wrote here.
            uint8_t* out = dst + uint64_t(z + dz) * layerSize;
            for (uint64_t b = 0; b < layerSize; ++b)
                out[b] |= yDilated[b];
        }
    }
}

uint64_t Neighbourhood::Count(Kind kind) const
{
    const uint8_t* g = grids[kind].get();
    uint64_t n = 0;
    // Dilation reaches x = nx - 1 at most, so the unused bits at a row's end stay 0 and do not
    // distort the count.
    for (uint64_t b = 0; b < bitGridSize; ++b)
        n += uint64_t(std::popcount(unsigned(g[b])));
    return n;
}
