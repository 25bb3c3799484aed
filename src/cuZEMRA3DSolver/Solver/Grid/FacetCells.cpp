/*
 * Tallies the calculated points of a bit-grid into three per-axis histograms in one pass over its
 * interior.
 */
#include "cuZEMRA3DSolver/Solver/Grid/FacetCells.h"

#include "cuZEMRA3DSolver/Solver/Grid/Neighbourhood.h"

void FacetCells::Build(const Neighbourhood& nb)
{
    const int32_t n[3] = {nb.Nx(), nb.Ny(), nb.Nz()};
    for (int a = 0; a < 3; ++a)
        counts[a].assign(size_t(n[a]), 0);
    for (int32_t z = 1; z <= n[2] - 2; ++z)
        for (int32_t y = 1; y <= n[1] - 2; ++y)
            for (int32_t x = 1; x <= n[0] - 2; ++x)
                if (nb.Test(Neighbourhood::Calculated, x, y, z)) {
                    // A point counts once on each axis, so the three histograms have equal sums.
                    ++counts[0][size_t(x)];
                    ++counts[1][size_t(y)];
                    ++counts[2][size_t(z)];
                }
}
