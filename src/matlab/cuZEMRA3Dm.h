#pragma once
/* The MATLAB binding of the solver library: plain C functions with scalar arguments that MATLAB's
   generic shared-library loader calls directly. Functions that change state return the solver's
   last error code; functions that produce records return the address of static storage inside
   this library, overwritten by the next call of the same function. After a call that returns an
   address, a count or nothing, read cuZEMRA3Dm_GetLastError. */
#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#  ifdef ZEMRA_BINDING_BUILD
#    define ZEMRA_BINDING_API __declspec(dllexport)
#  else
#    define ZEMRA_BINDING_API __declspec(dllimport)
#  endif
#else
#  define ZEMRA_BINDING_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sensor samples, row after row (one row a recorded step), in the analysis precision. rows is
   -1 and data null when the call failed. */
typedef struct cuZEMRA3Dm_SensorData {
    int32_t rows;
    uint32_t columns;
    const void* data;
    int32_t isDouble;
} cuZEMRA3Dm_SensorData;

/* Set values, point after point, columns in the order asked for, in the analysis precision.
   columns is the length of the column text divided by two, also when the call failed. */
typedef struct cuZEMRA3Dm_SetData {
    int32_t count;
    int32_t columns;
    const void* data;
    int32_t isDouble;
} cuZEMRA3Dm_SetData;

ZEMRA_BINDING_API int32_t cuZEMRA3Dm_GetLastError(void);
ZEMRA_BINDING_API const char* cuZEMRA3Dm_GetLastErrorString(void);
ZEMRA_BINDING_API int32_t cuZEMRA3Dm_Initialize(bool useCuda);
/* 256 characters; "<none>" for an index without a device. */
ZEMRA_BINDING_API const char* cuZEMRA3Dm_GetDeviceName(int32_t index);
/* Device number, major, minor, cores, clock (kHz / 1024), memory (MiB); -1 six times without a device. */
ZEMRA_BINDING_API const int32_t* cuZEMRA3Dm_GetDeviceProperties(int32_t index);
ZEMRA_BINDING_API int32_t cuZEMRA3Dm_LoadAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName);
/* 11 doubles: precision (1 double, 0 single), cell size, time step x 1e6, grid x, y, z, model
   cells, calculated nodes, all nodes, host MiB, device MiB. */
ZEMRA_BINDING_API const double* cuZEMRA3Dm_GetAnalysisInfo(void);
ZEMRA_BINDING_API int32_t cuZEMRA3Dm_Iterate(int32_t steps);
/* 24 doubles: for the step, iterate, sensor sampling and excitation timers in turn: count (low 32
   bits, signed), minAt, maxAt, min, max, avg (milliseconds). */
ZEMRA_BINDING_API const double* cuZEMRA3Dm_GetBenchmarkInfo(void);
ZEMRA_BINDING_API const cuZEMRA3Dm_SensorData* cuZEMRA3Dm_GetSensorData(int32_t sensorId);
ZEMRA_BINDING_API int32_t cuZEMRA3Dm_SaveSensorData(int32_t sensorId);
ZEMRA_BINDING_API int32_t cuZEMRA3Dm_ClearSensorBuffer(int32_t sensorId);
/* Both names null: the MAT variables are "coords" and "results". */
ZEMRA_BINDING_API int32_t cuZEMRA3Dm_DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate,
                                              const char* coordsName, const char* resultsName);
ZEMRA_BINDING_API int32_t cuZEMRA3Dm_CleanUp(void);
ZEMRA_BINDING_API const char* cuZEMRA3Dm_GetWarnings(void);
ZEMRA_BINDING_API const cuZEMRA3Dm_SetData* cuZEMRA3Dm_GetData(int32_t setId, const char* columns);
ZEMRA_BINDING_API void cuZEMRA3Dm_PutData(int32_t setId, const char* columns, int32_t isDouble, int32_t count,
                                          const void* data);
ZEMRA_BINDING_API int32_t cuZEMRA3Dm_ChooseSolver(int32_t solverId, int32_t deviceCount, int32_t partsOrExponent,
                                                  int32_t threadsPerBlock);
ZEMRA_BINDING_API int32_t cuZEMRA3Dm_GetDeviceCount(void);
/* Beyond the nineteen (ordinal 20): the solver library's version, "MAJOR.MINOR.PATCH". */
ZEMRA_BINDING_API const char* cuZEMRA3Dm_GetVersion(void);

#ifdef __cplusplus
}
#endif
