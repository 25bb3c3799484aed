#include "cuZEMRA3DSolver/main/SolverContext.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <exception>
#include <limits>
#include <new>

#include "cuZEMRA3DReader/Checks/AnalysisCheck.h"
#include "cuZEMRA3DReader/Checks/StabilityReport.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/Reader.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUUpdatePlan.h"
#include "cuZEMRA3DSolver/Solver/Frame/Solver.h"
#include "cudahost/DeviceRuntime.h"
#include "cuZEMRA3DSolver/Solver/Checks/StableStep.h"
#include "cudahost/FlushSubnormals.h"

namespace {

void CopyText(char* to, std::size_t size, const char* text)
{
    const std::size_t n = text ? strnlen(text, size - 1) : 0;
    if (n)
        std::memcpy(to, text, n);
    to[n] = '\0';
}

// The context whose last call from this thread was refused because another call held it.
thread_local const SolverContext* refusedHere = nullptr;

const char NoWarnings[] = "";

void ResetAnalysisInfo(AnalysisInfo& info)
{
    std::memset(&info, 0, sizeof info);
    info.nx = info.ny = info.nz = -1;
    info.modelCells = info.calculatedNodes = info.allNodes = -1;
    info.hostMemoryMiB = info.deviceMemoryMiB = -1;
}

}  // namespace

SolverContext::SolverContext()
{
    Record(SolverMessages::NotInitialized.code, SolverMessages::NotInitialized.text);
    warnings[0] = '\0';
    ResetAnalysisInfo(analysisInfo);
    progress.Reset();
    plan.Reset(devices);
}

SolverContext::~SolverContext()
{
    // The library holds its one context for as long as it is loaded: this is its unload.
    if (analysis)
        analysis->GetSolver().PrepareUnload();
    Discard();
}

SolverContext::Claim::Claim(SolverContext& context) : owner(&context)
{
    const bool taken = context.busy.test_and_set(std::memory_order_acquire);
    if (taken)
        owner = nullptr;
    // This thread's last call is this one, admitted or not.
    refusedHere = taken ? &context : nullptr;
}

SolverContext::Claim::~Claim()
{
    if (!owner)
        return;
    // Calls refused from this call's own callbacks end with it: its caller reads its outcome.
    if (refusedHere == owner)
        refusedHere = nullptr;
    owner->busy.clear(std::memory_order_release);
}

int32_t SolverContext::GetLastError() const
{
    return refusedHere == this ? SolverMessages::CallOverlaps.code : lastError.load(std::memory_order_relaxed);
}

const char* SolverContext::GetLastErrorString() const
{
    return refusedHere == this ? SolverMessages::CallOverlaps.text : lastErrorText;
}

void SolverContext::Record(int32_t code, const char* text)
{
    if (refusedHere == this)
        refusedHere = nullptr;
    lastError.store(code, std::memory_order_relaxed);
    CopyText(lastErrorText, sizeof lastErrorText, text);
}

void SolverContext::RecordSuccess()
{
    Record(SolverMessages::NoError.code, SolverMessages::NoError.text);
}

template <typename Work>
bool SolverContext::Run(Work&& work)
{
    // The library computes with subnormals flushed to zero; the caller's mode comes back after.
    const zdev::FlushSubnormals flush;
    // Nothing may escape into a C caller.
    try {
        work();
        return true;
    } catch (Exception& e) {
        Record(e.code(), e.description());
    } catch (const std::bad_alloc&) {
        Record(SolverMessages::OutOfMemory.code, SolverMessages::OutOfMemory.text);
    } catch (const std::exception&) {
        Record(SolverMessages::InternalFailure.code, SolverMessages::InternalFailure.text);
    } catch (...) {
        Record(SolverMessages::InternalFailure.code, SolverMessages::InternalFailure.text);
    }
    return false;
}

template <typename Work>
void SolverContext::Guarded(Work&& work)
{
    if (GateClosed())
        return;
    if (Run(work))
        RecordSuccess();
    progress.Idle();
}

Solver& SolverContext::LoadedSolver()
{
    if (!analysis)
        ZEMRA_THROW(SolverMessages::ModelNotLoaded);
    return analysis->GetSolver();
}

