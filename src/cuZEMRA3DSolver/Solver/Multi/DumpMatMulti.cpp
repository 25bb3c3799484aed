/*
 * Writes the parts' rows as one MAT dump by passing the runs from DumpTextMulti to the writer in
 * DumpMat.
 */
#include "cuZEMRA3DSolver/Solver/Multi/DumpMatMulti.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpMat.h"
#include "cuZEMRA3DSolver/Solver/Multi/DumpTextMulti.h"
#include "cuZEMRA3DSolver/Solver/Multi/MultiDumpView.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

void DumpMatMulti::Write(int planeAxis, int planeCoordinate, const std::string& coordsName,
                         const std::string& valuesName, const FileProperties& file, const MultiDumpView& view,
                         const std::string& codes, void* scratch, uint64_t scratchBytes)
{
    // The scratch buffer must hold at least one value: 7 bytes with 8-byte elements give 7 / 8 = 0
    // and throw.
    if (scratchBytes / view.ElementSize() == 0)
        ZEMRA_THROW(SolverMessages::InternalFailure);
    const auto runs = DumpTextMulti::RowsOf(view, planeAxis, planeCoordinate, "DumpMatMulti");
    DumpMat::Write(coordsName, valuesName, file, runs, view.doublePrecision, codes, scratch, scratchBytes);
}
