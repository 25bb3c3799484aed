#include "cuZEMRA3DSolver/Solver/CPUStdSingleSolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <system_error>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/DumpView.h"
#include "cuZEMRA3DSolver/Solver/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/PiezoInterpolation.h"
#include "cuZEMRA3DSolver/Solver/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/StdUpdate.h"

CPUStdSingleSolver::CPUStdSingleSolver(int32_t threadCount_, SolverState* progress_)
    : StdSingleSolver(progress_), threadCount(threadCount_ < 1 ? 1 : threadCount_)
{
}

CPUStdSingleSolver::~CPUStdSingleSolver()
{
    StopThreads();
}

void CPUStdSingleSolver::MemoryUsage(uint64_t usage[4])
{
    usage[0] = 3 * sizes.bitGrid + 2 * sizes.gridPositions + sizes.materialBlock + 3 * sizes.coordinateArray
               + sizes.indexMap + sizes.temperatureGrid;
    usage[1] = sizes.displacementBlock + 2 * sizes.sensorBuffer + 2 * sizes.setBuffer;
    usage[2] = 0;
    usage[3] = 0;
}

void CPUStdSingleSolver::DescribeFields(void* target)
{
    DumpView& view = *static_cast<DumpView*>(target);
    view.doublePrecision = doublePrecision;
    view.onDevice = false;
    view.entries = uint32_t(sizes.entries);
    view.arrayBytes = sizes.valueArray;
    view.calculatedBits = neighbourhood.Bits(Neighbourhood::Calculated);
    view.cellBits = neighbourhood.Bits(Neighbourhood::Cells);
    view.rowSize = neighbourhood.RowSize();
    view.layerSize = neighbourhood.LayerSize();
    view.x = translation.X();
    view.y = translation.Y();
    view.z = translation.Z();
    view.offsetX = int16_t(offset[0]);
    view.offsetY = int16_t(offset[1]);
    view.offsetZ = int16_t(offset[2]);
    view.SetDisplacements(levels[0][Prev], levels[0][Cur], levels[0][Next], levels[1][Prev], levels[1][Cur],
                          levels[1][Next], levels[2][Prev], levels[2][Cur], levels[2][Next]);
}

// ---- fields and the update

void CPUStdSingleSolver::AllocFields()
{
    displacementBlock = AllocHostArray<uint8_t>(sizes.displacementBlock, 0);
    // uPrev, uCur, uNext, vPrev, ..., wNext, one value array apart.
    for (int c = 0; c < 3; ++c)
        for (int l = 0; l < 3; ++l)
            levels[c][l] = displacementBlock.get() + uint64_t(3 * c + l) * sizes.valueArray;
}

template <typename T>
StdFields<T> CPUStdSingleSolver::Fields() const
{
    return {
        Rho<T>(),
        Mu<T>(),
        Lambda<T>(),
        static_cast<const T*>(levels[0][Prev]),
        static_cast<const T*>(levels[0][Cur]),
        static_cast<T*>(levels[0][Next]),
        static_cast<const T*>(levels[1][Prev]),
        static_cast<const T*>(levels[1][Cur]),
        static_cast<T*>(levels[1][Next]),
        static_cast<const T*>(levels[2][Prev]),
        static_cast<const T*>(levels[2][Cur]),
        static_cast<T*>(levels[2][Next]),
    };
}

template <typename T>
void CPUStdSingleSolver::UpdateShareT(int32_t thread, int32_t threads)
{
    const StdFields<T> f = Fields<T>();
    const T dt2 = T(timeStep2), dx2 = T(cellSize2);
    const int32_t* indexMap = translation.IndexMap();
    const uint16_t *xs = translation.X(), *ys = translation.Y(), *zs = translation.Z();
    const int64_t d = int64_t(sizes.calculated);
    for (int64_t i = thread; i < d; i += threads)
        StdUpdateEntry<T>(int32_t(i), xs[i], ys[i], zs[i], indexMap, nx, ny, dt2, dx2, f);
}

void CPUStdSingleSolver::UpdateShare(int32_t thread, int32_t threads)
{
    if (doublePrecision)
        UpdateShareT<double>(thread, threads);
    else
        UpdateShareT<float>(thread, threads);
}

template <typename T>
void CPUStdSingleSolver::UpdateThreadT(int32_t thread)
{
    const StdFields<T> f = Fields<T>();
    plan.Update<T>(thread, T(timeStep2), T(cellSize2), f);
}

