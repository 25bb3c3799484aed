#include "cuZEMRA3DSolver/Solver/Frame/SingleSolver.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "cudahost/DeviceRuntime.h"
#include "cudahost/FlushSubnormals.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpMat.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpRequest.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpText.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"
#include "cuZEMRA3DSolver/Solver/Scheme/EntryMaterial.h"
#include "cuZEMRA3DSolver/Solver/Recording/SnapshotVtk.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoInterpolation.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Sets/SetRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

namespace {

// Records the time of one section into its statistics when it ends, also when it ends by an error.
class TimedSection {
public:
    explicit TimedSection(TimingStats& stats_) : stats(stats_), start(std::chrono::steady_clock::now()) {}
    ~TimedSection()
    {
        const std::chrono::duration<float, std::milli> ms = std::chrono::steady_clock::now() - start;
        stats.Update(double(ms.count()));
    }
    TimedSection(const TimedSection&) = delete;
    TimedSection& operator=(const TimedSection&) = delete;

private:
    TimingStats& stats;
    std::chrono::steady_clock::time_point start;
};

int16_t Margin(int32_t neighbourhoodType)
{
    return neighbourhoodType == 0 || neighbourhoodType == 1 ? 2 : neighbourhoodType == 2 ? 3 : 0;
}

}  // namespace

SingleSolver::SingleSolver(SolverState* progress_) : progress(progress_)
{
    ownProgress.Reset();
}

SolverState& SingleSolver::Progress()
{
    return progress ? *progress : ownProgress;
}

SingleSolver::~SingleSolver() = default;

void SingleSolver::InitAnalysis(Model* model_, bool doublePrecision_, int32_t neighbourhoodType)
{
    if (firstDevice >= 0 && zdev::SetDevice(firstDevice) != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::SelectDevice, int(firstDevice), "InitAnalysis");
    }
    model = model_;
    doublePrecision = doublePrecision_;

    NormalizeModelBounds(neighbourhoodType);
    const Bounds& b = model->bounds;
    offset[0] = b.offsetX;
    offset[1] = b.offsetY;
    offset[2] = b.offsetZ;
    const Cubes& cubes = model->cubes;
    grid.Build(int32_t(b.maxX) + 1, int32_t(b.maxY) + 1, int32_t(b.maxZ) + 1, offset[0], offset[1], offset[2],
               cubes.CubesPtr(), cubes.CubesCount(), cubes.TemperaturesPtr(), model->roomTemperature,
               cubes.DampingCubesPtr(), cubes.DampingCubesCount());
    ReleaseModelCubes();
    nx = grid.Nx();
    ny = grid.Ny();
    nz = grid.Nz();
    cellSize = model->cellSize;
    timeStep = model->timeStep;
    cellSize2 = cellSize * cellSize;
    timeStep2 = timeStep * timeStep;
    neighbourhood.Build(nx, ny, nz, grid.Materials(), neighbourhoodType);
    const int32_t size[3] = {nx, ny, nz};
    if (AppliesAbsorbingLayer())
        layer = AbsorbingLayer::ForModel(*model, size, Margin(neighbourhoodType));

    ComputeSizes();
    BuildIndexMapAndMaterials(model->materials);
    AllocDeviceMemory();
    PlaceActuators();
    PlaceSensors();
    AllocSensorBuffer();
    AllocFields();

    for (const Piezo* piezo : model->piezos)
        piezos.push_back(PiezoInterpolation::Prepare(*piezo));

    PreparePiezos();
    PlaceSets();
    AllocSetBuffer();
    StartThreads();
}

void SingleSolver::GetAnalysisInfo(AnalysisInfo* info)
{
    std::memset(info, 0, sizeof *info);
    info->precision = doublePrecision ? 1 : 0;
    info->cellSize = cellSize;
    info->timeStep = timeStep * 1000000.0;
    info->nx = nx;
    info->ny = ny;
    info->nz = nz;
    info->modelCells = int32_t(neighbourhood.CellCount());
    info->calculatedNodes = int32_t(neighbourhood.CalculatedCount());
    info->allNodes = int32_t(neighbourhood.AllCount());
    uint64_t usage[4] = {0, 0, 0, 0};
    MemoryUsage(usage);
    info->hostMemoryMiB = int32_t(std::ceil((double(usage[0]) / 1024.0 + double(usage[1]) / 1024.0) / 1024.0));
    info->deviceMemoryMiB = int32_t(std::ceil((double(usage[2]) / 1024.0 + double(usage[3]) / 1024.0) / 1024.0));
}

