#pragma once
// Records that cross the solver library's C interface; their layouts are binding for callers.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AnalysisInfo {
    uint8_t precision; /* 1 double, 0 single */
    uint8_t padding[7];
    double cellSize;
    double timeStep;    /* seconds x 1 000 000 */
    int32_t nx, ny, nz; /* grid, margin included */
    int32_t modelCells;
    int32_t calculatedNodes;
    int32_t allNodes;
    int32_t hostMemoryMiB;
    int32_t deviceMemoryMiB;
} AnalysisInfo;

typedef struct TimingStatsInfo {
    uint64_t count;
    uint32_t minAt; /* 1-based run numbers */
    uint32_t maxAt;
    double min; /* milliseconds */
    double max;
    double avg;
} TimingStatsInfo;

/* One sensor of the loaded analysis. */
typedef struct SensorInfo {
    int32_t id;
    int16_t x, y, z;     /* model coordinates of its node */
    int16_t outputCount; /* letters of its output list: its data's columns */
    char output[36];     /* those letters, "U", "V", "W", "M", NUL-terminated (the first 35) */
    double startTime;    /* the analysis' start time, microseconds: row r of the data is at
                            startTime + (r + 1) x time step */
} SensorInfo;

/* One material of the loaded analysis, in the analysis file's units. */
typedef struct MaterialInfo {
    int32_t index;                /* the analysis file's material number */
    int32_t temperatureDependent; /* 1: format 2, the values below at the room temperature */
    char name[56];                /* as the reader keeps it, NUL-terminated (the first 55 bytes) */
    double density;               /* g/mm^3 */
    double cl;                    /* longitudinal wave velocity, mm/s */
    double ct;                    /* transverse wave velocity, mm/s */
} MaterialInfo;

/* Whole step, iteration, sensor sampling, excitation. */
typedef struct BenchmarkInfo {
    TimingStatsInfo stats[4];
} BenchmarkInfo;

/* The largest stable time step of a model (cuZEMRA3DSolver_StableTimeStep). */
typedef struct StableTimeStepInfo {
    double timeStep;    /* seconds: the largest stable step of the model's own update, on the safe side of
                           the bound; infinity without calculated nodes, 0 when none was found */
    double estimate;    /* seconds: the same from the estimate of the largest eigenvalue alone */
    double interior;    /* seconds: the von Neumann limit inside the most demanding material */
    double bound;       /* relative error bound of the largest eigenvalue */
    int32_t iterations; /* steps of the iteration, each one step of the CPU solver */
    int32_t converged;  /* 1 when the bound met the tolerance, 0 when the iteration ended first */
} StableTimeStepInfo;

/* What cuZEMRA3DSolver_CheckField finds in the current displacement level of every node. */
typedef struct FieldCheckInfo {
    uint64_t nonFinite; /* values (u, v and w of every node) that are NaN or infinite */
    uint64_t values;    /* values looked at: three a node */
    double largest;     /* largest magnitude among the finite values */
    int32_t x, y, z;    /* model coordinates of the first node in the solver's order with a value
                           that is not finite; 0 when there is none */
    int32_t padding;
} FieldCheckInfo;

/* Called after every iteration: iterations done, the most there will be, the current estimate in
   seconds, the host's pointer. Returning false stops the iteration. */
typedef bool (*cuZEMRA3DSolver_StepProgress)(int32_t done, int32_t most, double estimate, void* user);

#ifdef __cplusplus
}
static_assert(sizeof(FieldCheckInfo) == 40 && offsetof(FieldCheckInfo, largest) == 16
              && offsetof(FieldCheckInfo, z) == 32);
static_assert(sizeof(StableTimeStepInfo) == 40 && offsetof(StableTimeStepInfo, bound) == 24
              && offsetof(StableTimeStepInfo, converged) == 36);
static_assert(sizeof(AnalysisInfo) == 56 && offsetof(AnalysisInfo, cellSize) == 8 && offsetof(AnalysisInfo, nx) == 24
              && offsetof(AnalysisInfo, modelCells) == 36 && offsetof(AnalysisInfo, deviceMemoryMiB) == 52);
static_assert(sizeof(TimingStatsInfo) == 40 && offsetof(TimingStatsInfo, minAt) == 8
              && offsetof(TimingStatsInfo, min) == 16 && offsetof(TimingStatsInfo, avg) == 32);
static_assert(offsetof(AnalysisInfo, timeStep) == 16 && offsetof(AnalysisInfo, ny) == 28
              && offsetof(AnalysisInfo, nz) == 32 && offsetof(AnalysisInfo, calculatedNodes) == 40
              && offsetof(AnalysisInfo, allNodes) == 44 && offsetof(AnalysisInfo, hostMemoryMiB) == 48);
static_assert(offsetof(TimingStatsInfo, maxAt) == 12 && offsetof(TimingStatsInfo, max) == 24);
static_assert(sizeof(SensorInfo) == 56 && offsetof(SensorInfo, x) == 4 && offsetof(SensorInfo, outputCount) == 10
              && offsetof(SensorInfo, output) == 12 && offsetof(SensorInfo, startTime) == 48);
static_assert(sizeof(MaterialInfo) == 88 && offsetof(MaterialInfo, name) == 8 && offsetof(MaterialInfo, density) == 64
              && offsetof(MaterialInfo, ct) == 80);
static_assert(sizeof(BenchmarkInfo) == 160 && offsetof(BenchmarkInfo, stats[1]) == 40
              && offsetof(BenchmarkInfo, stats[3]) == 120);
#endif
