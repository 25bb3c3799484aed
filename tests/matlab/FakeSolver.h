#pragma once
/* A recording stand-in for the solver library, built under its file name so that the binding
   links to it unchanged: it remembers the last call's arguments and answers what a test set. */
#include <stdbool.h>
#include <stdint.h>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolver.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FakeSolverCall {
    char function[48]; /* name without the library prefix */
    int32_t ints[4];
    bool flag;
    bool textGiven[2];
    char text[2][64];
    const void* data;
} FakeSolverCall;

typedef struct FakeSolver {
    int32_t lastError;   /* what GetLastError answers */
    int32_t errorOnCall; /* lastError becomes this during every other call */
    const char* errorText;
    const char* warnings;
    const char* version;
    int32_t deviceCount;
    int32_t iterateResult;
    DeviceInfo device;
    AnalysisInfo analysis;
    BenchmarkInfo benchmark;
    const void* sensorData; /* null: the sensor call fails with errorOnCall */
    bool sensorDouble;
    uint32_t sensorColumns;
    int32_t sensorRows;
    const void* setData; /* null: the set call fails with errorOnCall */
    bool setDouble;
    int32_t setCount;
    int calls;
    FakeSolverCall last;
} FakeSolver;

ZEMRA_SOLVER_API FakeSolver* FakeSolver_State(void);

#ifdef __cplusplus
}
#endif