const Model& SolverContext::LoadedModel()
{
    LoadedSolver();
    if (!analysis->GetModel())
        ZEMRA_THROW(SolverMessages::ModelNotLoaded);
    return *analysis->GetModel();
}

void SolverContext::Discard()
{
    analysis.reset();
    ResetAnalysisInfo(analysisInfo);
}

void SolverContext::Initialize(bool useCuda)
{
    const Claim claim(*this);
    if (!claim)
        return;
    devices.Discover(useCuda);
    plan.Reset(devices);
    RecordSuccess();
}

int32_t SolverContext::GetDeviceCount()
{
    const Claim claim(*this);
    return claim ? devices.Count() : 0;
}

void SolverContext::GetDeviceInfo(int32_t index, DeviceInfo* info)
{
    const Claim claim(*this);
    if (claim && info)
        *info = devices.Info(index);
}

void SolverContext::ChooseSolver(int32_t solverId, int32_t deviceCount, int32_t partsOrExponent,
                                 int32_t threadsPerBlock)
{
    const Claim claim(*this);
    if (!claim)
        return;
    // The plan is reset even when the gate turns the call away.
    plan.Reset(devices);
    Guarded([&] { selection = plan.Choose(devices, solverId, deviceCount, partsOrExponent, threadsPerBlock); });
}

void SolverContext::LoadAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName)
{
    const Claim claim(*this);
    if (!claim || GateClosed())
        return;
    const char* name = fileName ? fileName : "";
    progress.BeginLoad(name);
    std::string environment;
    const bool loaded = Run([&] {
        Discard();
        warnings[0] = '\0';
        environment = EnvironmentWarnings();
        analysis = LoadedAnalysis::Load(name, doublePrecision, neighbourhood, selection, devices, plan, progress);
        Solver& solver = analysis->GetSolver();
        solver.GetAnalysisInfo(&analysisInfo);
        solver.GetWarnings(warnings, WarningsSize);
        warnings[WarningsSize - 1] = '\0';
    });
    // After the solver's own, and after a failed load too: they may be why it failed.
    const std::size_t used = strnlen(warnings, WarningsSize - 1);
    CopyText(warnings + used, WarningsSize - used, environment.c_str());
    if (loaded)
        RecordSuccess();
    progress.Idle();
    if (!loaded) {
        Discard();
        progress.LoadFailed();
    }
}

void SolverContext::GetAnalysisInfo(AnalysisInfo* info)
{
    const Claim claim(*this);
    if (claim && info)
        *info = analysisInfo;
}

int32_t SolverContext::Iterate(int32_t steps)
{
    const Claim claim(*this);
    if (!claim || GateClosed())
        return 0;
    int32_t done = 0;
    Solver* solver = nullptr;
    const bool batchDone = Run([&] {
        solver = &LoadedSolver();
        progress.BeginBatch(steps);
        while (done < steps) {
            const double average = solver->Iterate();
            ++done;
            progress.StepDone(done, average);
            if (progress.StopRequested())
                ZEMRA_THROW(SolverMessages::Stopped);
        }
    });
    progress.Idle();
    if (solver) {
        // What the batch recorded reaches the buffers even when it ended early.
        auto flush = [&] { solver->FlushSensors(); };
        if (batchDone) {
            if (Run(flush))
                RecordSuccess();
        } else {
            const int32_t code = lastError;
            char text[ErrorTextSize];
            std::memcpy(text, lastErrorText, sizeof text);
            Run(flush);
            Record(code, text);
        }
    }
    return done;
}

void SolverContext::GetBenchmarkInfo(BenchmarkInfo* info)
{
    if (!info)
        return;
    std::memset(info, 0, sizeof *info);
    const Claim claim(*this);
    if (!claim || GateClosed() || !analysis)
        return;
    Run([&] {
        const TimingStats* stats = analysis->GetSolver().GetBenchmark();
        if (!stats)
            return;
        for (int k = 0; k < 4; ++k) {
            info->stats[k].count = stats[k].count;
            info->stats[k].minAt = stats[k].minAt;
            info->stats[k].maxAt = stats[k].maxAt;
            info->stats[k].min = stats[k].min;
            info->stats[k].max = stats[k].max;
            info->stats[k].avg = stats[k].avg;
        }
    });
}