FieldCheckInfo SingleSolver::CheckField()
{
    const FieldShare share = LookAtField();
    FieldCheckInfo info{};
    info.nonFinite = share.nonFinite;
    info.values = share.values;
    info.largest = share.largest;
    if (share.first >= 0) {
        info.x = int32_t(translation.X()[share.first]) - offset[0];
        info.y = int32_t(translation.Y()[share.first]) - offset[1];
        info.z = int32_t(translation.Z()[share.first]) - offset[2];
    }
    return info;
}

void SingleSolver::GetWarnings(char* buffer, int32_t bufferSize)
{
    if (!buffer || bufferSize <= 0)
        return;
    const char* text = model ? model->materials.GetWarnings() : "";
    std::strncpy(buffer, text, size_t(bufferSize - 1));
    buffer[bufferSize - 1] = '\0';
}

double SingleSolver::Iterate()
{
    const zdev::FlushSubnormals flush;
    {
        TimedSection step(stats[StepSection]);
        {
            TimedSection t(stats[IterateSection]);
            IterateFields();
        }
        RotateLevels();
        {
            TimedSection t(stats[ExcitationSection]);
            Excite();
        }
        {
            TimedSection t(stats[SensorSection]);
            SampleSensors();
        }
    }
    return stats[StepSection].avg;
}

void SingleSolver::HandOverSamples(uint8_t* records, uint64_t recordSize, uint32_t& count)
{
    const uint64_t valueBlock = 4 * uint64_t(doublePrecision ? 8 : 4);
    uint32_t r = 0;
    try {
        for (; r < count; ++r) {
            const uint8_t* record = records + uint64_t(r) * recordSize;
            size_t s = 0;
            for (auto& [id, runtime] : sensors) {
                if (s >= sensorsHandedFirstRecord) {
                    runtime->Record(record + valueBlock * s);
                    sensorsHandedFirstRecord = s + 1;
                }
                ++s;
            }
            sensorsHandedFirstRecord = 0;
        }
    } catch (...) {
        if (r > 0) {
            std::memmove(records, records + uint64_t(r) * recordSize, uint64_t(count - r) * recordSize);
            count -= r;
        }
        throw;
    }
    count = 0;
}

void SingleSolver::Excite()
{
    const std::vector<Actuator>& actuators = model->actuators;
    for (size_t k = 0; k < actuators.size(); ++k) {
        const Actuator& a = actuators[k];
        const int64_t c = a.startStep;
        const int64_t n = a.table ? int64_t(a.table->count) : 0;
        if (c >= 0 && c < n) {
            const double x = a.processing == 1 ? a.table->Get(uint64_t(n - 1 - c)) : a.table->Get(uint64_t(c));
            ApplyPointExcitation(int32_t(k), x * a.amplitude);
        }
        AdvanceActuatorCounter(k);
    }
    ApplyPiezos(int32_t(actuators.size()));
    AdvancePiezoCounters();
}

void SingleSolver::NormalizeModelBounds(int32_t neighbourhoodType)
{
    model->bounds.Inflate(Margin(neighbourhoodType));
    model->bounds.Normalize();
}

void SingleSolver::ReleaseModelCubes()
{
    model->cubes.Free();
}

void SingleSolver::AdvanceActuatorCounter(size_t actuator)
{
    Actuator& a = model->actuators[actuator];
    a.startStep = int32_t(int64_t(a.startStep) + 1);
}

void SingleSolver::AdvancePiezoCounters()
{
    for (Piezo* piezo : model->piezos)
        ++piezo->startStep;
}

void SingleSolver::BuildIndexMap(uint64_t calculated, uint64_t entries)
{
    translation.Build(neighbourhood, calculated, entries);
}

void SingleSolver::EntryCoordinates(const uint16_t* coords[3]) const
{
    coords[0] = translation.X();
    coords[1] = translation.Y();
    coords[2] = translation.Z();
}

void SingleSolver::PlaceActuators()
{
    actuatorEntries.clear();
    for (const Actuator& a : model->actuators) {
        const int32_t e = EntryOf(a.x, a.y, a.z);
        if (e < 0)
            ZEMRA_THROW(SolverMessages::ActuatorOutside, int(a.x), int(a.y), int(a.z));
        actuatorEntries.push_back(e);
    }
}

