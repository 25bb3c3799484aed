/*
 * Publishes the solver's progress in a record that a host observes. Setters store one field and
 * may call the host back; the sequence methods chain them and ask for notification only on the
 * last, so the host is called once the group is complete. The stop flag travels the other way: the
 * host raises it and the solver polls it, hence the atomic access.
 */
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

#include <atomic>
#include <cstring>

namespace {

// Clearing the whole field first removes the tail of a longer earlier name and guarantees the
// terminator. A name of 300 characters keeps its first 255. The source must not lie inside the
// field, as it would be erased before the copy.
void CopyName(char (&field)[SolverState::NameSize], const char* name)
{
    std::memset(field, 0, sizeof field);
    if (name)
        std::memcpy(field, name, strnlen(name, SolverState::NameSize - 1));
}

}  // namespace

void SolverState::Reset()
{
    // A bytewise clear is valid because the record is trivially copyable, which the header
    // asserts.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    notify = nullptr;
    stopChanged = nullptr;
}

void SolverState::Notify(bool wanted)
{
    if (wanted && notify)
        notify(this);
}

void SolverState::SetState(int32_t value, bool wanted)
{
    state = value;
    Notify(wanted);
}

void SolverState::SetStop(bool value, bool wanted)
{
    // Relaxed order suffices because the flag guards no other data.
    std::atomic_ref<int32_t>(stopRequested).store(value ? 1 : 0, std::memory_order_relaxed);
    // Runs whatever `wanted` says and even if the value did not change, so the silent clearing in
    // BeginBatch still reaches this callback.
    if (stopChanged)
        stopChanged(value);
    Notify(wanted);
}

void SolverState::SetStep(int32_t value, bool wanted)
{
    step = value;
    Notify(wanted);
}

void SolverState::SetTotal(int32_t value, bool wanted)
{
    totalSteps = value;
    Notify(wanted);
}

void SolverState::SetAverage(double value, bool wanted)
{
    averageStepMs = value;
    Notify(wanted);
}

void SolverState::SetAnalysisFile(const char* name, bool wanted)
{
    CopyName(analysisFile, name);
    Notify(wanted);
}

void SolverState::SetCurrentFile(const char* name, bool wanted)
{
    CopyName(currentFile, name);
    Notify(wanted);
}

SolverState* SolverState::SetCallbacks(NotifyCallback notifyCallback, StopChangedCallback stopChangedCallback)
{
    notify = notifyCallback;
    stopChanged = stopChangedCallback;
    return this;
}

bool SolverState::StopRequested() const
{
    // The host writes this int32 from another thread; an atomic read keeps that race benign.
    auto& flag = const_cast<int32_t&>(stopRequested);
    return std::atomic_ref<int32_t>(flag).load(std::memory_order_relaxed) == 1;
}

void SolverState::BeginLoad(const char* analysisFileName)
{
    SetState(StateLoading, false);
    SetAnalysisFile(analysisFileName, true);
}

void SolverState::LoadFailed()
{
    SetAnalysisFile(nullptr, true);
}

void SolverState::BeginBatch(int32_t requestedSteps)
{
    // Drops a stop request left from before the batch. The later setters do not touch the flag, so
    // a request arriving after this line survives.
    SetStop(false, false);
    SetState(StateIterating, false);
    SetStep(0, false);
    SetTotal(requestedSteps, true);
}

void SolverState::StepDone(int32_t stepsDone, double averageMs)
{
    SetStep(stepsDone, false);
    SetAverage(averageMs, true);
}

void SolverState::BeginFileOutput(Activity activity, const char* fileName)
{
    SetState(activity, false);
    SetCurrentFile(fileName, true);
}

void SolverState::BeginSetTransfer(Activity activity)
{
    SetState(activity, true);
}

void SolverState::CleanUp()
{
    SetState(StateIdle, false);
    SetAnalysisFile(nullptr, true);
}

void SolverState::Idle()
{
    SetState(StateIdle, true);
}
