#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/SolverLibrary.h"

class Model;

// One HDF5 file of a run (`zemra3d run --hdf5 FILE`): every sensor's samples with their time axis,
// node, position and output names, the analysis' figures and materials, in the layout the README
// gives and the Python package reads. Built only where libhdf5 was found at configure time.
class Hdf5Results {
public:
    static bool Available();

    struct Run {
        std::string analysis;  // the analysis file's path
        AnalysisInfo info;     // as the library reports it
        int64_t steps = 0;     // steps done
        std::string quantity;  // what the sensors recorded: "displacement" or the damping solver's sums
        // The snapshot files of the run (step, path of the .vti the library wrote), copied into
        // /snapshots as the Python package writes them.
        std::vector<std::pair<int64_t, std::string>> snapshots;
    };

    // Writes `path` beside its name and renames it when complete; empty on success, else why not.
    static std::string Write(const std::string& path, const Model& model, const Run& run,
                             const std::vector<int>& sensors, SolverLibrary& library);
};
