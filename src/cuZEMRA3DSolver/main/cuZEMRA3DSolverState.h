#pragma once
/* The progress record of the solver library, as hosts see it (plain C). __cuZEMRA3DSolver_SetCallbacks
   returns it as a `struct SolverState*`, the pointer the callbacks receive; read its fields
   through cuZEMRA3DSolver_StateFields. Its first CUZEMRA3DSOLVER_STATE_WIRE_SIZE bytes are what a
   host mirrors into shared memory for a monitor, so the fields, their order and sizes are fixed.
   Only `stopRequested` may be written from outside the library (1: stop after the current step). */
#include <stdbool.h>
#include <stdint.h>

#define CUZEMRA3DSOLVER_STATE_NAME_SIZE 256
#define CUZEMRA3DSOLVER_STATE_WIRE_SIZE 280
#define CUZEMRA3DSOLVER_STATE_STOP_OFFSET 4

#ifdef __cplusplus
extern "C" {
#endif

/* Values of `state`: what the library is doing. */
enum cuZEMRA3DSolver_Activity {
    cuZEMRA3DSolver_StateNone = 0,
    cuZEMRA3DSolver_StateIdle = 1,
    cuZEMRA3DSolver_StateLoading = 2,
    cuZEMRA3DSolver_StateIterating = 3,
    cuZEMRA3DSolver_StateSavingSensor = 4,
    cuZEMRA3DSolver_StateDumping = 5,
    cuZEMRA3DSolver_StateReadingSet = 6,
    cuZEMRA3DSolver_StateWritingSet = 7
};

struct SolverState;

/* Called with the progress record after each significant change, on the calling thread. */
typedef void (*cuZEMRA3DSolver_NotifyCallback)(struct SolverState* state);
/* Called with the new stop value (0 or 1) whenever the library sets it. */
typedef void (*cuZEMRA3DSolver_StopChangedCallback)(bool stopRequested);

typedef struct cuZEMRA3DSolver_State {
    int32_t state; /* a cuZEMRA3DSolver_Activity */
    int32_t stopRequested;
    int32_t step;       /* steps done in the running batch */
    int32_t totalSteps; /* steps the running batch asked for */
    double averageStepMs;
    char analysisFile[CUZEMRA3DSOLVER_STATE_NAME_SIZE];
    char currentFile[CUZEMRA3DSOLVER_STATE_NAME_SIZE]; /* sensor or dump file being written */
    cuZEMRA3DSolver_NotifyCallback notify;
    cuZEMRA3DSolver_StopChangedCallback stopChanged;
} cuZEMRA3DSolver_State;

/* The fields of the record behind `state` (the record begins with them). */
static inline cuZEMRA3DSolver_State* cuZEMRA3DSolver_StateFields(struct SolverState* state)
{
    return (cuZEMRA3DSolver_State*)(void*)state;
}

#ifdef __cplusplus
}
#endif
