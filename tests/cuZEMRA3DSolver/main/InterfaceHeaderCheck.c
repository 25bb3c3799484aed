/* Hosts written in C include the public header: it must compile as C with its records intact. */
#include <stddef.h>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolver.h"

_Static_assert(sizeof(AnalysisInfo) == 56, "AnalysisInfo is 56 bytes");
_Static_assert(sizeof(BenchmarkInfo) == 160, "BenchmarkInfo is 160 bytes");
_Static_assert(sizeof(DeviceInfo) == 280, "DeviceInfo is 280 bytes");

int InterfaceHeaderCheck(void);

int InterfaceHeaderCheck(void)
{
    AnalysisInfo info;
    cuZEMRA3DSolver_GetAnalysisInfo(&info);
    return info.nx;
}

/* The progress record: the mirrored part ends where currentFile begins. */
_Static_assert(sizeof(cuZEMRA3DSolver_State) == 552, "the progress record is 552 bytes");
_Static_assert(offsetof(cuZEMRA3DSolver_State, currentFile) == CUZEMRA3DSOLVER_STATE_WIRE_SIZE, "mirrored part");
_Static_assert(offsetof(cuZEMRA3DSolver_State, stopRequested) == CUZEMRA3DSOLVER_STATE_STOP_OFFSET, "stop flag");