void SingleSolver::PlaceSensors()
{
    sensorEntries.clear();
    for (const auto& [id, sensor] : model->sensors) {
        const int32_t e = EntryOf(sensor.x, sensor.y, sensor.z);
        if (e < 0) {
            int32_t low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
            grid.CubeBox(low, high);
            ZEMRA_THROW(SolverMessages::SensorOutside, int(id), int(sensor.x), int(sensor.y), int(sensor.z),
                        int(low[0] - offset[0]), int(low[1] - offset[1]), int(low[2] - offset[2]),
                        int(high[0] - offset[0]), int(high[1] - offset[1]), int(high[2] - offset[2]));
        }
        sensors[id] = std::make_unique<SensorRuntime>(doublePrecision, uint32_t(e), sensor.file, sensor.output);
        sensorEntries.push_back(e);
    }
}

void SingleSolver::PlaceSets()
{
    for (const auto& [id, set] : model->sets) {
        auto runtime = std::make_unique<SetRuntime>(id, set->count);
        for (uint32_t p = 0; p < set->count; ++p) {
            const Set::Cell& c = set->cells[p];
            const int32_t e = EntryOf(c.x, c.y, c.z);
            if (e < 0)
                ZEMRA_THROW(SolverMessages::SetPointOutside, int(c.x), int(c.y), int(c.z), int(id));
            runtime->Entries()[p] = e;
        }
        sets[id] = std::move(runtime);
    }
}

SensorRuntime* SingleSolver::SensorById(int32_t sensorId)
{
    auto it = sensors.find(sensorId);
    return it == sensors.end() ? nullptr : it->second.get();
}

void SingleSolver::DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName,
                            const char* resultsName)
{
    const DumpRequest request(*model, Progress(), dumpId);
    DumpView view;
    DescribeFields(&view);
    request.Write<DumpMat, DumpText>(planeAxis, planeCoordinate, coordsName, resultsName, view);
}

void SingleSolver::WriteSnapshot(const char* fileName, const char* output, int32_t planeAxis, int32_t planeCoordinate)
{
    const std::string codes = SnapshotVtk::Codes(fileName, output, planeAxis);
    Progress().BeginFileOutput(SolverState::StateDumping, fileName);
    DumpView view;
    DescribeFields(&view);
    SnapshotVtk::Write(fileName, planeAxis, planeCoordinate, view, grid, model->materials, codes, cellSize);
}

const void* SingleSolver::GetSetData(int32_t setId, const char* columns, bool* isDouble, int32_t* count)
{
    auto it = sets.find(setId);
    if (it == sets.end())
        ZEMRA_THROW(SolverMessages::SetNotFound);
    SetRuntime& set = *it->second;
    Progress().BeginSetTransfer(SolverState::StateReadingSet);
    set.ParseColumns(columns, doublePrecision, false);
    *isDouble = doublePrecision;
    *count = int32_t(set.Count());
    const uint16_t* coords[3];
    EntryCoordinates(coords);
    set.Read([this](const int32_t* e, uint32_t n, void* r) { ReadSetValues(e, n, r); }, setTransfer, setChunkEntries,
             coords, offset);
    return set.Result();
}

void SingleSolver::PutSetData(int32_t setId, const char* columns, bool isDouble, int32_t count, const void* data)
{
    auto it = sets.find(setId);
    if (it == sets.end())
        ZEMRA_THROW(SolverMessages::SetNotFound);
    SetRuntime& set = *it->second;
    Progress().BeginSetTransfer(SolverState::StateWritingSet);
    if (count < 0 || uint32_t(count) != set.Count())
        ZEMRA_THROW(SolverMessages::SetCount, int(set.Count()));
    set.ParseColumns(columns, doublePrecision, true);
    // The caller says in which precision it passes the values.
    set.Write([this](const int32_t* e, uint32_t n, const void* r, const bool p[6]) { WriteSetValues(e, n, r, p); },
              setTransfer, setChunkEntries, data, isDouble);
}

template <typename T>
void SingleSolver::FillMaterials(MaterialRepository& materials, T* rho, T* mu, T* lambda, uint64_t entries)
{
    materials.ClearTemperaturesInfo();
    const double* temperatures = grid.Temperatures();
    const uint16_t *xs = translation.X(), *ys = translation.Y(), *zs = translation.Z();
    for (uint64_t i = 0; i < entries; ++i) {
        const uint64_t g = grid.Index(xs[i], ys[i], zs[i]);
        EntryMaterial(materials, grid.Material(g), temperatures, g, model->roomTemperature, rho[i], mu[i], lambda[i],
                      layer.CellStiffness(xs[i], ys[i], zs[i]));
    }
    materials.PrepareWarnings(model->roomTemperature);
}

template void SingleSolver::FillMaterials<float>(MaterialRepository&, float*, float*, float*, uint64_t);
template void SingleSolver::FillMaterials<double>(MaterialRepository&, double*, double*, double*, uint64_t);
