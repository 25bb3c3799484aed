#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h"

// The progress record the library publishes while it works: the public record's fields (whose
// first 280 bytes a host mirrors into shared memory for the monitor) and the library's operations
// on them. Only `stopRequested` may be written from outside.
struct SolverState : cuZEMRA3DSolver_State {
    typedef cuZEMRA3DSolver_NotifyCallback NotifyCallback;
    typedef cuZEMRA3DSolver_StopChangedCallback StopChangedCallback;

    enum Activity : int32_t {
        StateNone = cuZEMRA3DSolver_StateNone,
        StateIdle = cuZEMRA3DSolver_StateIdle,
        StateLoading = cuZEMRA3DSolver_StateLoading,
        StateIterating = cuZEMRA3DSolver_StateIterating,
        StateSavingSensor = cuZEMRA3DSolver_StateSavingSensor,
        StateDumping = cuZEMRA3DSolver_StateDumping,
        StateReadingSet = cuZEMRA3DSolver_StateReadingSet,
        StateWritingSet = cuZEMRA3DSolver_StateWritingSet,
    };

    static constexpr std::size_t NameSize = CUZEMRA3DSOLVER_STATE_NAME_SIZE;
    static constexpr std::size_t WireSize = CUZEMRA3DSOLVER_STATE_WIRE_SIZE;

    // Zero state, no callbacks, empty names: how the library starts.
    void Reset();

    // Each setter writes its field and then, when `notify` is set and a callback is installed,
    // calls it with the record's address.
    void SetState(int32_t value, bool notify);
    // Stores 0 or 1 and tells the stop-changed callback before notifying.
    void SetStop(bool value, bool notify);
    void SetStep(int32_t value, bool notify);
    void SetTotal(int32_t value, bool notify);
    void SetAverage(double value, bool notify);
    // Null or empty clears the field; longer names are cut to 255 characters.
    void SetAnalysisFile(const char* name, bool notify);
    void SetCurrentFile(const char* name, bool notify);

    // Installs both callbacks (null removes one) and returns the record for the host.
    SolverState* SetCallbacks(NotifyCallback notifyCallback, StopChangedCallback stopChangedCallback);

    // True when the stop flag holds exactly 1; read once per step while another thread may write it.
    bool StopRequested() const;

    // The sequences the interface operations publish.
    void BeginLoad(const char* analysisFileName);                   // state 2; analysisFile (N)
    void LoadFailed();                                              // analysisFile cleared (N)
    void BeginBatch(int32_t requestedSteps);                        // stop 0; state 3; step 0; total (N)
    void StepDone(int32_t stepsDone, double averageMs);             // step; average (N)
    void BeginFileOutput(Activity activity, const char* fileName);  // state; currentFile (N)
    void BeginSetTransfer(Activity activity);                       // state (N)
    void CleanUp();                                                 // state 1; analysisFile cleared (N)
    void Idle();                                                    // state 1 (N)

private:
    void Notify(bool notify);
};

static_assert(std::is_standard_layout_v<SolverState> && std::is_trivially_copyable_v<SolverState>);
static_assert(sizeof(void*) == 8, "the record's layout is that of a 64-bit library");
static_assert(offsetof(SolverState, state) == 0);
static_assert(offsetof(SolverState, stopRequested) == CUZEMRA3DSOLVER_STATE_STOP_OFFSET);
static_assert(offsetof(SolverState, step) == 8);
static_assert(offsetof(SolverState, totalSteps) == 12);
static_assert(offsetof(SolverState, averageStepMs) == 16);
static_assert(offsetof(SolverState, analysisFile) == 24);
static_assert(offsetof(SolverState, currentFile) == SolverState::WireSize);
static_assert(offsetof(SolverState, notify) == 536);
static_assert(offsetof(SolverState, stopChanged) == 544);
static_assert(sizeof(SolverState) == 552);
static_assert(sizeof(bool) == 1, "the stop-changed callback receives one byte");
