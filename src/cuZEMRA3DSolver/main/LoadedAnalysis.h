#pragma once
#include <cstdint>
#include <memory>

#include "cuZEMRA3DSolver/Solver/Devices/SolverSelection.h"

class Model;
class Solver;
struct SolverState;

// The one analysis the library holds: the model and the solver built for it. The solver reads
// the model, so it goes first.
class DeviceList;
class DevicePlan;

class LoadedAnalysis {
public:
    LoadedAnalysis(std::unique_ptr<Model> model, std::unique_ptr<Solver> solver);
    ~LoadedAnalysis();
    LoadedAnalysis(const LoadedAnalysis&) = delete;
    LoadedAnalysis& operator=(const LoadedAnalysis&) = delete;

    // Reads the file into a new model, builds the selected solver and initialises it for the
    // model; any failure throws and leaves nothing behind.
    static std::unique_ptr<LoadedAnalysis> Load(const char* fileName, bool doublePrecision, int32_t neighbourhood,
                                                const SolverSelection& selection, const DeviceList& devices,
                                                const DevicePlan& plan, SolverState& progress);

    Solver& GetSolver() { return *solver; }
    const Model* GetModel() const { return model.get(); }

private:
    std::unique_ptr<Model> model;
    std::unique_ptr<Solver> solver;
};
