/*
 * Advances three displacement components by one time step with a pool of threads that meet twice
 * per step, and stages sensor samples and set values in host buffers. AllocFields puts a core of
 * the chosen element type into a variant; until then work sent through WithCore silently does
 * nothing, so PreparePiezos must come later. StartThreads builds the plan that ordinary steps
 * read, even for one thread. In a step, IterateFields releases the workers, computes share 0
 * itself and waits for the others. Stopping is final: stopByte is not cleared again and the worker
 * list is emptied.
 */
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <type_traits>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"
#include "cuZEMRA3DSolver/Solver/Common/ElementType.h"
#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoInterpolation.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cudahost/FlushSubnormals.h"

// Zero and negative counts become 1, which means no workers: the calling thread computes the whole
// field.
CPUStdSingleSolver::CPUStdSingleSolver(int32_t threadCount_, SolverState* progress_)
    : StdSingleSolver(progress_), threadCount(threadCount_ < 1 ? 1 : threadCount_)
{
}

CPUStdSingleSolver::~CPUStdSingleSolver()
{
    // Workers use the plan, the core and their own Worker through this object, so they must be
    // gone before the members are destroyed. After PrepareUnload the list is already empty and
    // this call has nothing to wait for.
    StopThreads(false);
}

double CPUStdSingleSolver::Iterate()
{
    // A full staging buffer is handed over before the step changes anything: when that fails the
    // step does not happen, and neither a staged row nor this step's sample is lost.
    if (!sensorEntries.empty() && StagingFull())
        FlushSensors();
    return StdSingleSolver::Iterate();
}

void CPUStdSingleSolver::MemoryUsage(uint64_t usage[4])
{
    usage[0] = 3 * sizes.bitGrid + 2 * sizes.gridPositions + sizes.materialBlock + 3 * sizes.coordinateArray
               + sizes.indexMap + sizes.temperatureGrid;
    WithCore([&](auto& c) { usage[0] += c.Layer().Bytes(); });
    usage[1] = sizes.displacementBlock + 2 * sizes.sensorBuffer + 2 * sizes.setBuffer;
    usage[2] = 0;
    usage[3] = 0;
}

void CPUStdSingleSolver::DescribeFields(void* target)
{
    // The cast is unchecked: the caller must pass a DumpView. Before AllocFields the nine field
    // pointers are null.
    DumpView& view = *static_cast<DumpView*>(target);
    DescribeGrid(view);
    view.onDevice = false;
    view.SetDisplacements(Field(0, Prev), Field(0, Cur), Field(0, Next), Field(1, Prev), Field(1, Cur), Field(1, Next),
                          Field(2, Prev), Field(2, Cur), Field(2, Next));
}

void* CPUStdSingleSolver::Field(int component, Level level) const
{
    if (const auto* c = std::get_if<CPUStdCore<double>>(&core))
        return c->Field(component, level);
    if (const auto* c = std::get_if<CPUStdCore<float>>(&core))
        return c->Field(component, level);
    return nullptr;
}

// ---- fields and the update

void CPUStdSingleSolver::AllocFields()
{
    displacementBlock = AllocHostArray<uint8_t>(sizes.displacementBlock, 0);
    ForElementType(doublePrecision, [&](auto zero) {
        using T = decltype(zero);
        const typename CPUStdCore<T>::Geometry geometry = {translation.IndexMap(),
                                                           translation.X(),
                                                           translation.Y(),
                                                           translation.Z(),
                                                           int64_t(sizes.calculated),
                                                           nx,
                                                           ny};
        // The core works on raw pointers into displacementBlock, which is declared before it and
        // therefore destroyed after it.
        auto& c = core.emplace<CPUStdCore<T>>(displacementBlock.get(), materialBlock.get(), sizes.valueArray, geometry,
                                              timeStep2, cellSize2);
        const int32_t origin[3] = {0, 0, 0};
        try {
            c.SetLayer(
                layer.Entries<T>(translation.X(), translation.Y(), translation.Z(), int64_t(sizes.calculated), origin));
        } catch (const std::bad_alloc&) {
            ZEMRA_THROW(SolverMessages::OutOfMemory);
        }
    });
}

