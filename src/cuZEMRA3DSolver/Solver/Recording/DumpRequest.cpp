/*
 * Finds the dump, reports its file to the progress state, then prepares the codes and the work
 * area. An unknown id therefore throws before the progress state is touched. The dump is held by
 * reference into the model, which must outlive the request.
 */
#include "cuZEMRA3DSolver/Solver/Recording/DumpRequest.h"

#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"

namespace {

const Dump& FindDump(const Model& model, int32_t dumpId)
{
    auto it = model.dumps.find(dumpId);
    if (it == model.dumps.end())
        ZEMRA_THROW(SolverMessages::DumpNotFound);
    return it->second;
}

}  // namespace

DumpRequest::DumpRequest(const Model& model, SolverState& progress, int32_t dumpId) : dump(FindDump(model, dumpId))
{
    progress.BeginFileOutput(SolverState::StateDumping, dump.file.name.c_str());
    codes = DumpView::Codes(dump.output);
    // The nothrow form yields null on failure, which the check below turns into the solver's own
    // error.
    scratch.reset(new (std::nothrow) uint8_t[ScratchBytes]);
    if (!scratch)
        ZEMRA_THROW(SolverMessages::OutOfMemory);
}