const void* SolverContext::GetSensorData(int32_t sensorId, bool* isDouble, uint32_t* columns, int32_t* rows)
{
    if (rows)
        *rows = -1;
    const Claim claim(*this);
    if (!claim)
        return nullptr;
    const void* data = nullptr;
    Guarded([&] {
        bool precision = false;
        uint32_t columnCount = 0;
        int32_t rowCount = -1;
        data = LoadedSolver().GetSensorData(sensorId, &precision, &columnCount, &rowCount);
        if (isDouble)
            *isDouble = precision;
        if (columns)
            *columns = columnCount;
        if (rows)
            *rows = rowCount;
    });
    return data;
}

void SolverContext::SaveSensorData(int32_t sensorId)
{
    const Claim claim(*this);
    if (claim)
        Guarded([&] { LoadedSolver().SaveSensorData(sensorId); });
}

void SolverContext::ClearSensorBuffer(int32_t sensorId)
{
    const Claim claim(*this);
    if (claim)
        Guarded([&] { LoadedSolver().ClearSensorBuffer(sensorId); });
}

void SolverContext::DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName,
                             const char* resultsName)
{
    const Claim claim(*this);
    if (claim)
        Guarded([&] {
            Solver& solver = LoadedSolver();
            RequirePlaneCoordinate(planeAxis, planeCoordinate);
            solver.DumpData(dumpId, planeAxis, planeCoordinate, coordsName, resultsName);
        });
}

void SolverContext::WriteSnapshot(const char* fileName, const char* output, int32_t planeAxis, int32_t planeCoordinate)
{
    const Claim claim(*this);
    if (claim)
        Guarded([&] {
            Solver& solver = LoadedSolver();
            RequirePlaneCoordinate(planeAxis, planeCoordinate);
            solver.WriteSnapshot(fileName, output, planeAxis, planeCoordinate);
        });
}

// Planes are compared as 16-bit values, so 65538 would write the plane 2 and INT_MAX the plane -1:
// a coordinate no model position can have is refused instead.
void SolverContext::RequirePlaneCoordinate(int32_t planeAxis, int32_t planeCoordinate)
{
    if (planeAxis >= 1 && planeAxis <= 3
        && (planeCoordinate < std::numeric_limits<int16_t>::min()
            || planeCoordinate > std::numeric_limits<int16_t>::max()))
        ZEMRA_THROW(SolverMessages::InvalidArgument);
}

int32_t SolverContext::GetSensorCount()
{
    const Claim claim(*this);
    if (!claim)
        return 0;
    int32_t count = 0;
    Guarded([&] { count = static_cast<int32_t>(LoadedModel().sensors.size()); });
    return count;
}

void SolverContext::GetSensorInfo(int32_t index, SensorInfo* info)
{
    const Claim claim(*this);
    if (!claim)
        return;
    Guarded([&] {
        const Model& model = LoadedModel();
        if (index < 0 || static_cast<std::size_t>(index) >= model.sensors.size())
            ZEMRA_THROW(SolverMessages::SensorNotFound);
        if (!info)
            ZEMRA_THROW(SolverMessages::InvalidArgument);
        const auto& [id, sensor] = *std::next(model.sensors.begin(), index);
        SensorInfo record{};
        record.id = id;
        record.x = sensor.x;
        record.y = sensor.y;
        record.z = sensor.z;
        record.outputCount = static_cast<int16_t>(std::min<std::size_t>(sensor.output.size(), INT16_MAX));
        for (std::size_t i = 0; i < sensor.output.size() && i + 1 < sizeof record.output; ++i)
            record.output[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(sensor.output[i])));
        record.startTime = model.startTime * 1e6;
        *info = record;
    });
}

int32_t SolverContext::GetMaterialCount()
{
    const Claim claim(*this);
    if (!claim)
        return 0;
    int32_t count = 0;
    Guarded([&] { count = LoadedModel().materials.Count() - 1; });
    return count;
}

