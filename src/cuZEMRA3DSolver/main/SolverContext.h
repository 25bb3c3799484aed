#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cuZEMRA3DSolver/Solver/Devices/DeviceList.h"
#include "cuZEMRA3DSolver/Solver/Devices/DevicePlan.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"
#include "cuZEMRA3DSolver/main/LoadedAnalysis.h"
#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverTypes.h"

class Model;
class Solver;

// Everything the C interface keeps between calls; the library holds exactly one. Each method
// is one exported function with its gate, error recording and progress publication.
//
// Calls must not overlap. One that arrives while another runs (from a progress callback, or from
// another thread) is refused at once with code 45 and changes nothing, not even the last error:
// only the refused caller's thread sees code 45 through GetLastError and GetLastErrorString, until
// its next call. Those two are never refused; the stop flag of the progress record is memory, not
// a call, and keeps working.
class SolverContext {
public:
    static constexpr int32_t ErrorTextSize = 8192;
    static constexpr int32_t WarningsSize = 16384;

    SolverContext();
    ~SolverContext();
    SolverContext(const SolverContext&) = delete;
    SolverContext& operator=(const SolverContext&) = delete;

    int32_t GetLastError() const;
    const char* GetLastErrorString() const;
    void Initialize(bool useCuda);
    int32_t GetDeviceCount();
    void GetDeviceInfo(int32_t index, DeviceInfo* info);
    void ChooseSolver(int32_t solverId, int32_t deviceCount, int32_t partsOrExponent, int32_t threadsPerBlock);
    void LoadAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName);
    void GetAnalysisInfo(AnalysisInfo* info);
    int32_t Iterate(int32_t steps);
    void GetBenchmarkInfo(BenchmarkInfo* info);
    const void* GetSensorData(int32_t sensorId, bool* isDouble, uint32_t* columns, int32_t* rows);
    void SaveSensorData(int32_t sensorId);
    void ClearSensorBuffer(int32_t sensorId);
    void DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName,
                  const char* resultsName);
    void WriteSnapshot(const char* fileName, const char* output, int32_t planeAxis, int32_t planeCoordinate);
    int32_t GetSensorCount();
    void GetSensorInfo(int32_t index, SensorInfo* info);
    int32_t GetMaterialCount();
    void GetMaterialInfo(int32_t index, MaterialInfo* info);
    void CleanUp();
    const char* CheckAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName);
    void CheckField(FieldCheckInfo* info);
    void StableTimeStep(int32_t neighbourhood, const char* fileName, int32_t threads,
                        cuZEMRA3DSolver_StepProgress progress, void* user, StableTimeStepInfo* info);
    const char* GetWarnings();
    const void* GetData(int32_t setId, const char* columns, bool* isDouble, int32_t* count);
    void PutData(int32_t setId, const char* columns, bool isDouble, int32_t count, const void* data);
    void SetError(int32_t code, const char* text);
    SolverState* SetCallbacks(SolverState::NotifyCallback notify, SolverState::StopChangedCallback stopChanged);

    const SolverSelection& Selection() const { return selection; }
    const DeviceList& Devices() const { return devices; }
    const DevicePlan& Plan() const { return plan; }
    // Lets unit tests drive the frame with a solver of their own instead of loading a file.
    void AdoptAnalysis(std::unique_ptr<LoadedAnalysis> loaded) { analysis = std::move(loaded); }

private:
    // Holds the context for one call. False when another call holds it; the refusal is then
    // recorded for the calling thread alone.
    class Claim {
    public:
        explicit Claim(SolverContext& context);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        explicit operator bool() const { return owner != nullptr; }

    private:
        SolverContext* owner;
    };

    // Codes 1 to 10 (and negative ones) keep every guarded call closed.
    bool GateClosed() const { return lastError != 0 && lastError < 11; }
    // Runs `work` inside the one exception handler; false when it failed.
    template <typename Work>
    bool Run(Work&& work);
    // What the environment made the library do otherwise than asked, for the selected solver:
    // a refused ZEMRA_CPU_UPDATE (CPU), the host devices' configuration (devices).
    std::string EnvironmentWarnings() const;
    // Gate, `work` in the handler, then the idle notification every guarded call ends with.
    template <typename Work>
    void Guarded(Work&& work);
    void Record(int32_t code, const char* text);
    void RecordSuccess();
    Solver& LoadedSolver();
    const Model& LoadedModel();
    static void RequirePlaneCoordinate(int32_t planeAxis, int32_t planeCoordinate);
    void Discard();

    // Set while a call holds the context.
    std::atomic_flag busy;
    std::atomic<int32_t> lastError;
    char lastErrorText[ErrorTextSize];
    char warnings[WarningsSize];
    AnalysisInfo analysisInfo;
    SolverSelection selection;
    DeviceList devices;
    DevicePlan plan;
    std::unique_ptr<LoadedAnalysis> analysis;
    SolverState progress;
    std::string findings;  // of the last CheckAnalysis
};
