#include "cuZEMRA3DSolver/main/LoadedAnalysis.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Solver.h"
#include "cuZEMRA3DSolver/Solver/SolverMessages.h"

LoadedAnalysis::LoadedAnalysis(std::unique_ptr<Model> m, std::unique_ptr<Solver> s)
    : model(std::move(m)), solver(std::move(s))
{
}

LoadedAnalysis::~LoadedAnalysis()
{
    solver.reset();
    model.reset();
}

std::unique_ptr<LoadedAnalysis> LoadedAnalysis::Load(const char*, bool, int32_t, const SolverSelection& selection,
                                                     SolverState&)
{
    if (selection.solverId < 1 || selection.solverId > 3)
        ZEMRA_THROW(SolverMessages::InvalidSolverId);
    ZEMRA_THROW(SolverMessages::NotEnoughDevices);
}
