#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The progress record the library publishes while it works. Its first 280 bytes are the layout
// a host mirrors into shared memory for the monitor, so the fields, their order and their sizes
// must not change. Only `stopRequested` may be written from outside.
struct SolverState {
    typedef void (*NotifyCallback)(SolverState* state);
    typedef void (*StopChangedCallback)(bool stopRequested);

    enum Activity : std::int32_t {
        StateNone = 0,
        StateIdle = 1,
        StateLoading = 2,
        StateIterating = 3,
        StateSavingSensor = 4,
        StateDumping = 5,
        StateReadingSet = 6,
        StateWritingSet = 7,
    };

    static constexpr std::size_t NameSize = 256;
    static constexpr std::size_t WireSize = 280;

    std::int32_t state;
    std::int32_t stopRequested;
    std::int32_t step;
    std::int32_t totalSteps;
    double averageStepMs;
    char analysisFile[NameSize];
    char currentFile[NameSize];
    NotifyCallback notify;
    StopChangedCallback stopChanged;

    // Zero state, no callbacks, empty names: how the library starts.
    void Reset();

    // Each setter writes its field and then, when `notify` is set and a callback is installed,
    // calls it with the record's address.
    void SetState(std::int32_t value, bool notify);
    // Stores 0 or 1 and tells the stop-changed callback before notifying.
    void SetStop(bool value, bool notify);
    void SetStep(std::int32_t value, bool notify);
    void SetTotal(std::int32_t value, bool notify);
    void SetAverage(double value, bool notify);
    // Null or empty clears the field; longer names are cut to 255 characters.
    void SetAnalysisFile(const char* name, bool notify);
    void SetCurrentFile(const char* name, bool notify);

    // Installs both callbacks (null removes one) and returns the record for the host.
    SolverState* SetCallbacks(NotifyCallback notifyCallback, StopChangedCallback stopChangedCallback);

    // True when the stop flag holds exactly 1; read once per step while another thread may write it.
    bool StopRequested() const;

    // The sequences the interface operations publish.
    void BeginLoad(const char* analysisFileName);  // state 2; analysisFile (N)
    void LoadFailed();                              // analysisFile cleared (N)
    void BeginBatch(std::int32_t requestedSteps);   // stop 0; state 3; step 0; total (N)
    void StepDone(std::int32_t stepsDone, double averageMs);  // step; average (N)
    void BeginFileOutput(Activity activity, const char* fileName);  // state; currentFile (N)
    void BeginSetTransfer(Activity activity);       // state (N)
    void CleanUp();                                 // state 1; analysisFile cleared (N)
    void Idle();                                    // state 1 (N)

private:
    void Notify(bool notify);
};

static_assert(std::is_standard_layout_v<SolverState> && std::is_trivially_copyable_v<SolverState>);
static_assert(sizeof(void*) == 8, "the record's layout is that of a 64-bit library");
static_assert(offsetof(SolverState, state) == 0);
static_assert(offsetof(SolverState, stopRequested) == 4);
static_assert(offsetof(SolverState, step) == 8);
static_assert(offsetof(SolverState, totalSteps) == 12);
static_assert(offsetof(SolverState, averageStepMs) == 16);
static_assert(offsetof(SolverState, analysisFile) == 24);
static_assert(offsetof(SolverState, currentFile) == SolverState::WireSize);
static_assert(offsetof(SolverState, notify) == 536);
static_assert(offsetof(SolverState, stopChanged) == 544);
static_assert(sizeof(SolverState) == 552);
static_assert(sizeof(bool) == 1, "the stop-changed callback receives one byte");
