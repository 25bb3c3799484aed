#include "cuZEMRA3DSolver/Solver/DumpMatMulti.h"

#include <utility>
#include <vector>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/DumpMat.h"
#include "cuZEMRA3DSolver/Solver/DumpText.h"
#include "cuZEMRA3DSolver/Solver/MultiDumpView.h"
#include "cuZEMRA3DSolver/Solver/SolverMessages.h"

void DumpMatMulti::Write(int planeAxis, int planeCoordinate, const std::string& coordsName,
                         const std::string& valuesName, const FileProperties& file, const MultiDumpView& view,
                         const std::string& codes, void* scratch, std::uint64_t scratchBytes)
{
    if (scratchBytes / view.ElementSize() == 0)
        ZEMRA_THROW(SolverMessages::InternalFailure);

    std::vector<DumpText::Rows> runs;
    for (const MultiDumpView::Part& p : view.parts) {
        DumpText::Rows rows;
        rows.count = p.points;
        rows.selected = [&view, &p, planeAxis, planeCoordinate](std::uint32_t i, std::int16_t& x, std::int16_t& y,
                                                                std::int16_t& z, bool& cube) {
            return view.Selected(p, i, planeAxis, planeCoordinate, x, y, z, cube);
        };
        rows.fetch = [&view, &p](int code, std::uint32_t first, std::uint32_t count, void* slot) {
            return view.Fetch(p, code, first, count, slot, "DumpMatMulti");
        };
        runs.push_back(std::move(rows));
    }
    DumpMat::Write(coordsName, valuesName, file, runs, view.doublePrecision, codes, scratch, scratchBytes);
}
