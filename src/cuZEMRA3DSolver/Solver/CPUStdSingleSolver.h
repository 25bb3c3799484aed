#pragma once
#include <cstdint>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "cuZEMRA3DSolver/Solver/CPUUpdatePlan.h"
#include "cuZEMRA3DSolver/Solver/StdSingleSolver.h"

// The standard scheme on the host processor, on the calling thread and N-1 workers. Each thread
// updates one contiguous range of the calculated entries; every entry gets the same arithmetic
// whichever thread computes it, so the result does not depend on N.
class CPUStdSingleSolver : public StdSingleSolver {
public:
    enum Level { Prev = 0, Cur = 1, Next = 2 };

    CPUStdSingleSolver(int32_t threadCount, SolverState* progress);
    ~CPUStdSingleSolver() override;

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
    void ApplyPointExcitation(int32_t actuator, double value) override;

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
    // Component 0..2 (u, v, w) at a time level; E values of the element type.
    void* Field(int component, Level level) const { return levels[component][level]; }
    uint32_t StagedSamples() const { return sampleCount; }
    uint64_t SampleBufferSize() const { return sampleBufferSize; }
    uint32_t SetChunkEntries() const { return setChunkEntries; }

private:
    struct Worker {
        int32_t number = 0;
        std::thread thread;
        std::binary_semaphore start{0};
        std::binary_semaphore done{0};
    };

    // A piezo turned into flat point tables once at load.
    struct PreparedPiezo {
        uint64_t sampleCount = 0;
        std::vector<int64_t> gridIndex;   // -1: the point's cell lies outside the grid
        std::vector<uint16_t> mode;
        std::vector<int32_t> columns;     // 12 per point: slot k, direction d at 3k + d; -1 empty
        std::vector<uint8_t> coefficients;  // 4 per point, element type
        std::vector<uint8_t> samples;       // column j, sample c at j * sampleCount + c, element type
    };

    // The material arrays and the nine displacement arrays of this step's levels.
    template <typename T>
    StdFields<T> Fields() const;
    template <typename T>
    void UpdateShareT(int32_t thread, int32_t threadCount);
    template <typename T>
    void UpdateThreadT(int32_t thread);
    template <typename T>
    void SampleSensorsT();
    template <typename T>
    void ApplyPointExcitationT(int32_t actuator, double value);
    template <typename T>
    void PreparePiezoT(size_t index, PreparedPiezo& prepared);
    template <typename T>
    void ApplyPiezoT(size_t index, const PreparedPiezo& prepared);
    template <typename T>
    void ReadSetValuesT(const int32_t* entries, uint32_t count, void* records);
    template <typename T>
    void WriteSetValuesT(const int32_t* entries, uint32_t count, const void* records, const bool present[6]);
    void WorkerLoop(Worker& worker);
    void StopThreads();

    int32_t threadCount;
    std::unique_ptr<uint8_t[]> displacementBlock;
    void* levels[3][3] = {};

    std::unique_ptr<uint8_t[]> sampleBuffer;
    uint64_t sampleBufferSize = 0;
    uint64_t sampleHeaderSize = 0;
    uint64_t sampleRecordSize = 0;
    uint32_t sampleCount = 0;

    std::unique_ptr<uint8_t[]> setBuffer;

    std::vector<PreparedPiezo> preparedPiezos;

    CPUUpdatePlan plan;
    bool referenceUpdate = false;

    std::vector<std::unique_ptr<Worker>> workers;
    volatile uint8_t stopByte = 0;
};
