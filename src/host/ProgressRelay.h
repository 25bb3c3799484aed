#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h"
#include "platform/StateMirrorHost.h"

class ProgressReporter;
class SolverLibrary;

// Receives the library's progress notifications: refreshes the shared-memory mirror, carries stop
// requests (a signal, or the monitor through the mirror) into the library's stop flag, and feeds
// the progress display. The library calls back without a context argument, so one relay at a time
// is the active one.
// The library's record counts the running batch; during a run the mirror counts the whole run
// instead (steps done, the run's steps, the run's time a step so far), and shows the pauses
// between batches as iterating, so that a monitor's bar and estimate follow the run.
class ProgressRelay {
public:
    ProgressRelay(SolverLibrary& library, std::unique_ptr<StateMirrorHost> mirror, ProgressReporter& reporter);
    ~ProgressRelay();  // removes the callbacks, then the mirror
    ProgressRelay(const ProgressRelay&) = delete;
    ProgressRelay& operator=(const ProgressRelay&) = delete;

    // A run of `total` steps starts; the mirror counts it until EndRun.
    void BeginRun(int64_t total);
    void EndRun() { runTotal = -1; }
    // Steps done before the next batch, so that the display counts the whole run.
    void SetStepsBefore(int64_t steps) { stepsBefore = steps; }
    bool StopRequested() const;
    bool StopFromMonitor() const { return monitorStop; }
    // The name of the file the library wrote last (sensor or dump), as it published it.
    std::string CurrentFile() const;
    bool Mirrored() const { return mirror != nullptr; }

private:
    static void Notify(SolverState* state);
    void Handle(SolverState& state);
    // What the mirror shows of `state`.
    cuZEMRA3DSolver_State Mirrored(const cuZEMRA3DSolver_State& state);

    static ProgressRelay* active;
    SolverLibrary& library;
    std::unique_ptr<StateMirrorHost> mirror;
    ProgressReporter& reporter;
    SolverState* record = nullptr;
    int64_t stepsBefore = 0;
    int64_t runTotal = -1;  // -1: no run
    int64_t runDone = 0;
    std::chrono::steady_clock::time_point runStart;
    bool monitorStop = false;
};
