/*
 * Numbers the grid points that have an entry and keeps the mapping in both directions: grid index
 * to entry, and entry to coordinates. Both builders allocate first and then hand out consecutive
 * numbers through Assign, calculated points before halo points. The caller supplies the expected
 * counts, and a mismatch with the points found throws. Entry then serves the lookups.
 */
#include "cuZEMRA3DSolver/Solver/Grid/Translation.h"

#include <vector>

#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Grid/Neighbourhood.h"

// A size of 65536 is still accepted, since its largest coordinate, 65535, fits in uint16.
void Translation::Allocate(int32_t nx_, int32_t ny_, int32_t nz_, uint64_t allCount)
{
    // Entries are int32 in the index map and the grid coordinates uint16.
    if (allCount > uint64_t(INT32_MAX) || nx_ > 65536 || ny_ > 65536 || nz_ > 65536)
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    nx = nx_;
    ny = ny_;
    nz = nz_;
    const uint64_t n = uint64_t(nx) * uint64_t(ny) * uint64_t(nz);
    // Filling each byte with 0xFF makes every int32 -1, the value Entry returns for a position
    // without an entry.
    indexMap = AllocHostArray<int32_t>(n, 0xFF);
    // The stride counts elements, not bytes: 5 entries take 10 bytes, rounded up to 16, hence 8
    // elements per array.
    const uint64_t stride = RoundUp16(allCount * 2) / 2;
    coordinates = AllocHostArray<uint16_t>(3 * stride, 0);
    xs = coordinates.get();
    ys = xs + stride;
    zs = ys + stride;
}

void Translation::Assign(uint64_t gridIndex, uint64_t entry, int32_t x, int32_t y, int32_t z)
{
    indexMap[gridIndex] = int32_t(entry);
    xs[entry] = uint16_t(x);
    ys[entry] = uint16_t(y);
    zs[entry] = uint16_t(z);
}

void Translation::Build(const Neighbourhood& nb, uint64_t calculatedCount, uint64_t allCount)
{
    Allocate(nb.Nx(), nb.Ny(), nb.Nz(), allCount);
    calculated = calculatedCount;
    entries = allCount;

    uint64_t next = 0;
    // The first pass numbers the calculated points, the second the rest of the All grid,
    // continuing with the same counter.
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t g = 0;
        for (int32_t z = 0; z < nz; ++z)
            for (int32_t y = 0; y < ny; ++y)
                for (int32_t x = 0; x < nx; ++x, ++g) {
                    const bool isCalculated = nb.Test(Neighbourhood::Calculated, x, y, z);
                    const bool take =
                        pass == 0 ? isCalculated : (!isCalculated && nb.Test(Neighbourhood::All, x, y, z));
                    if (!take)
                        continue;
                    // Must precede Assign, which would otherwise write past the coordinate arrays.
                    if (next >= allCount)
                        ZEMRA_THROW(SolverMessages::TranslateStructures);
                    Assign(g, next++, x, y, z);
                }
        // Checked after each pass, so a wrong split between the groups is caught even if the total
        // fits.
        if (next != (pass == 0 ? calculatedCount : allCount))
            ZEMRA_THROW(SolverMessages::TranslateStructures);
    }
}

void Translation::BuildFromFlags(const uint8_t* flags, int32_t nx_, int32_t ny_, int32_t nz_, uint64_t calculatedCount,
                                 uint64_t allCount)
{
    Allocate(nx_, ny_, nz_, allCount);
    calculated = calculatedCount;
    entries = allCount;

    // Halo positions wait here, because their numbers start only after the last calculated entry.
    std::vector<uint64_t> halo;
    uint64_t next = 0, g = 0;
    for (int32_t z = 0; z < nz; ++z)
        for (int32_t y = 0; y < ny; ++y)
            for (int32_t x = 0; x < nx; ++x, ++g) {
                if (flags[g] == 0)
                    continue;
                // Flags 1 and 3 mean calculated, flag 2 halo.
                if ((flags[g] & 1) == 0) {
                    halo.push_back(g);
                    continue;
                }
                if (next >= allCount)
                    ZEMRA_THROW(SolverMessages::TranslateStructures);
                Assign(g, next++, x, y, z);
            }
    // Checking the total here also bounds the unchecked Assign calls below.
    if (next != calculatedCount || next + halo.size() != allCount)
        ZEMRA_THROW(SolverMessages::TranslateStructures);
    const uint64_t layer = uint64_t(nx) * uint64_t(ny);
    // Recovers the coordinates from the index: with nx = 4 and ny = 3, h = 17 gives x = 1, y = 5 /
    // 4 = 1 and z = 1.
    for (uint64_t h : halo)
        Assign(h, next++, int32_t(h % uint64_t(nx)), int32_t((h % layer) / uint64_t(nx)), int32_t(h / layer));
}

int32_t Translation::Entry(int64_t x, int64_t y, int64_t z) const
{
    // Each axis is checked on its own: a position past the end of a row must not wrap into the next.
    if (x < 0 || y < 0 || z < 0 || x >= nx || y >= ny || z >= nz)
        return -1;
    return indexMap[uint64_t(x) + uint64_t(nx) * (uint64_t(y) + uint64_t(ny) * uint64_t(z))];
}