void CPUStdSingleSolver::UpdateShare(int32_t thread, int32_t threads)
{
    WithCore([&](auto& c) { c.UpdateReference(thread, threads); });
}

void CPUStdSingleSolver::UpdateThread(int32_t thread)
{
    if (referenceUpdate)
        UpdateShare(thread, threadCount);
    else
        WithCore([&](auto& c) { c.Update(plan, thread); });
}

void CPUStdSingleSolver::IterateFields()
{
    // Also when a caller steps the solver directly: the workers flush, and so must thread 0.
    const zdev::FlushSubnormals flush;
    // Each worker gets exactly one start per step and answers with one done, so the two signals
    // stay paired from step to step.
    for (auto& w : workers)
        w->start.Release();
    UpdateThread(0);
    // Returning earlier would let the caller rotate the time levels while a worker is still
    // writing its range.
    for (auto& w : workers)
        w->done.Acquire();
}

void CPUStdSingleSolver::RotateLevels()
{
    WithCore([](auto& c) { c.Rotate(); });
}

FieldShare CPUStdSingleSolver::LookAtField()
{
    FieldShare share = EmptyFieldShare();
    ForElementType(doublePrecision, [&](auto zero) {
        using T = decltype(zero);
        // Looks at the current level only, and at the first sizes.calculated values of each
        // component. The unsigned type has the width of T.
        for (int c = 0; c < 3; ++c)
            if (const T* cur = static_cast<const T*>(Field(c, Cur)))
                LookAtValues<T, std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(share, cur, sizes.calculated);
    });
    return share;
}

// ---- threads

void CPUStdSingleSolver::StartThreads()
{
    try {
        // The plan keeps the pointers to the translation's arrays, so these must stay in place as
        // long as steps run. The last argument also sets the length from which Build makes a
        // unit-stride run: 2 * 8 = 16 entries in double, 2 * 16 = 32 in float.
        plan.Build(translation.IndexMap(), translation.X(), translation.Y(), translation.Z(), int64_t(sizes.calculated),
                   nx, ny, threadCount, doublePrecision ? 8 : 16);
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    }
    if (threadCount <= 1)
        return;
    try {
        // Numbers start at 1 because the calling thread is thread 0: a count of 4 gives workers 1,
        // 2 and 3. All are created before the first thread starts, so running out of memory here
        // leaves no thread to stop.
        for (int32_t j = 1; j < threadCount; ++j) {
            workers.push_back(std::make_unique<Worker>());
            workers.back()->number = j;
        }
        for (auto& w : workers)
            w->thread.Start([this, &worker = *w] { WorkerLoop(worker); });
    } catch (const std::system_error&) {
        // Some threads may already be waiting for their first start; StopThreads wakes those and
        // skips the ones that never started.
        StopThreads(false);
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    } catch (const std::bad_alloc&) {
        StopThreads(false);
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    }
}

void CPUStdSingleSolver::WorkerLoop(Worker& worker)
{
    for (;;) {
        worker.start.Acquire();
        // Leaves without releasing done, since StopThreads waits for the thread's end and not for
        // this signal.
        if (stopByte)
            return;
        UpdateThread(worker.number);
        worker.done.Release();
    }
}

void CPUStdSingleSolver::PrepareUnload()
{
    StopThreads(true);
}

void CPUStdSingleSolver::StopThreads(bool unloading)
{
    // Set before any start is released; a worker woken earlier would take the release for a step
    // and update the fields.
    stopByte = 1;
    // Every worker is woken before the first wait below, so they leave side by side.
    for (auto& w : workers) {
        if (unloading)
            w->thread.MarkUnloading();
        if (w->thread.Started())
            w->start.Release();
    }
    for (auto& w : workers)
        if (!w->thread.End())
            (void)w.release();  // the process is ending
    workers.clear();
}

// ---- excitation

void CPUStdSingleSolver::ApplyPointExcitation(int32_t k, double value)
{
    const Actuator& a = model->actuators[size_t(k)];
    const bool flags[3] = {a.directionU, a.directionV, a.directionW};
    const double factors[3] = {a.factorU, a.factorV, a.factorW};
    const int32_t e = actuatorEntries[size_t(k)];
    WithCore([&](auto& c) { c.ExcitePoint(e, value, flags, factors, a.method == 2); });
}

