// Runs a few steps of an analysis and ends without cleaning up or unloading the solver library,
// as a host that simply exits does: the process must still end.
//   EndWithAnalysisLoaded SOLVER COUNT PARTS ANALYSIS
#include <cstdio>
#include <cstdlib>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolver.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: EndWithAnalysisLoaded SOLVER COUNT PARTS ANALYSIS\n");
        return 2;
    }
    cuZEMRA3DSolver_Initialize(true);
    cuZEMRA3DSolver_ChooseSolver(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), 0);
    cuZEMRA3DSolver_LoadAnalysis(true, 0, argv[4]);
    if (cuZEMRA3DSolver_GetLastError() != 0 || cuZEMRA3DSolver_Iterate(5) != 5) {
        std::fprintf(stderr, "%s\n", cuZEMRA3DSolver_GetLastErrorString());
        return 1;
    }
    return 0;
}
