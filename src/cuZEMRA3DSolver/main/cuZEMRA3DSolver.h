#pragma once
/* The solver library's C interface. Call cuZEMRA3DSolver_Initialize first and read
   cuZEMRA3DSolver_GetLastError after every call: no function returns an error of its own.
   Returned pointers are owned by the library and stay valid until the next call that
   replaces their content. Calls must not overlap. */
#include <stdbool.h>
#include <stdint.h>

#include "basic_types/Version.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceInfo.h"
#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h"
#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverTypes.h"

#if defined(_WIN32)
#  ifdef ZEMRA_SOLVER_BUILD
#    define ZEMRA_SOLVER_API __declspec(dllexport)
#  else
#    define ZEMRA_SOLVER_API __declspec(dllimport)
#  endif
#else
#  define ZEMRA_SOLVER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ZEMRA_SOLVER_API int32_t cuZEMRA3DSolver_GetLastError(void);
ZEMRA_SOLVER_API const char* cuZEMRA3DSolver_GetLastErrorString(void);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_Initialize(bool useCuda);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_GetDeviceInfo(int32_t index, DeviceInfo* info);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_LoadAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_GetAnalysisInfo(AnalysisInfo* info);
ZEMRA_SOLVER_API int32_t cuZEMRA3DSolver_Iterate(int32_t steps);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_GetBenchmarkInfo(BenchmarkInfo* info);
ZEMRA_SOLVER_API const void* cuZEMRA3DSolver_GetSensorData(int32_t sensorId, bool* isDouble, uint32_t* columns,
                                                           int32_t* rows);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_SaveSensorData(int32_t sensorId);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_ClearSensorBuffer(int32_t sensorId);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate,
                                               const char* coordsName, const char* resultsName);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_CleanUp(void);
ZEMRA_SOLVER_API const char* cuZEMRA3DSolver_GetWarnings(void);
ZEMRA_SOLVER_API const void* cuZEMRA3DSolver_GetData(int32_t setId, const char* columns, bool* isDouble,
                                                     int32_t* count);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_PutData(int32_t setId, const char* columns, bool isDouble, int32_t count,
                                              const void* data);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_ChooseSolver(int32_t solverId, int32_t deviceCount, int32_t partsOrExponent,
                                                   int32_t threadsPerBlock);
ZEMRA_SOLVER_API int32_t cuZEMRA3DSolver_GetDeviceCount(void);

/* Beyond the original eighteen (ordinal 19): writes the displacement field as a VTK XML image file
   (.vti, raw appended data) for ParaView. `output` lists components as a DUMP section does
   ("u0v0w0": current u, v, w); planeAxis 0 writes every calculated node, 1, 2, 3 only those with
   x, y or z equal to planeCoordinate (model coordinates). The file is complete or absent. */
ZEMRA_SOLVER_API void cuZEMRA3DSolver_WriteSnapshot(const char* fileName, const char* output, int32_t planeAxis,
                                                    int32_t planeCoordinate);

/* The library's version, "MAJOR.MINOR.PATCH" (ordinal 20); ZEMRA3D_VERSION is the headers' version.
   Callable at any time, also before cuZEMRA3DSolver_Initialize; changes no error state. */
ZEMRA_SOLVER_API const char* cuZEMRA3DSolver_GetVersion(void);

/* Beyond the original eighteen (ordinal 21): the checks `zemra3d check` and `run` make of an
   analysis file, read here without loading it (a loaded analysis stays as it is). One line per
   finding, each beginning with "error: " (no run survives it: a material no solid has, a value
   that is not finite, a time step of 0, a model too wide for the grid) or "warning: " (it runs but
   is likely not meant: a density or modulus in another unit, damping cubes with a negative
   coefficient or too thin a region, a waveform the time step cannot sample). doublePrecision and
   neighbourhood as for cuZEMRA3DSolver_LoadAnalysis. Returns the text, empty when nothing was found
   (library-owned, valid until the next call of this function); a file the reader refuses sets the
   last error to the reader's code and message and returns an empty text. */
ZEMRA_SOLVER_API const char* cuZEMRA3DSolver_CheckAnalysis(bool doublePrecision, int32_t neighbourhood,
                                                           const char* fileName);

/* Beyond the original eighteen (ordinal 22): the largest stable time step of the analysis in
   fileName as the solvers update it, free faces, thin plates and material contrasts included. The
   update is u_next = 2 u - u_prev - dt^2 A u with A the model's assembled operator; it is stable
   while dt <= 2 / sqrt(lambda_max(A)). lambda_max comes from a Lanczos iteration whose every step is
   a step of the CPU solver (`threads` threads, double precision) on the model read here: at most
   300 steps, usually 15 to 70. It needs the memory of a CPU load of the model for as long as it
   runs; a loaded analysis stays as it is. `progress` (may be null) follows the iteration and can
   stop it. Gated; a file the reader refuses sets the reader's code, a failure to build the solver
   the library's. The time step of the file does not matter. */
ZEMRA_SOLVER_API void cuZEMRA3DSolver_StableTimeStep(int32_t neighbourhood, const char* fileName, int32_t threads,
                                                     cuZEMRA3DSolver_StepProgress progress, void* user,
                                                     StableTimeStepInfo* info);

/* Beyond the original eighteen (ordinal 27): looks at the current displacement of every node of
   the loaded analysis, where the solver keeps it (host or device memory), and counts the values
   that are not finite: a field that has left the numbers, wherever no sensor looks. It reads three
   values a node and copies a few kilobytes of partial results from a device, so a host can call it
   after every batch. Gated; code 11 without a model. */
ZEMRA_SOLVER_API void cuZEMRA3DSolver_CheckField(FieldCheckInfo* info);

/* Beyond the original eighteen (ordinals 23 to 26): the sensors of the loaded analysis, in
   ascending id order, and its materials, in the file's order (air, the filling of empty positions,
   is not listed); index 0 ... count - 1. An index outside that range fails with code 23 (sensors)
   or 35 (materials). */
ZEMRA_SOLVER_API int32_t cuZEMRA3DSolver_GetSensorCount(void);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_GetSensorInfo(int32_t index, SensorInfo* info);
ZEMRA_SOLVER_API int32_t cuZEMRA3DSolver_GetMaterialCount(void);
ZEMRA_SOLVER_API void cuZEMRA3DSolver_GetMaterialInfo(int32_t index, MaterialInfo* info);

/* For hosts only: report a failure of the host through the library's error state (a code from
   1 to 10 closes the library until the next cuZEMRA3DSolver_Initialize), and install the progress
   callbacks (either may be null) to obtain the progress record (cuZEMRA3DSolverState.h). */
ZEMRA_SOLVER_API void __cuZEMRA3DSolver_SetError(int32_t code, const char* text);
ZEMRA_SOLVER_API struct SolverState* __cuZEMRA3DSolver_SetCallbacks(cuZEMRA3DSolver_NotifyCallback notify,
                                                                    cuZEMRA3DSolver_StopChangedCallback stopChanged);

#ifdef __cplusplus
}
#endif
