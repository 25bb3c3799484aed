#include "host/ProgressRelay.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h"
#include "host/ProgressReporter.h"
#include "host/SolverLibrary.h"
#include "host/StopSignal.h"

ProgressRelay* ProgressRelay::active = nullptr;

ProgressRelay::ProgressRelay(SolverLibrary& library, std::unique_ptr<StateMirrorHost> mirror,
                             ProgressReporter& reporter)
    : library(library), mirror(std::move(mirror)), reporter(reporter)
{
    active = this;
    record = library.SetCallbacks(&ProgressRelay::Notify, nullptr);
    if (record && this->mirror)
        this->mirror->Publish(record);
}

ProgressRelay::~ProgressRelay()
{
    library.SetCallbacks(nullptr, nullptr);
    active = nullptr;
}

void ProgressRelay::Notify(SolverState* state)
{
    if (active && state)
        active->Handle(*state);
}

void ProgressRelay::Handle(SolverState& progress)
{
    cuZEMRA3DSolver_State& state = *cuZEMRA3DSolver_StateFields(&progress);
    // The library clears the flag when a batch starts and tests it right after this callback, so
    // a pending request is set again at every notification: the batch ends after the current step.
    if (StopRequested())
        state.stopRequested = 1;
    if (mirror) {
        const cuZEMRA3DSolver_State shown = Mirrored(state);
        if (mirror->Publish(&shown)) {
            monitorStop = true;
            state.stopRequested = 1;
        }
    }
    if (state.state == cuZEMRA3DSolver_StateIterating)
        reporter.Update(stepsBefore + state.step);
}

void ProgressRelay::BeginRun(int64_t total)
{
    runTotal = total;
    runDone = 0;
    stepsBefore = 0;
    runStart = std::chrono::steady_clock::now();
}

cuZEMRA3DSolver_State ProgressRelay::Mirrored(const cuZEMRA3DSolver_State& state)
{
    cuZEMRA3DSolver_State shown = state;
    if (runTotal < 0)
        return shown;
    if (state.state == cuZEMRA3DSolver_StateIterating)
        runDone = stepsBefore + state.step;
    // Between batches the library is idle, the run is not; file writes show as themselves.
    if (state.state != cuZEMRA3DSolver_StateIterating && state.state != cuZEMRA3DSolver_StateIdle)
        return shown;
    constexpr int64_t largest = std::numeric_limits<int32_t>::max();
    shown.state = cuZEMRA3DSolver_StateIterating;
    shown.step = static_cast<int32_t>(std::min(runDone, largest));
    shown.totalSteps = static_cast<int32_t>(std::min(runTotal, largest));
    // The run's own time a step, dumps and the pauses between batches included, so that the
    // estimate of the time left holds; before the first step the library's average.
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - runStart).count();
    if (runDone > 0)
        shown.averageStepMs = elapsedMs / static_cast<double>(runDone);
    return shown;
}

bool ProgressRelay::StopRequested() const
{
    return monitorStop || StopSignal::Requested();
}

std::string ProgressRelay::CurrentFile() const
{
    if (!record)
        return "";
    const cuZEMRA3DSolver_State& state = *cuZEMRA3DSolver_StateFields(record);
    return std::string(state.currentFile, strnlen(state.currentFile, sizeof state.currentFile));
}