void CPUStdSingleSolver::UpdateThread(int32_t thread)
{
    if (referenceUpdate)
        UpdateShare(thread, threadCount);
    else if (doublePrecision)
        UpdateThreadT<double>(thread);
    else
        UpdateThreadT<float>(thread);
}

void CPUStdSingleSolver::IterateFields()
{
    for (auto& w : workers)
        w->start.release();
    UpdateThread(0);
    for (auto& w : workers)
        w->done.acquire();
}

void CPUStdSingleSolver::RotateLevels()
{
    for (int c = 0; c < 3; ++c) {
        void* oldPrev = levels[c][Prev];
        levels[c][Prev] = levels[c][Cur];
        levels[c][Cur] = levels[c][Next];
        levels[c][Next] = oldPrev;
    }
}

// ---- threads

void CPUStdSingleSolver::StartThreads()
{
    try {
        plan.Build(translation.IndexMap(), translation.X(), translation.Y(), translation.Z(),
                   int64_t(sizes.calculated), nx, ny, threadCount, doublePrecision ? 8 : 16);
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    }
    if (threadCount <= 1)
        return;
    try {
        for (int32_t j = 1; j < threadCount; ++j) {
            workers.push_back(std::make_unique<Worker>());
            workers.back()->number = j;
        }
        for (auto& w : workers)
            w->thread = std::thread(&CPUStdSingleSolver::WorkerLoop, this, std::ref(*w));
    } catch (const std::system_error&) {
        StopThreads();
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    } catch (const std::bad_alloc&) {
        StopThreads();
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    }
}

void CPUStdSingleSolver::WorkerLoop(Worker& worker)
{
    for (;;) {
        worker.start.acquire();
        if (stopByte) {
            worker.done.release();
            return;
        }
        UpdateThread(worker.number);
        worker.done.release();
    }
}

void CPUStdSingleSolver::StopThreads()
{
    stopByte = 1;
    for (auto& w : workers)
        if (w->thread.joinable())
            w->start.release();
    for (auto& w : workers)
        if (w->thread.joinable())
            w->thread.join();
    workers.clear();
}

// ---- point excitation

template <typename T>
void CPUStdSingleSolver::ApplyPointExcitationT(int32_t k, double value)
{
    const Actuator& a = model->actuators[size_t(k)];
    const int32_t e = actuatorEntries[size_t(k)];
    const bool flags[3] = {a.directionU, a.directionV, a.directionW};
    const double factors[3] = {a.factorU, a.factorV, a.factorW};
    const T s = T(value);
    for (int c = 0; c < 3; ++c) {
        if (!flags[c])
            continue;
        T* cur = static_cast<T*>(levels[c][Cur]);
        const T v = s * T(factors[c]);
        if (a.method == 2)
            cur[e] = v;
        else
            cur[e] += v;
    }
}

void CPUStdSingleSolver::ApplyPointExcitation(int32_t actuator, double value)
{
    if (doublePrecision)
        ApplyPointExcitationT<double>(actuator, value);
    else
        ApplyPointExcitationT<float>(actuator, value);
}

// ---- piezos

template <typename T>
void CPUStdSingleSolver::PreparePiezoT(size_t index, PreparedPiezo& p)
{
    const Piezo& piezo = *model->piezos[index];
    const PiezoInterpolation& interpolation = *piezos[index];
    const auto normal = PiezoInterpolation::NormalOf(piezo.directionX, piezo.directionY);
    const size_t n = interpolation.Points().size();
    p.sampleCount = piezo.sampleCount;
    p.gridIndex.assign(n, -1);
    p.mode.assign(n, 0xFFFF);
    p.columns.assign(12 * n, -1);
    p.coefficients.assign(4 * n * sizeof(T), 0xFF);

    // Table ids of all slots numbered in ascending order: the empty id 0 is -1, the tables 0, 1, ...
    std::set<uint16_t> ids;
    for (const auto& [key, point] : interpolation.Points())
        for (const auto& slot : point.slots)
            for (uint16_t id : slot)
                ids.insert(id);
    std::vector<uint16_t> tableIds;
    for (uint16_t id : ids)
        if (id != 0)
            tableIds.push_back(id);
    auto column = [&](uint16_t id) {
        if (id == 0)
            return int32_t(-1);
        return int32_t(std::lower_bound(tableIds.begin(), tableIds.end(), id) - tableIds.begin());
    };

    T* coefficients = reinterpret_cast<T*>(p.coefficients.data());
    size_t k = 0;
    for (const auto& [key, point] : interpolation.Points()) {
        const auto cell = PiezoInterpolation::Cell(piezo.x, piezo.y, piezo.z, normal, point.x, point.y);
        const int64_t gx = int64_t(cell[0]) + offset[0], gy = int64_t(cell[1]) + offset[1],
                      gz = int64_t(cell[2]) + offset[2];
        if (gx >= 0 && gy >= 0 && gz >= 0 && gx < nx && gy < ny && gz < nz)
            p.gridIndex[k] = gx + int64_t(nx) * (gy + int64_t(ny) * gz);
        p.mode[k] = point.mode;
        for (int s = 0; s < 4; ++s)
            for (int d = 0; d < 3; ++d)
                p.columns[12 * k + 3 * size_t(s) + size_t(d)] = column(point.slots[s][d]);
        for (int c = 0; c < 4; ++c)
            coefficients[4 * k + size_t(c)] = T(point.c[c]);
        ++k;
    }

    const uint64_t samples = p.sampleCount;
    p.samples.assign(tableIds.size() * samples * sizeof(T), 0);
    T* matrix = reinterpret_cast<T*>(p.samples.data());
    for (size_t j = 0; j < tableIds.size(); ++j) {
        auto it = piezo.tables.find(tableIds[j]);
        // The reader rejects a piezo that names a table it does not define.
        if (it == piezo.tables.end() || !it->second)
            ZEMRA_THROW(SolverMessages::InternalFailure);
        const Table& table = *it->second;
        for (uint64_t c = 0; c < samples && c < table.count; ++c)
            matrix[j * samples + c] = T(table.Get(c));
    }
}

