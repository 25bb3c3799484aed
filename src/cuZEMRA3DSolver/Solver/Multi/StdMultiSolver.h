#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Multi/ModelPart.h"
#include "cuZEMRA3DSolver/Solver/Multi/MultiDumpView.h"
#include "cuZEMRA3DSolver/Solver/Multi/MultiSetRuntime.h"
#include "cuZEMRA3DSolver/Solver/Frame/SensorSolver.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"
#include "cuZEMRA3DSolver/Solver/Grid/WholeModelGrid.h"

class SensorRuntime;

// The standard scheme over a model cut into slabs, each slab a part on its own device. Every
// phase of a step is launched on all parts before any part is waited for, so the devices work
// side by side; after the update each pair of neighbours swaps its border slices.
class StdMultiSolver : public SensorSolver {
public:
    // Per part, in part order: the device it runs on and that device's chosen and maximum
    // threads per block.
    StdMultiSolver(std::vector<int32_t> partDevices, std::vector<int32_t> threadsPerBlock,
                   std::vector<int32_t> maxThreadsPerBlock, SolverState* progress);
    ~StdMultiSolver() override;

    void InitAnalysis(Model* model, bool doublePrecision, int32_t neighbourhood) override;
    void GetAnalysisInfo(AnalysisInfo* info) override;
    void GetWarnings(char* buffer, int32_t bufferSize) override;
    double Iterate() override;
    void FlushSensors() override;
    const TimingStats* GetBenchmark() override { return stats; }
    void DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName,
                  const char* resultsName) override;
    const void* GetSetData(int32_t setId, const char* columns, bool* isDouble, int32_t* count) override;
    void PutSetData(int32_t setId, const char* columns, bool isDouble, int32_t count, const void* data) override;
    void WriteSnapshot(const char* fileName, const char* output, int32_t planeAxis, int32_t planeCoordinate) override;
    FieldCheckInfo CheckField() override;

    enum Section { StepSection = 0, IterateSection = 1, SensorSection = 2, ExcitationSection = 3 };

    const WholeModelGrid& Whole() const { return whole; }
    int32_t DivisionNumber() const { return division; }
    const std::vector<std::unique_ptr<ModelPart>>& Parts() const { return parts; }
    const std::map<int32_t, std::unique_ptr<MultiSetRuntime>>& Sets() const { return sets; }
    uint64_t Steps() const { return steps; }
    double SimulatedTime() const { return simulatedTime; }

protected:
    SolverState& Progress() override;
    SensorRuntime* SensorById(int32_t sensorId) override;
    // The parts' fields as the dump writers see them.
    MultiDumpView DescribeFields() const;

    std::vector<int32_t> partDevices, threadsPerBlock, maxThreadsPerBlock;
    SolverState* progress;
    SolverState ownProgress;
    Model* model = nullptr;
    bool doublePrecision = false;
    uint64_t steps = 0;
    double simulatedTime = 0.0;
    WholeModelGrid whole;
    int32_t division = 0;
    std::vector<std::unique_ptr<ModelPart>> parts;
    // Sensors by id, held by the parts that record them.
    std::map<int32_t, SensorRuntime*> sensors;
    std::map<int32_t, std::unique_ptr<MultiSetRuntime>> sets;
    TimingStats stats[4];
};
