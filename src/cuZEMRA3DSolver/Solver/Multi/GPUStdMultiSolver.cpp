#include "cuZEMRA3DSolver/Solver/Multi/GPUStdMultiSolver.h"
