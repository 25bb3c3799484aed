#include "cuZEMRA3DSolver/Solver/GPUStdMultiSolver.h"
