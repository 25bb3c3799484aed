/*
 * Presents the parts of a multi-device dump to the DumpText writer as a list of row runs. Each run
 * carries a point count and two callbacks, one that selects a row and one that fetches values, and
 * both forward to the view.
 */
#include "cuZEMRA3DSolver/Solver/Multi/DumpTextMulti.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Multi/MultiDumpView.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

// With 8-byte values, 71 bytes of scratch give 71 / 9 = 7 and 7 / 8 = 0, which throws; 72 bytes
// suffice.
void DumpTextMulti::Write(int planeAxis, int planeCoordinate, const FileProperties& file, const MultiDumpView& view,
                          const std::string& codes, void* scratch, uint64_t scratchBytes)
{
    // Nine slots of at least one value each.
    if (scratchBytes / 9 / view.ElementSize() == 0)
        ZEMRA_THROW(SolverMessages::InternalFailure);
    DumpText::Write(file, RowsOf(view, planeAxis, planeCoordinate, "DumpTextMulti"), view.doublePrecision, codes,
                    scratch, scratchBytes);
}

std::vector<DumpText::Rows> DumpTextMulti::RowsOf(const MultiDumpView& view, int planeAxis, int planeCoordinate,
                                                  const char* routine)
{
    // Run n stands for part n, so the runs keep the order of view.parts.
    std::vector<DumpText::Rows> runs(view.parts.size());
    for (std::size_t n = 0; n < view.parts.size(); ++n) {
        const MultiDumpView::Part& p = view.parts[n];
        runs[n].count = p.points;
        // The callbacks hold references to the view and its part, so the view must outlive the
        // runs and its parts must not be moved meanwhile.
        runs[n].selected = [&view, &p, planeAxis, planeCoordinate](uint32_t i, int16_t& x, int16_t& y, int16_t& z,
                                                                   bool& cube) {
            return view.Selected(p, i, planeAxis, planeCoordinate, x, y, z, cube);
        };
        runs[n].fetch = [&view, &p, routine](int code, uint32_t first, uint32_t count, void* slot) {
            return view.Fetch(p, code, first, count, slot, routine);
        };
    }
    return runs;
}
