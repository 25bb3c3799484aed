#include "cuZEMRA3DSolver/Solver/Multi/StdMultiSolver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Multi/DumpMatMulti.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpRequest.h"
#include "cuZEMRA3DSolver/Solver/Multi/DumpTextMulti.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"
#include "cuZEMRA3DSolver/Solver/Multi/ModelDivider.h"
#include "cuZEMRA3DSolver/Solver/Multi/ModelPart_gpu.h"
#include "cuZEMRA3DSolver/Solver/Multi/MultiDumpView.h"
#include "cuZEMRA3DSolver/Solver/Recording/SnapshotVtk.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cudahost/FlushSubnormals.h"

namespace {

// Records the time of one section when it ends, also when it ends by an error.
class TimedSection {
public:
    explicit TimedSection(TimingStats* stats_) : stats(stats_), start(std::chrono::steady_clock::now()) {}
    ~TimedSection()
    {
        if (stats)
            Stop();
    }
    void Stop()
    {
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
        stats->Update(ms.count());
        stats = nullptr;
    }
    TimedSection(const TimedSection&) = delete;
    TimedSection& operator=(const TimedSection&) = delete;

private:
    TimingStats* stats;
    std::chrono::steady_clock::time_point start;
};

int16_t Margin(int32_t neighbourhood)
{
    return neighbourhood == 0 || neighbourhood == 1 ? 2 : neighbourhood == 2 ? 3 : 0;
}

}  // namespace

StdMultiSolver::StdMultiSolver(std::vector<int32_t> partDevices_, std::vector<int32_t> threadsPerBlock_,
                               std::vector<int32_t> maxThreadsPerBlock_, SolverState* progress_)
    : partDevices(std::move(partDevices_)), threadsPerBlock(std::move(threadsPerBlock_)),
      maxThreadsPerBlock(std::move(maxThreadsPerBlock_)), progress(progress_)
{
    ownProgress.Reset();
}

StdMultiSolver::~StdMultiSolver()
{
    // Set shares and sensors refer to the parts; the parts go last, in reverse order.
    sets.clear();
    sensors.clear();
    while (!parts.empty())
        parts.pop_back();
}

SolverState& StdMultiSolver::Progress()
{
    return progress ? *progress : ownProgress;
}

void StdMultiSolver::InitAnalysis(Model* model_, bool doublePrecision_, int32_t neighbourhood)
{
    model = model_;
    doublePrecision = doublePrecision_;
    if (partDevices.empty() || partDevices.size() > 255)
        ZEMRA_THROW(SolverMessages::SplitFailed);
    model->bounds.Inflate(Margin(neighbourhood));
    model->bounds.Normalize();
    whole.Build(doublePrecision, neighbourhood, *model);

    const ModelDivider::Candidate chosen =
        ModelDivider::Divide(whole.Facets(), whole.CalculatedCount(), uint32_t(partDevices.size()));
    division = chosen.number;
    // A part without a block size of its own takes the last one given.
    const auto perPart = [](const std::vector<int32_t>& v, size_t i) {
        return v.empty() ? 256 : v[std::min(i, v.size() - 1)];
    };
    for (size_t i = 0; i < chosen.slabs.size(); ++i) {
        const ModelDivider::Slab& s = chosen.slabs[i];
        parts.push_back(std::make_unique<ModelPart_gpu>(doublePrecision, uint8_t(i), s.from, s.to, partDevices[i],
                                                        perPart(threadsPerBlock, i), perPart(maxThreadsPerBlock, i),
                                                        model->timeStep, model->cellSize));
        parts.back()->SetGeometry(division, whole);
    }
    whole.FindPiezoParts();
    model->materials.ClearTemperaturesInfo();
    for (auto& part : parts)
        part->Prepare(*model, whole);
    model->materials.PrepareWarnings(model->roomTemperature);

    for (auto& part : parts)
        for (auto& [id, sensor] : part->Sensors())
            sensors[id] = sensor.get();
    for (const auto& [id, set] : model->sets)
        sets[id] = std::make_unique<MultiSetRuntime>(id, *set, whole, parts);
}

void StdMultiSolver::GetAnalysisInfo(AnalysisInfo* info)
{
    std::memset(info, 0, sizeof *info);
    info->precision = doublePrecision ? 1 : 0;
    info->cellSize = model ? model->cellSize : 0.0;
    info->timeStep = model ? model->timeStep * 1000000.0 : 0.0;
    info->nx = whole.Nx();
    info->ny = whole.Ny();
    info->nz = whole.Nz();
    uint64_t cells = 0, entries = 0, host = whole.HostBytes(), device = 0;
    for (auto& part : parts) {
        cells += part->MaterialCount();
        entries += part->EntryCount();
        uint64_t usage[3] = {0, 0, 0};
        part->MemoryUsage(usage);
        host += usage[0];
        device += usage[1];
    }
    info->modelCells = int32_t(cells);
    info->calculatedNodes = int32_t(whole.CalculatedCount());
    info->allNodes = int32_t(entries);
    info->hostMemoryMiB = int32_t((host + 1048575) / 1048576);
    info->deviceMemoryMiB = int32_t((device + 1048575) / 1048576);
}

