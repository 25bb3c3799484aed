#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/StateMirrorHost.h"

class ProgressReporter;
class SolverLibrary;
struct SolverState;

// Receives the library's progress notifications: refreshes the shared-memory mirror, carries stop
// requests (a signal, or the monitor through the mirror) into the library's stop flag, and feeds
// the progress display. The library calls back without a context argument, so one relay at a time
// is the active one.
class ProgressRelay {
public:
    ProgressRelay(SolverLibrary& library, std::unique_ptr<StateMirrorHost> mirror, ProgressReporter& reporter);
    ~ProgressRelay();  // removes the callbacks, then the mirror
    ProgressRelay(const ProgressRelay&) = delete;
    ProgressRelay& operator=(const ProgressRelay&) = delete;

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

    static ProgressRelay* active;
    SolverLibrary& library;
    std::unique_ptr<StateMirrorHost> mirror;
    ProgressReporter& reporter;
    SolverState* record = nullptr;
    int64_t stepsBefore = 0;
    bool monitorStop = false;
};