void CPUStdSingleSolver::PreparePiezos()
{
    try {
        preparedPiezos.resize(piezos.size());
        for (size_t i = 0; i < piezos.size(); ++i) {
            if (doublePrecision)
                PreparePiezoT<double>(i, preparedPiezos[i]);
            else
                PreparePiezoT<float>(i, preparedPiezos[i]);
        }
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    }
}

template <typename T>
void CPUStdSingleSolver::ApplyPiezoT(size_t index, const PreparedPiezo& p)
{
    const Piezo& piezo = *model->piezos[index];
    const int64_t c = piezo.startStep;
    if (c < 0 || uint64_t(c) >= p.sampleCount)
        return;
    const T amplitude = T(piezo.amplitude);
    const T* matrix = reinterpret_cast<const T*>(p.samples.data());
    const T* coefficients = reinterpret_cast<const T*>(p.coefficients.data());
    const int32_t* indexMap = translation.IndexMap();
    T* cur[3] = {static_cast<T*>(levels[0][Cur]), static_cast<T*>(levels[1][Cur]), static_cast<T*>(levels[2][Cur])};
    for (size_t k = 0; k < p.mode.size(); ++k) {
        if (p.gridIndex[k] < 0)
            continue;
        const int32_t e = indexMap[p.gridIndex[k]];
        if (e < 0)
            continue;
        for (int d = 0; d < 3; ++d) {
            T s[4];
            for (int slot = 0; slot < 4; ++slot) {
                const int32_t col = p.columns[12 * k + 3 * size_t(slot) + size_t(d)];
                s[slot] = col < 0 ? T(0) : matrix[uint64_t(col) * p.sampleCount + uint64_t(c)];
            }
            const T v = PiezoInterpolation::Combine<T>(p.mode[k], s, coefficients + 4 * k, amplitude);
            if (piezo.method == 2)
                cur[d][e] = v;
            else
                cur[d][e] += v;
        }
    }
}

void CPUStdSingleSolver::ApplyPiezos(int32_t)
{
    for (size_t i = 0; i < preparedPiezos.size(); ++i) {
        if (doublePrecision)
            ApplyPiezoT<double>(i, preparedPiezos[i]);
        else
            ApplyPiezoT<float>(i, preparedPiezos[i]);
        ++model->piezos[i]->startStep;
    }
}

// ---- sensors

void CPUStdSingleSolver::AllocSensorBuffer()
{
    const uint64_t count = sensorEntries.size();
    sampleHeaderSize = (count * 4 + 7) & ~uint64_t(7);
    sampleRecordSize = count * 4 * sizes.elementSize;
    // Room for at least one record, however many sensors there are.
    sampleBufferSize = std::max<uint64_t>(sizes.sensorBuffer, sampleHeaderSize + sampleRecordSize);
    sampleBuffer = AllocHostArray<uint8_t>(sampleBufferSize, 0);
    if (count)
        std::memcpy(sampleBuffer.get(), sensorEntries.data(), count * 4);
    sampleCount = 0;
}