// Every part looks at the points it computes, so each node counts once; the first value that is
// not finite is that of the first part that has one.
FieldCheckInfo StdMultiSolver::CheckField()
{
    FieldCheckInfo info{};
    bool found = false;
    for (auto& part : parts) {
        part->SelectDevice("CheckField");
        const FieldShare share = part->LookAtField();
        info.nonFinite += share.nonFinite;
        info.values += share.values;
        info.largest = std::max(info.largest, share.largest);
        if (share.first >= 0 && !found) {
            found = true;
            const Translation& t = part->Entries();
            const int32_t* o = whole.Offset();
            info.x = int32_t(t.X()[share.first]) + part->Start()[0] - o[0];
            info.y = int32_t(t.Y()[share.first]) + part->Start()[1] - o[1];
            info.z = int32_t(t.Z()[share.first]) + part->Start()[2] - o[2];
        }
    }
    return info;
}

void StdMultiSolver::GetWarnings(char* buffer, int32_t bufferSize)
{
    if (!buffer || bufferSize <= 0)
        return;
    const char* text = model ? model->materials.GetWarnings() : "";
    std::strncpy(buffer, text, size_t(bufferSize - 1));
    buffer[bufferSize - 1] = '\0';
}

double StdMultiSolver::Iterate()
{
    const zdev::FlushSubnormals flush;
    // Full staging areas are handed over before the step changes anything: when that fails, the
    // step does not happen and no sample is lost.
    for (auto& part : parts)
        part->MakeRoomForStep();
    {
        TimedSection step(&stats[StepSection]);
        {
            TimedSection t(&stats[IterateSection]);
            for (auto& part : parts)
                part->Iterate();
            for (auto& part : parts)
                part->Synchronise("Iterate");
        }
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            parts[i]->ExchangeWithNext(*parts[i + 1]);
        for (auto& part : parts)
            part->RotateLevels();
        {
            TimedSection t(&stats[ExcitationSection]);
            int32_t actuators = 0, piezos = 0;
            for (auto& part : parts)
                actuators += part->ImpulsePoints(*model);
            if (actuators)
                for (auto& part : parts)
                    part->Synchronise("ImpulsePoints");
            for (auto& part : parts)
                piezos += part->ImpulsePiezos(*model);
            if (piezos)
                for (auto& part : parts)
                    part->Synchronise("ImpulsePiezos");
        }
        {
            TimedSection t(&stats[SensorSection]);
            for (auto& part : parts)
                part->SaveSensors();
            for (auto& part : parts)
                part->Synchronise("SaveSensors");
        }
        ++steps;
        simulatedTime += model->timeStep;
    }
    return stats[StepSection].avg;
}

void StdMultiSolver::FlushSensors()
{
    for (auto& part : parts)
        part->FlushSensors();
}

SensorRuntime* StdMultiSolver::SensorById(int32_t sensorId)
{
    auto it = sensors.find(sensorId);
    return it == sensors.end() ? nullptr : it->second;
}

void StdMultiSolver::DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName,
                              const char* resultsName)
{
    const DumpRequest request(*model, Progress(), dumpId);
    const MultiDumpView view = DescribeFields();
    request.Write<DumpMatMulti, DumpTextMulti>(planeAxis, planeCoordinate, coordsName, resultsName, view);
}

void StdMultiSolver::WriteSnapshot(const char* fileName, const char* output, int32_t planeAxis, int32_t planeCoordinate)
{
    const std::string codes = SnapshotVtk::Codes(fileName, output, planeAxis);
    Progress().BeginFileOutput(SolverState::StateDumping, fileName);
    const MultiDumpView view = DescribeFields();
    SnapshotVtk::Write(fileName, DumpTextMulti::RowsOf(view, planeAxis, planeCoordinate, "WriteSnapshot"),
                       doublePrecision, whole.Cells(), model->materials, whole.Offset(), codes, model->cellSize);
}

MultiDumpView StdMultiSolver::DescribeFields() const
{
    MultiDumpView view;
    view.doublePrecision = doublePrecision;
    view.whole = &whole;
    view.parts.resize(parts.size());
    for (size_t p = 0; p < parts.size(); ++p)
        parts[p]->DescribeFields(view, uint32_t(p));
    return view;
}

const void* StdMultiSolver::GetSetData(int32_t setId, const char* columns, bool* isDouble, int32_t* count)
{
    Progress().BeginSetTransfer(SolverState::StateReadingSet);
    auto it = sets.find(setId);
    if (it == sets.end())
        ZEMRA_THROW(SolverMessages::SetNotFound);
    *isDouble = doublePrecision;
    return it->second->Get(columns, doublePrecision, count);
}

void StdMultiSolver::PutSetData(int32_t setId, const char* columns, bool isDouble, int32_t count, const void* data)
{
    Progress().BeginSetTransfer(SolverState::StateWritingSet);
    auto it = sets.find(setId);
    if (it == sets.end())
        ZEMRA_THROW(SolverMessages::SetNotFound);
    it->second->Put(columns, doublePrecision, isDouble, count, data);
}
