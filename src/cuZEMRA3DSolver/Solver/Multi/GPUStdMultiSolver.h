#pragma once
#include "cuZEMRA3DSolver/Solver/Multi/StdMultiSolver.h"

// The multi-device solver the library builds for solver id 3.
class GPUStdMultiSolver : public StdMultiSolver {
public:
    using StdMultiSolver::StdMultiSolver;
};
