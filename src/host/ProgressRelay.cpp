#include "host/ProgressRelay.h"

#include <cstring>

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
    if (mirror && mirror->Publish(&state)) {
        monitorStop = true;
        state.stopRequested = 1;
    }
    if (state.state == cuZEMRA3DSolver_StateIterating)
        reporter.Update(stepsBefore + state.step);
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
