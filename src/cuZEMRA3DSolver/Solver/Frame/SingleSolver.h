#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Grid/CellGrid.h"
#include "cuZEMRA3DSolver/Solver/Scheme/AbsorbingLayer.h"
#include "cuZEMRA3DSolver/Solver/Grid/Neighbourhood.h"
#include "cuZEMRA3DSolver/Solver/Frame/SensorSolver.h"
#include "cuZEMRA3DSolver/Solver/Frame/SingleSolverInterface.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"
#include "cuZEMRA3DSolver/Solver/Grid/Translation.h"

class Model;
class PiezoInterpolation;
class SensorRuntime;
class SetRuntime;

// The frame of every single-model solver: prepares the analysis, places actuators, sensors and
// sets on the entries, runs one time step as a fixed sequence of timed sections, drives the
// excitation tables and answers sensor, dump and set requests. Everything that touches the field
// arrays goes through SingleSolverInterface. The frame changes the loaded model only through the
// calls marked below.
class SingleSolver : public SensorSolver, public SingleSolverInterface {
public:
    // `progress` (may be null) receives the activities of saving, dumping and set transfers.
    explicit SingleSolver(SolverState* progress);
    ~SingleSolver() override;

    void InitAnalysis(Model* model, bool doublePrecision, int32_t neighbourhood) override;
    void GetAnalysisInfo(AnalysisInfo* info) override;
    void GetWarnings(char* buffer, int32_t bufferSize) override;
    double Iterate() override;
    const TimingStats* GetBenchmark() override { return stats; }
    void DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName,
                  const char* resultsName) override;
    void WriteSnapshot(const char* fileName, const char* output, int32_t planeAxis, int32_t planeCoordinate) override;
    FieldCheckInfo CheckField() override;
    const void* GetSetData(int32_t setId, const char* columns, bool* isDouble, int32_t* count) override;
    void PutSetData(int32_t setId, const char* columns, bool isDouble, int32_t count, const void* data) override;

    void PlaceActuators() override;
    void PlaceSensors() override;
    void PlaceSets() override;

    // The physical number of the first listed CUDA device, made current when the analysis is
    // initialised; -1 (the default) when the device list is empty.
    void SetFirstDevice(int32_t physicalDevice) { firstDevice = physicalDevice; }

    // Appends one sample record of every sensor to the staging buffer.
    virtual void SampleSensors() = 0;

    enum Section { StepSection = 0, IterateSection = 1, SensorSection = 2, ExcitationSection = 3 };

    bool DoublePrecision() const { return doublePrecision; }
    int32_t Nx() const { return nx; }
    int32_t Ny() const { return ny; }
    int32_t Nz() const { return nz; }
    const CellGrid& Grid() const { return grid; }
    // Whether the solver applies the model's ABSORBING section (the standard solvers do).
    virtual bool AppliesAbsorbingLayer() const { return true; }
    // The model's absorbing layer on this grid (inactive without one).
    const AbsorbingLayer& Layer() const { return layer; }
    const Neighbourhood& Cells() const { return neighbourhood; }
    Model* GetModel() const { return model; }
    int32_t OffsetX() const { return offset[0]; }
    int32_t OffsetY() const { return offset[1]; }
    int32_t OffsetZ() const { return offset[2]; }
    const std::vector<int32_t>& ActuatorEntries() const { return actuatorEntries; }
    const std::vector<std::unique_ptr<PiezoInterpolation>>& Piezos() const { return piezos; }
    const std::map<int32_t, std::unique_ptr<SensorRuntime>>& Sensors() const { return sensors; }
    const std::map<int32_t, std::unique_ptr<SetRuntime>>& Sets() const { return sets; }
    const Translation& Entries() const { return translation; }
    // Entries of the sensors in ascending id order.
    const std::vector<int32_t>& SensorEntries() const { return sensorEntries; }

protected:
    SensorRuntime* SensorById(int32_t sensorId) override;
    // Hands `count` staged sample records (`recordSize` bytes each: four values per sensor, the
    // sensors in id order) to the sensors, oldest first. When a sensor refuses a row (out of
    // memory), the rows handed over completely leave the front of `records`, `count` keeps the
    // rest, the sensors that already took the first remaining row are remembered, and the error
    // passes on; the next hand-over resumes there, so every row reaches every sensor once.
    void HandOverSamples(uint8_t* records, uint64_t recordSize, uint32_t& count);
    SolverState& Progress() override;
    // Grid x, y, z of every entry (read by the set columns cx, cy, cz).
    void EntryCoordinates(const uint16_t* coords[3]) const;
    // The index map and entry coordinates of the neighbourhood (`calculated` and `entries` counts).
    void BuildIndexMap(uint64_t calculated, uint64_t entries);
    // Entry of a model position, or -1 when it lies outside the grid or has no entry.
    int32_t EntryOf(int32_t x, int32_t y, int32_t z) const
    {
        return translation.EntryOfModelPosition(x, y, z, offset[0], offset[1], offset[2]);
    }

    // rho, mu and lambda of every entry from the material of its cell (at the cell's temperature
    // when the material depends on it); records in the material table which materials missed or
    // ignored temperatures and prepares its warnings.
    template <typename T>
    void FillMaterials(MaterialRepository& materials, T* rho, T* mu, T* lambda, uint64_t entries);

    // The changes the frame makes to the loaded model, each in one place.
    // Widens the model's bounds by the neighbourhood's margin and moves their minimum to (0, 0, 0).
    void NormalizeModelBounds(int32_t neighbourhoodType);
    // Frees the model's cube list once the grid holds it.
    void ReleaseModelCubes();
    // Counts one step on the sample counter of every actuator, and of every piezo.
    void AdvanceActuatorCounter(size_t actuator);
    void AdvancePiezoCounters();

    SolverState* progress;
    SolverState ownProgress;
    int32_t firstDevice = -1;
    bool doublePrecision = false;
    double cellSize = 0.0, timeStep = 0.0, cellSize2 = 0.0, timeStep2 = 0.0;
    int32_t nx = 0, ny = 0, nz = 0;
    int32_t offset[3] = {0, 0, 0};
    CellGrid grid;
    AbsorbingLayer layer;
    Neighbourhood neighbourhood;
    Model* model = nullptr;
    Translation translation;
    std::vector<int32_t> actuatorEntries;
    std::vector<int32_t> sensorEntries;
    std::vector<std::unique_ptr<PiezoInterpolation>> piezos;
    std::map<int32_t, std::unique_ptr<SensorRuntime>> sensors;
    std::map<int32_t, std::unique_ptr<SetRuntime>> sets;
    TimingStats stats[4];
    // The set transfer chunk: entry indices, then records; set by the concrete solver's
    // allocation of the set buffer.
    uint8_t* setTransfer = nullptr;
    uint32_t setChunkEntries = 0;
    // Sensors (in id order) that already hold the first staged record.
    size_t sensorsHandedFirstRecord = 0;

private:
    void Excite();
};
