#include "cuZEMRA3DSolver/Solver/Multi/Overlays.h"

#include <algorithm>

#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Grid/Translation.h"
#include "cuZEMRA3DSolver/Solver/Grid/WholeModelGrid.h"

namespace {

// Calls f(local x, y, z) for every point of the slice, in local grid order with the axis fixed.
template <typename F>
void WalkSlice(int axis, int32_t slice, const Translation& t, F&& f)
{
    const int32_t n[3] = {t.Nx(), t.Ny(), t.Nz()};
    int32_t lo[3] = {0, 0, 0}, hi[3] = {n[0] - 1, n[1] - 1, n[2] - 1};
    lo[axis] = hi[axis] = slice;
    for (int32_t z = lo[2]; z <= hi[2]; ++z)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t x = lo[0]; x <= hi[0]; ++x)
                f(x, y, z);
}

}  // namespace

void Overlays::Build(int axis, const int32_t slices_[4], const int32_t start[3], const Translation& entries,
                     const WholeModelGrid& whole)
{
    const auto calculated = [&](int32_t x, int32_t y, int32_t z) {
        return whole.Calculated(x + start[0], y + start[1], z + start[2]);
    };
    total = 0;
    for (int k = 0; k < 4; ++k) {
        slices[k] = slices_[k];
        counts[k] = 0;
        if (slices[k] >= 0)
            WalkSlice(axis, slices[k], entries, [&](int32_t x, int32_t y, int32_t z) {
                if (calculated(x, y, z))
                    ++counts[k];
            });
        total += counts[k];
    }
    lists = AllocHostArray<int32_t>(total, 0xFF);
    uint64_t at = 0;
    for (int k = 0; k < 4; ++k)
        if (slices[k] >= 0)
            WalkSlice(axis, slices[k], entries, [&](int32_t x, int32_t y, int32_t z) {
                if (!calculated(x, y, z))
                    return;
                // A ghost point no computed point of this part reads has no entry here: -1 keeps
                // the list in step with the neighbour's, and the copy skips it.
                const int32_t e = entries.Entry(x, y, z);
                const bool ghost = k == LowerGhost || k == UpperGhost;
                if (e < 0 && !ghost)
                    ZEMRA_THROW(SolverMessages::TranslateStructures);
                lists[at++] = e;
            });
    valid = true;
}

uint64_t Overlays::TransferBytes(uint32_t elementSize) const
{
    return 3 * uint64_t(elementSize) * *std::max_element(counts, counts + 4);
}

uint64_t Overlays::ListOffset(int k) const
{
    uint64_t at = 0;
    for (int i = 0; i < k; ++i)
        at += counts[i];
    return at;
}