void SolverContext::GetMaterialInfo(int32_t index, MaterialInfo* info)
{
    const Claim claim(*this);
    if (!claim)
        return;
    Guarded([&] {
        const Model& model = LoadedModel();
        if (index < 0 || index >= model.materials.Count() - 1 || !info)
            ZEMRA_THROW(SolverMessages::InvalidArgument);
        const int position = index + 1;  // position 0 is the air
        const Material& stored = model.materials[position];
        const Material m = stored.temperatureDependent ? Material(stored, model.roomTemperature) : stored;
        MaterialInfo record{};
        record.index = model.materials.Vec2File(position);
        record.temperatureDependent = stored.temperatureDependent ? 1 : 0;
        CopyText(record.name, sizeof record.name, stored.name.c_str());
        record.density = m.density;
        record.cl = m.longitudinalVelocity;
        record.ct = m.transverseVelocity;
        *info = record;
    });
}

void SolverContext::CleanUp()
{
    const Claim claim(*this);
    if (!claim || GateClosed())
        return;
    Discard();
    progress.CleanUp();
    RecordSuccess();
}

const char* SolverContext::CheckAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName)
{
    const Claim claim(*this);
    if (!claim)
        return NoWarnings;
    findings.clear();
    Guarded([&] {
        Model model;
        Reader reader(fileName ? fileName : "", false);
        reader.Execute(&model, doublePrecision);
        std::string text;
        for (const auto& line : AnalysisCheck::Errors(model, neighbourhood))
            text += "error: " + line + "\n";
        for (const auto& line : AnalysisCheck::Warnings(model, reader.MaterialFormats()))
            text += "warning: " + line + "\n";
        findings = std::move(text);
    });
    return findings.c_str();
}

void SolverContext::StableTimeStep(int32_t neighbourhood, const char* fileName, int32_t threads,
                                   cuZEMRA3DSolver_StepProgress progress, void* user, StableTimeStepInfo* info)
{
    StableTimeStepInfo found{};
    const Claim claim(*this);
    if (claim)
        Guarded([&] {
            Model model;
            Reader(fileName ? fileName : "", false).Execute(&model, true);
            const double interior = StabilityReport(model).Limit();
            StableStep::Progress follow;
            if (progress)
                follow = [&](int32_t done, int32_t most, double estimate) {
                    return progress(done, most, estimate, user);
                };
            const StableStep::Result r = StableStep::Of(model, neighbourhood, threads, follow);
            found = {r.timeStep, r.estimate, interior, r.bound, r.iterations, r.converged ? 1 : 0};
        });
    if (info)
        *info = found;
}

std::string SolverContext::EnvironmentWarnings() const
{
    if (selection.solverId == 1 && selection.deviceOrThreadCount != 0)
        return CPUUpdatePlan::PathWarning();
    return zdev::ConfigurationWarnings();
}

void SolverContext::CheckField(FieldCheckInfo* info)
{
    FieldCheckInfo found{};
    const Claim claim(*this);
    if (claim)
        Guarded([&] { found = LoadedSolver().CheckField(); });
    if (info)
        *info = found;
}

const char* SolverContext::GetWarnings()
{
    const Claim claim(*this);
    return claim ? warnings : NoWarnings;
}

const void* SolverContext::GetData(int32_t setId, const char* columns, bool* isDouble, int32_t* count)
{
    const Claim claim(*this);
    if (!claim)
        return nullptr;
    const void* data = nullptr;
    Guarded([&] {
        bool precision = false;
        int32_t points = 0;
        data = LoadedSolver().GetSetData(setId, columns ? columns : "", &precision, &points);
        if (isDouble)
            *isDouble = precision;
        if (count)
            *count = points;
    });
    return data;
}

void SolverContext::PutData(int32_t setId, const char* columns, bool isDouble, int32_t count, const void* data)
{
    const Claim claim(*this);
    if (!claim)
        return;
    Guarded([&] {
        Solver& solver = LoadedSolver();
        if (!data && count != 0)
            ZEMRA_THROW(SolverMessages::InvalidArgument);
        solver.PutSetData(setId, columns ? columns : "", isDouble, count, data);
    });
}

void SolverContext::SetError(int32_t code, const char* text)
{
    const Claim claim(*this);
    if (!claim)
        return;
    Record(code, text);
    progress.Idle();
}

SolverState* SolverContext::SetCallbacks(SolverState::NotifyCallback notify,
                                         SolverState::StopChangedCallback stopChanged)
{
    const Claim claim(*this);
    return claim ? progress.SetCallbacks(notify, stopChanged) : nullptr;
}
