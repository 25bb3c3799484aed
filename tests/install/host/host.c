/* A small C host of the installed solver library: runs the analysis in argv[1] for argv[2] steps
   on the CPU solver and saves sensor 1. Exit 3 when the headers and the library disagree. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolver.h"
#ifdef WITH_BINDING
#  include "matlab/cuZEMRA3Dm.h"
#endif

static int failed(const char* what)
{
    if (cuZEMRA3DSolver_GetLastError() == 0)
        return 0;
    fprintf(stderr, "%s: %s\n", what, cuZEMRA3DSolver_GetLastErrorString());
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    if (strcmp(cuZEMRA3DSolver_GetVersion(), ZEMRA3D_VERSION) != 0) {
        fprintf(stderr, "headers %s, library %s\n", ZEMRA3D_VERSION, cuZEMRA3DSolver_GetVersion());
        return 3;
    }
#ifdef WITH_BINDING
    printf("binding %s\n", cuZEMRA3Dm_GetVersion());
#endif
    cuZEMRA3DSolver_Initialize(false);
    cuZEMRA3DSolver_ChooseSolver(1, 2, 0, 0);
    cuZEMRA3DSolver_LoadAnalysis(true, 0, argv[1]);
    if (failed("load"))
        return 1;
    const int32_t done = cuZEMRA3DSolver_Iterate(atoi(argv[2]));
    if (failed("iterate"))
        return 1;
    bool isDouble = false;
    uint32_t columns = 0;
    int32_t rows = 0;
    cuZEMRA3DSolver_GetSensorData(1, &isDouble, &columns, &rows);
    cuZEMRA3DSolver_SaveSensorData(1);
    if (failed("sensor 1"))
        return 1;
    printf("version %s steps %d rows %d columns %u\n", cuZEMRA3DSolver_GetVersion(), done, rows, columns);
    cuZEMRA3DSolver_CleanUp();
    return 0;
}