template <typename T>
void CPUStdSingleSolver::SampleSensorsT()
{
    const T *u = static_cast<const T*>(levels[0][Cur]), *v = static_cast<const T*>(levels[1][Cur]),
            *w = static_cast<const T*>(levels[2][Cur]);
    T* record = reinterpret_cast<T*>(sampleBuffer.get() + sampleHeaderSize + uint64_t(sampleCount) * sampleRecordSize);
    const int32_t* entries = reinterpret_cast<const int32_t*>(sampleBuffer.get());
    for (size_t s = 0; s < sensorEntries.size(); ++s) {
        const int32_t e = entries[s];
        const T a = u[e], b = v[e], c = w[e];
        record[4 * s + 0] = a;
        record[4 * s + 1] = b;
        record[4 * s + 2] = c;
        record[4 * s + 3] = std::sqrt(a * a + b * b + c * c);
    }
}

void CPUStdSingleSolver::SampleSensors()
{
    if (sensorEntries.empty())
        return;
    if (sampleHeaderSize + (uint64_t(sampleCount) + 1) * sampleRecordSize > sampleBufferSize)
        FlushSensors();
    if (doublePrecision)
        SampleSensorsT<double>();
    else
        SampleSensorsT<float>();
    ++sampleCount;
}

void CPUStdSingleSolver::FlushSensors()
{
    if (sampleCount == 0)
        return;
    const uint32_t count = sampleCount;
    std::vector<uint8_t> staged(sampleBuffer.get() + sampleHeaderSize,
                                sampleBuffer.get() + sampleHeaderSize + uint64_t(count) * sampleRecordSize);
    // Cleared first: a failure while recording must not hand the same rows out again later.
    sampleCount = 0;
    const uint64_t valueBlock = 4 * sizes.elementSize;
    for (uint32_t r = 0; r < count; ++r) {
        const uint8_t* record = staged.data() + uint64_t(r) * sampleRecordSize;
        size_t s = 0;
        for (auto& [id, runtime] : sensors)
            runtime->Record(record + valueBlock * s++);
    }
}

// ---- sets

void CPUStdSingleSolver::AllocSetBuffer()
{
    if (sizes.setBuffer == 0)
        return;
    setBuffer = AllocHostArray<uint8_t>(sizes.setBuffer, 0);
    setTransfer = setBuffer.get();
    setChunkEntries = uint32_t((sizes.setBuffer / (doublePrecision ? 100 : 52)) & ~uint64_t(255));
}

template <typename T>
void CPUStdSingleSolver::ReadSetValuesT(const int32_t* entries, uint32_t count, void* records)
{
    const T* arrays[12] = {
        Rho<T>(),
        Mu<T>(),
        Lambda<T>(),
        static_cast<const T*>(levels[0][Cur]),
        static_cast<const T*>(levels[1][Cur]),
        static_cast<const T*>(levels[2][Cur]),
        static_cast<const T*>(levels[0][Prev]),
        static_cast<const T*>(levels[1][Prev]),
        static_cast<const T*>(levels[2][Prev]),
        static_cast<const T*>(levels[0][Next]),
        static_cast<const T*>(levels[1][Next]),
        static_cast<const T*>(levels[2][Next]),
    };
    T* out = static_cast<T*>(records);
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 12; ++k)
            out[12 * uint64_t(i) + uint64_t(k)] = arrays[k][entries[i]];
}

void CPUStdSingleSolver::ReadSetValues(const int32_t* entries, uint32_t count, void* records)
{
    if (doublePrecision)
        ReadSetValuesT<double>(entries, count, records);
    else
        ReadSetValuesT<float>(entries, count, records);
}

template <typename T>
void CPUStdSingleSolver::WriteSetValuesT(const int32_t* entries, uint32_t count, const void* records,
                                         const bool present[6])
{
    T* arrays[6] = {
        MutableRho<T>(),
        MutableMu<T>(),
        MutableLambda<T>(),
        static_cast<T*>(levels[0][Cur]),
        static_cast<T*>(levels[1][Cur]),
        static_cast<T*>(levels[2][Cur]),
    };
    const T* in = static_cast<const T*>(records);
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 6; ++k)
            if (present[k])
                arrays[k][entries[i]] = in[6 * uint64_t(i) + uint64_t(k)];
}

void CPUStdSingleSolver::WriteSetValues(const int32_t* entries, uint32_t count, const void* records,
                                        const bool present[6])
{
    if (doublePrecision)
        WriteSetValuesT<double>(entries, count, records, present);
    else
        WriteSetValuesT<float>(entries, count, records, present);
}
