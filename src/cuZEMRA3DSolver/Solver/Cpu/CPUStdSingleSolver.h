#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdCore.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUUpdatePlan.h"
#include "cuZEMRA3DSolver/Solver/Frame/StdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Cpu/StepSignal.h"
#include "cudahost/LibraryThread.h"

// The standard scheme on the host processor, on the calling thread and N-1 workers. Each thread
// updates one contiguous range of the calculated entries; every entry gets the same arithmetic
// whichever thread computes it, so the result does not depend on N. The arrays are handled by a
// CPUStdCore of the element type chosen at load; this class owns the memory and the threads.
class CPUStdSingleSolver : public StdSingleSolver {
public:
    enum Level { Prev = 0, Cur = 1, Next = 2 };

    CPUStdSingleSolver(int32_t threadCount, SolverState* progress);
    ~CPUStdSingleSolver() override;

    double Iterate() override;
    void FlushSensors() override;
    void SampleSensors() override;

    void MemoryUsage(uint64_t usage[4]) override;
    void DescribeFields(void* view) override;
    void ReadSetValues(const int32_t* entries, uint32_t count, void* records) override;
    void WriteSetValues(const int32_t* entries, uint32_t count, const void* records, const bool present[6]) override;
    void AllocSensorBuffer() override;
    void AllocSetBuffer() override;
    void AllocDeviceMemory() override {}
    void AllocFields() override;
    void PreparePiezos() override;
    void ApplyPiezos(int32_t actuatorCount) override;
    void StartThreads() override;
    void IterateFields() override;
    void RotateLevels() override;
    void PrepareUnload() override;
    void ApplyPointExcitation(int32_t actuator, double value) override;
    FieldShare LookAtField() override;

    // The straightforward update of one thread's share, entry by entry through the index map;
    // the reference any faster path must reproduce bit for bit.
    void UpdateShare(int32_t thread, int32_t threadCount);
    // The update of one thread's range as a step runs it (vectorised runs, see CPUUpdatePlan).
    void UpdateThread(int32_t thread);
    // Steps use the straightforward update instead (for comparisons and benchmarks).
    void UseReferenceUpdate(bool on) { referenceUpdate = on; }
    const CPUUpdatePlan& UpdatePlan() const { return plan; }

    int32_t ThreadCount() const { return threadCount; }
    int32_t WorkerCount() const { return int32_t(workers.size()); }
    // Component 0..2 (u, v, w) at a time level; E values of the element type (null before the
    // fields are allocated).
    void* Field(int component, Level level) const;
    uint32_t StagedSamples() const { return sampleCount; }
    uint64_t SampleBufferSize() const { return sampleBufferSize; }
    uint32_t SetChunkEntries() const { return setChunkEntries; }

private:
    struct Worker {
        int32_t number = 0;
        zdev::LibraryThread thread;
        StepSignal start;
        StepSignal done;
    };

    // Runs `work` on the typed core, once the fields exist.
    template <typename Work>
    void WithCore(Work&& work)
    {
        std::visit(
            [&](auto& c) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, std::monostate>)
                    work(c);
            },
            core);
    }
    // No room for one more record in the staging buffer.
    bool StagingFull() const;
    void WorkerLoop(Worker& worker);
    // Wakes the workers to leave and waits until each has; `unloading` when the library goes.
    void StopThreads(bool unloading);

    int32_t threadCount;
    std::unique_ptr<uint8_t[]> displacementBlock;
    // The element type chosen at load.
    std::variant<std::monostate, CPUStdCore<float>, CPUStdCore<double>> core;

    std::unique_ptr<uint8_t[]> sampleBuffer;
    uint64_t sampleBufferSize = 0;
    uint64_t sampleHeaderSize = 0;
    uint64_t sampleRecordSize = 0;
    uint32_t sampleCount = 0;

    std::unique_ptr<uint8_t[]> setBuffer;

    CPUUpdatePlan plan;
    bool referenceUpdate = false;

    std::vector<std::unique_ptr<Worker>> workers;
    volatile uint8_t stopByte = 0;
};