void CPUStdSingleSolver::PreparePiezos()
{
    WithCore([&](auto& c) {
        try {
            c.Piezos().resize(piezos.size());
        } catch (const std::bad_alloc&) {
            ZEMRA_THROW(SolverMessages::OutOfMemory);
        }
        // Index i ties together the core's piezo, the model's piezo and the solver's entry;
        // ApplyPiezos relies on the same order.
        for (size_t i = 0; i < piezos.size(); ++i)
            c.Piezos()[i].Build(*model->piezos[i], *piezos[i], nx, ny, nz, offset);
    });
}

void CPUStdSingleSolver::ApplyPiezos(int32_t)
{
    WithCore([&](auto& c) {
        for (size_t i = 0; i < c.Piezos().size(); ++i) {
            const Piezo& piezo = *model->piezos[i];
            c.ApplyPiezo(i, piezo.startStep, piezo.amplitude, piezo.method == 2);
        }
    });
}

// ---- sensors

void CPUStdSingleSolver::AllocSensorBuffer()
{
    const uint64_t count = sensorEntries.size();
    // The buffer starts with the 4-byte entry numbers, padded to a multiple of 8 so that double
    // records begin at an aligned offset: 3 sensors take 12 bytes, rounded up to 16.
    sampleHeaderSize = (count * 4 + 7) & ~uint64_t(7);
    sampleRecordSize = count * 4 * sizes.elementSize;
    // Room for at least one record, however many sensors there are.
    sampleBufferSize = std::max<uint64_t>(sizes.sensorBuffer, sampleHeaderSize + sampleRecordSize);
    sampleBuffer = AllocHostArray<uint8_t>(sampleBufferSize, 0);
    if (count)
        std::memcpy(sampleBuffer.get(), sensorEntries.data(), count * 4);
    sampleCount = 0;
}

void CPUStdSingleSolver::SampleSensors()
{
    if (sensorEntries.empty())
        return;
    if (StagingFull())
        FlushSensors();
    const int32_t* entries = reinterpret_cast<const int32_t*>(sampleBuffer.get());
    // With 3 sensors and 8-byte elements a record has 3 * 4 * 8 = 96 bytes, so the third one
    // starts at 16 + 2 * 96 = 208.
    uint8_t* record = sampleBuffer.get() + sampleHeaderSize + uint64_t(sampleCount) * sampleRecordSize;
    WithCore([&](auto& c) { c.Sample(entries, sensorEntries.size(), record); });
    ++sampleCount;
}

bool CPUStdSingleSolver::StagingFull() const
{
    // Asks about the end of the next record. A buffer of 112 bytes with a 16-byte header and
    // 96-byte records takes one: 112 > 112 is false at count 0, 208 > 112 is true at count 1.
    return sampleHeaderSize + (uint64_t(sampleCount) + 1) * sampleRecordSize > sampleBufferSize;
}

void CPUStdSingleSolver::FlushSensors()
{
    // The sensors never touch the staging buffer, so the records are handed over in place.
    if (sampleCount != 0)
        HandOverSamples(sampleBuffer.get() + sampleHeaderSize, sampleRecordSize, sampleCount);
}

// ---- sets

void CPUStdSingleSolver::AllocSetBuffer()
{
    if (sizes.setBuffer == 0)
        return;
    setBuffer = AllocHostArray<uint8_t>(sizes.setBuffer, 0);
    setTransfer = setBuffer.get();
    // Rounded down to a multiple of 256 entries: 1048576 bytes in double give 10485, then 10240.
    // Less than 25600 bytes in double gives 0.
    setChunkEntries = uint32_t((sizes.setBuffer / (doublePrecision ? 100 : 52)) & ~uint64_t(255));
}

void CPUStdSingleSolver::ReadSetValues(const int32_t* entries, uint32_t count, void* records)
{
    // Without a core nothing is gathered and the records keep their old contents.
    WithCore([&](auto& c) { c.Gather(entries, count, records); });
}

void CPUStdSingleSolver::WriteSetValues(const int32_t* entries, uint32_t count, const void* records,
                                        const bool present[6])
{
    WithCore([&](auto& c) { c.Scatter(entries, count, records, present); });
}
