#include "cuZEMRA3DSolver/main/LoadedAnalysis.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/Reader.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Devices/DeviceList.h"
#include "cuZEMRA3DSolver/Solver/Devices/DevicePlan.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUDmpSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Multi/GPUStdMultiSolver.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Frame/Solver.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

namespace {

std::unique_ptr<Solver> CreateSolver(const SolverSelection& selection, const DeviceList& devices,
                                     const DevicePlan& plan, SolverState& progress)
{
    switch (selection.solverId) {
    case 1:
        if (selection.deviceOrThreadCount != 0) {
            auto solver = std::make_unique<CPUStdSingleSolver>(selection.deviceOrThreadCount, &progress);
            // Initialisation selects the first usable device even for the CPU solver.
            if (devices.Count() > 0)
                solver->SetFirstDevice(devices[0].physicalDevice);
            return solver;
        } else {
            // The GPU solver runs on the first listed device, with the block sizes the plan gives it.
            if (devices.Count() == 0)
                ZEMRA_THROW(SolverMessages::NotEnoughDevices);
            auto solver =
                std::make_unique<GPUStdSingleSolver>(plan.ChosenThreads(0), devices[0].maxThreadsPerBlock, &progress);
            solver->SetFirstDevice(devices[0].physicalDevice);
            return solver;
        }
    case 2: {
        if (devices.Count() == 0)
            ZEMRA_THROW(SolverMessages::NotEnoughDevices);
        auto solver = std::make_unique<GPUDmpSingleSolver>(selection.partsOrExponent, &progress);
        solver->SetFirstDevice(devices[0].physicalDevice);
        return solver;
    }
    case 3:
        // The plan lists one device per part.
        if (devices.Count() == 0 || plan.PartDevices().empty())
            ZEMRA_THROW(SolverMessages::NotEnoughDevices);
        return std::make_unique<GPUStdMultiSolver>(plan.PartDevices(), plan.PartChosenThreads(), plan.PartMaxThreads(),
                                                   &progress);
    default:
        ZEMRA_THROW(SolverMessages::InvalidSolverId);
    }
}

}  // namespace

LoadedAnalysis::LoadedAnalysis(std::unique_ptr<Model> m, std::unique_ptr<Solver> s)
    : model(std::move(m)), solver(std::move(s))
{
}

LoadedAnalysis::~LoadedAnalysis()
{
    solver.reset();
    model.reset();
}

std::unique_ptr<LoadedAnalysis> LoadedAnalysis::Load(const char* fileName, bool doublePrecision, int32_t neighbourhood,
                                                     const SolverSelection& selection, const DeviceList& devices,
                                                     const DevicePlan& plan, SolverState& progress)
{
    auto model = std::make_unique<Model>();
    {
        Reader reader(fileName, false);
        reader.Execute(model.get(), doublePrecision);
    }
    auto analysis =
        std::make_unique<LoadedAnalysis>(std::move(model), CreateSolver(selection, devices, plan, progress));
    analysis->solver->InitAnalysis(analysis->model.get(), doublePrecision, neighbourhood);
    return analysis;
}
