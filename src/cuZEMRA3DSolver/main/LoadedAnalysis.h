#pragma once
#include <cstdint>
#include <memory>

class Model;
class Solver;
struct SolverState;

// What cuZEMRA3DSolver_ChooseSolver stored for the next load.
struct SolverSelection {
    int32_t solverId = 1;
    int32_t deviceCount = 0;  // or CPU threads
    int32_t partsOrExponent = 0;
    int32_t threadsPerBlock = 0;
};

// The one analysis the library holds: the model and the solver built for it. The solver reads
// the model, so it goes first.
class LoadedAnalysis {
public:
    LoadedAnalysis(std::unique_ptr<Model> model, std::unique_ptr<Solver> solver);
    ~LoadedAnalysis();
    LoadedAnalysis(const LoadedAnalysis&) = delete;
    LoadedAnalysis& operator=(const LoadedAnalysis&) = delete;

    // Reads the file into a new model, builds the selected solver and initialises it for the
    // model; any failure throws and leaves nothing behind.
    static std::unique_ptr<LoadedAnalysis> Load(const char* fileName, bool doublePrecision, int32_t neighbourhood,
                                                const SolverSelection& selection, SolverState& progress);

    Solver& GetSolver() { return *solver; }

private:
    std::unique_ptr<Model> model;
    std::unique_ptr<Solver> solver;
};
