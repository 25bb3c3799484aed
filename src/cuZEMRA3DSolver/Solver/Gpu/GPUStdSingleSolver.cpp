/*
 * Runs the standard scheme's steps as kernel launches on one CUDA device, keeping materials, index
 * tables and displacement levels there. AllocDeviceMemory picks the float or double alternative of
 * the records variant, and WithRecords then hands that alternative to each launch. AllocFields
 * must come later, because WithRecords does nothing while the variant is empty. Sensor samples
 * collect in a device buffer that is drained to the host when full, and set rows pass through a
 * second staging buffer in chunks. Device pointers used here belong to the DeviceMemory member,
 * and each launch is followed by CheckLaunch, which turns a failure into an exception.
 */
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Gpu/AbsorbingLayer_kernel.h"
#include "cuZEMRA3DSolver/Solver/Gpu/DeviceMemory.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"
#include "cuZEMRA3DSolver/Solver/Common/ElementType.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver_kernel.h"
#include "cuZEMRA3DSolver/Solver/Gpu/PiezoBlock.h"
#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoInterpolation.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoPointTables.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Scheme/StdLevels.h"

namespace {

// Dumps read device arrays through this.
bool FetchFromDevice(void*, void* target, const void* source, uint64_t bytes)
{
    if (zdev::Memcpy(target, source, bytes, zdev::CopyKind::DeviceToHost) == zdev::Error::Success)
        return true;
    // The result is dropped on purpose: reading the last error clears it, so the next CheckLaunch
    // does not blame its own kernel for this failed copy.
    zdev::GetLastError();
    return false;
}

}  // namespace

// Delegates with the standard solver's own kernel sets. Only their addresses are kept, so the sets
// must outlive the solver.
GPUStdSingleSolver::GPUStdSingleSolver(int32_t threadsPerBlock_, int32_t maxThreadsPerBlock_, SolverState* progress_)
    : GPUStdSingleSolver(threadsPerBlock_, maxThreadsPerBlock_, progress_, GPUStdKernels::Launchers<float>().single,
                         GPUStdKernels::Launchers<double>().single)
{
}

// Block sizes below 1 become 1, because IterateGrid divides by the block size.
GPUStdSingleSolver::GPUStdSingleSolver(int32_t threadsPerBlock_, int32_t maxThreadsPerBlock_, SolverState* progress_,
                                       const GPUSingleKernels<float>& floatKernels_,
                                       const GPUSingleKernels<double>& doubleKernels_)
    : StdSingleSolver(progress_), threadsPerBlock(threadsPerBlock_ > 0 ? threadsPerBlock_ : 1),
      maxThreadsPerBlock(maxThreadsPerBlock_ > 0 ? maxThreadsPerBlock_ : 1), floatKernels(&floatKernels_),
      doubleKernels(&doubleKernels_)
{
}

GPUStdSingleSolver::~GPUStdSingleSolver()
{
    // The pointers in the records, the piezo blocks and the staging fields only borrow from this
    // memory, so one release ends them all.
    memory.Release();
}

// ---- device memory

void GPUStdSingleSolver::CheckLaunch(const char* routine)
{
    // Reads the outcome of the launch just made, so it has to follow that launch directly, before
    // another device call can change the last error.
    if (zdev::GetLastError() != zdev::Error::Success)
        ZEMRA_THROW(SolverMessages::KernelFailed, routine);
}

template <typename T>
const cudaDisplacements<T>* GPUStdSingleSolver::Displacements() const
{
    // get_if gives null when the variant is empty or holds the other element type, so asking for
    // the wrong T yields null instead of misread data.
    const auto* r = std::get_if<Records<T>>(&records);
    // The record exists from AllocDeviceMemory on, but its levels only from AllocFields; the block
    // pointer tells the two states apart.
    return r && r->data.memory ? &r->data : nullptr;
}

template <typename T>
const cuda3DGeo<T>* GPUStdSingleSolver::Geometry() const
{
    const auto* r = std::get_if<Records<T>>(&records);
    // Unlike the levels, the materials are set together with the record, so holding the right
    // alternative is enough.
    return r ? &r->geo : nullptr;
}

// The template bodies live in this source file, so other files can link only to the element types
// instantiated here.
template const cudaDisplacements<float>* GPUStdSingleSolver::Displacements<float>() const;
template const cudaDisplacements<double>* GPUStdSingleSolver::Displacements<double>() const;
template const cuda3DGeo<float>* GPUStdSingleSolver::Geometry<float>() const;
template const cuda3DGeo<double>* GPUStdSingleSolver::Geometry<double>() const;

void GPUStdSingleSolver::MemoryUsage(uint64_t usage[4])
{
    const uint64_t materials = sizes.materialBlock, coordinates = 3 * sizes.coordinateArray, index = sizes.indexMap;
    usage[0] = 3 * sizes.bitGrid + 2 * sizes.gridPositions + sizes.temperatureGrid + materials + coordinates + index;
    usage[1] = sizes.sensorBuffer + sizes.setBuffer;
    // Entries 2 and 3 follow the device allocations: first what AllocDeviceMemory takes, then the
    // levels and the two staging buffers. layerBytes is 0 until AllocDeviceMemory has counted the
    // absorbing entries.
    usage[2] = materials + coordinates + index + layerBytes;
    usage[3] = sizes.displacementBlock + sizes.sensorBuffer + sizes.setBuffer;
}

void GPUStdSingleSolver::AllocDeviceMemory()
{
    dim = {nx, ny, nz};
    dim2idx = static_cast<int32_t*>(memory.Alloc(sizes.indexMap));
    // One allocation holds x, y and z back to back, which lets a single copy fill all three.
    auto* coordinates = static_cast<uint8_t*>(memory.Alloc(3 * sizes.coordinateArray));
    idx2dim = {coordinates, reinterpret_cast<uint16_t*>(coordinates),
               reinterpret_cast<uint16_t*>(coordinates + sizes.coordinateArray),
               reinterpret_cast<uint16_t*>(coordinates + 2 * sizes.coordinateArray)};
    DeviceMemory::CopyToDevice(dim2idx, translation.IndexMap(), sizes.indexMap);
    // The host keeps x, y, z in one block of the same layout.
    DeviceMemory::CopyToDevice(coordinates, translation.X(), 3 * sizes.coordinateArray);
    auto* materials = static_cast<uint8_t*>(memory.Alloc(sizes.materialBlock));
    ForElementType(doublePrecision, [&](auto zero) {
        using T = decltype(zero);
        Records<T> r;
        // rho, mu and lambda follow each other at steps of valueArray. The host's material block
        // must have the same layout, since it is copied over as a whole.
        r.geo = {materials, reinterpret_cast<T*>(materials), reinterpret_cast<T*>(materials + sizes.valueArray),
                 reinterpret_cast<T*>(materials + 2 * sizes.valueArray)};
        // This assignment fixes the element type for WithRecords; the levels and the layer are
        // still empty here.
        records = r;
    });
    DeviceMemory::CopyToDevice(materials, materialBlock.get(), sizes.materialBlock);
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.geo.rho)>;
        const int32_t origin[3] = {0, 0, 0};
        const AbsorbingEntries<T> entries =
            layer.Entries<T>(translation.X(), translation.Y(), translation.Z(), int64_t(sizes.calculated), origin);
        r.layer = AbsorbingKernels::Upload<T>(memory, entries);
        // Each layer entry costs a 4-byte index and two coefficients: 12 bytes for float, 20 for
        // double.
        layerBytes = entries.Count() * (4 + 2 * sizeof(T));
    });
}

void GPUStdSingleSolver::AllocFields()
{
    auto* block = static_cast<uint8_t*>(memory.Alloc(sizes.displacementBlock));
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        // Nine level arrays share one block; array k starts at k * valueArray, so array 4 starts
        // four whole arrays in.
        T* at[9];
        for (int k = 0; k < 9; ++k)
            at[k] = reinterpret_cast<T*>(block + uint64_t(k) * sizes.valueArray);
        r.data = {block, at[0], at[1], at[2], at[3], at[4], at[5], at[6], at[7], at[8]};
    });
    // Fresh device memory has undefined content, so the levels are cleared before a step can read
    // them.
    if (zdev::Memset(block, 0, sizes.displacementBlock) != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::CudaMemoryInit);
    }
}

void GPUStdSingleSolver::DescribeFields(void* target)
{
    DumpView& view = *static_cast<DumpView*>(target);
    DescribeGrid(view);
    view.onDevice = true;
    WithRecords([&](auto& r) {
        const auto& d = r.data;
        // The view receives the pointers in their present order. After RotateLevels it has to be
        // described again, or it would name the wrong levels.
        view.SetDisplacements(d.uPrev, d.uCur, d.uNext, d.vPrev, d.vCur, d.vNext, d.wPrev, d.wCur, d.wNext);
    });
    view.fetch = &FetchFromDevice;
    // FetchFromDevice ignores its first argument, so no context is needed.
    view.fetchContext = nullptr;
}

// ---- the update

zdev::Dim3 GPUStdSingleSolver::IterateGrid(uint64_t calculated, uint32_t block)
{
    // Both divisions round up. With 100000 entries and blocks of 256 there are 391 blocks, giving
    // 13 by 32, or 416 blocks with 106496 threads. The 6496 threads beyond the entries do nothing,
    // because StdUpdate returns for them.
    const uint64_t blocks = (calculated + block - 1) / block;
    return zdev::Dim3(unsigned((blocks + 31) / 32), 32, 1);
}

void GPUStdSingleSolver::IterateFields()
{
    // Without entries the grid would have zero blocks, so nothing is launched.
    if (sizes.calculated == 0)
        return;
    const zdev::Dim3 grid = IterateGrid(sizes.calculated, uint32_t(threadsPerBlock));
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        GPUStdKernels::Launchers<T>().iterate(grid, unsigned(threadsPerBlock), T(timeStep2), T(cellSize2), dim,
                                              uint32_t(sizes.calculated), dim2idx, idx2dim, r.geo, r.data, false);
    });
    CheckLaunch("Iterate()");
    // The absorbing layer is a second launch over its own entries only, made after the update has
    // finished and passed its check. Its grid is folded from the layer's count, not from the
    // number of calculated entries.
    WithRecords([&](auto& r) {
        if (r.layer.count == 0)
            return;
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        AbsorbingKernels::Launchers<T>().absorbAndWait(
            GPUStdSingleSolver::IterateGrid(r.layer.count, uint32_t(threadsPerBlock)), unsigned(threadsPerBlock),
            r.layer.count, r.layer.entries, r.layer.a, r.layer.r, r.geo, r.data);
        CheckLaunch("Absorb()");
    });
}

void GPUStdSingleSolver::RotateLevels()
{
    // Only the host's record changes. Kernels receive it by value at launch, so the next launch
    // sees the new order without any copy on the device.
    WithRecords([](auto& r) { ::RotateLevels(r.data); });
}

// ---- excitation

void GPUStdSingleSolver::ApplyPointExcitation(int32_t k, double value)
{
    const Actuator& a = model->actuators[size_t(k)];
    const int32_t e = actuatorEntries[size_t(k)];
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        // This k is the kernel set and hides the actuator number k, so the actuator and its entry
        // are read before the lambda. Method 2 stores the value, any other method adds it; one
        // block of one thread does the work.
        const GPUSingleKernels<T>& k = Kernels<T>();
        (a.method == 2 ? k.impulsePointAbsolute : k.impulsePoint)(1u, 1u, T(value), e, r.data, a.directionU,
                                                                  a.directionV, a.directionW, T(a.factorU),
                                                                  T(a.factorV), T(a.factorW));
    });
    CheckLaunch("ImpulsePoint()");
}

template <typename T>
void GPUStdSingleSolver::PreparePiezosT()
{
    for (size_t i = 0; i < piezos.size(); ++i) {
        PiezoPointTables<T> tables;
        tables.Build(*model->piezos[i], *piezos[i], nx, ny, nz, offset);
        // Points outside the grid get -1.
        const auto gridIndex = [&](uint64_t p) {
            const int64_t g = tables.GridIndex()[p];
            // An index too large for 32 bits also becomes -1, and PiezoPoint skips negative
            // indices, so such a point is left out instead of wrapping to another node.
            return g >= 0 && g <= INT32_MAX ? int32_t(g) : -1;
        };
        // The block's arrays come from the solver's device memory. Blocks are appended in piezo
        // order, and ApplyPiezos relies on block i belonging to piezo i.
        piezoBlocks.push_back(PiezoBlock::Pack(tables, gridIndex, [&](uint64_t bytes) { return memory.Alloc(bytes); }));
    }
}

void GPUStdSingleSolver::PreparePiezos()
{
    piezoBlocks.reserve(piezos.size());
    ForElementType(doublePrecision, [&](auto zero) { PreparePiezosT<decltype(zero)>(); });
}

void GPUStdSingleSolver::ApplyPiezos(int32_t)
{
    for (size_t i = 0; i < piezoBlocks.size(); ++i) {
        const PiezoBlock& b = piezoBlocks[i];
        const Piezo& piezo = *model->piezos[i];
        const int64_t c = piezo.startStep;
        // startStep serves as the sample number and is not advanced here. With 500 samples, 0 to
        // 499 launch, while -1 and 500 are skipped.
        if (c < 0 || uint64_t(c) >= b.samples || b.points == 0)
            continue;
        WithRecords([&](auto& r) {
            using T = std::remove_pointer_t<decltype(r.data.uCur)>;
            const GPUSingleKernels<T>& k = Kernels<T>();
            // The last block may have more threads than points remain; PiezoPoint returns for
            // those.
            const unsigned block = unsigned(threadsPerBlock);
            (piezo.method == 2 ? k.piezoAbsolute : k.piezo)(
                zdev::BlocksFor(b.points, block), block, int32_t(b.points), int32_t(c), int32_t(b.samples), b.idx,
                b.mode, b.tables, b.coeffs, b.samplesArea, r.data, dim2idx, T(piezo.amplitude));
        });
        CheckLaunch("ImpulsePiezo()");
    }
}

// ---- sensors

void GPUStdSingleSolver::AllocSensorBuffer()
{
    sensorCount = uint32_t(sensorEntries.size());
    // The header holds one 4-byte entry index a sensor, rounded up to 8 bytes so that double
    // records after it are aligned: 5 sensors need 20 bytes and take 24.
    headerBytes = (uint64_t(sensorCount) * 4 + 7) & ~uint64_t(7);
    // A record is four values, 16 bytes for float or 32 for double; 5 float sensors make a sample
    // of 80 bytes.
    recordBytes = 4 * sizes.elementSize;
    sampleBytes = recordBytes * sensorCount;
    sensorDevice = static_cast<uint8_t*>(memory.Alloc(sizes.sensorBuffer));
    sensorHost = AllocHostArray<uint8_t>(sizes.sensorBuffer, 0xFF);
    // More sensors than the buffer has room for cannot be sampled; their launch fails first.
    const uint64_t header = std::min<uint64_t>(uint64_t(sensorCount) * 4, sizes.sensorBuffer);
    if (header)
        std::memcpy(sensorHost.get(), sensorEntries.data(), header);
    DeviceMemory::CopyToDevice(sensorDevice, sensorHost.get(), sizes.sensorBuffer);
    held = 0;
}

void GPUStdSingleSolver::SampleSensors()
{
    if (sensorCount == 0)
        return;
    // Tests room for one more sample. With a 1024-byte buffer, a 24-byte header and 80-byte
    // samples, 12 fit; the 13th would end at 1064, so the buffer is drained first.
    if (headerBytes + (uint64_t(held) + 1) * sampleBytes > sizes.sensorBuffer)
        FlushSensors();
    // Not even one sample fits beside the header: the launch would write past the buffer.
    if (headerBytes + sampleBytes > sizes.sensorBuffer)
        ZEMRA_THROW(SolverMessages::KernelFailed, "SaveSensors()");
    // The offset counts from the end of the header. FlushSensors may just have set held to 0, so
    // it is computed after the flush.
    SaveSensorRecords(uint32_t(uint64_t(held) * sampleBytes));
    // Counted only after the save succeeded; if it throws, the next sample reuses the same place.
    ++held;
}

void GPUStdSingleSolver::SaveSensorRecords(uint32_t offset)
{
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        // The launch is a single block with a thread a sensor, so the sensor count must not exceed
        // the device's block limit. The entry indices are read from the header at the start of the
        // same buffer.
        Kernels<T>().saveSensors(1u, sensorCount, r.data, reinterpret_cast<const int32_t*>(sensorDevice),
                                 sensorDevice + headerBytes, offset, uint32_t(recordBytes));
    });
    CheckLaunch("SaveSensors()");
}

double GPUStdSingleSolver::Iterate()
{
    // A full device buffer is handed over before the step changes anything: when that fails the
    // step does not happen, and neither a held sample nor this step's sample is lost.
    if (sensorCount && headerBytes + (uint64_t(held) + 1) * sampleBytes > sizes.sensorBuffer)
        FlushSensors();
    return StdSingleSolver::Iterate();
}

void GPUStdSingleSolver::FlushSensors()
{
    uint8_t* samples = sensorHost.get() + headerBytes;
    // Samples left from an earlier hand-over must go first, because the copy below overwrites the
    // host bytes they occupy.
    if (handOverPending)
        HandOverSamples(samples, sampleBytes, handOverPending);
    if (held == 0)
        return;
    // Only the part that holds samples crosses; a failed copy keeps them held.
    DeviceMemory::CopyToHost(sensorHost.get(), sensorDevice, headerBytes + uint64_t(held) * sampleBytes);
    // The count moves from held to pending before the hand-over. If that fails, the samples wait
    // on the host for the next flush, and the device buffer is already free for new ones.
    handOverPending = held;
    held = 0;
    HandOverSamples(samples, sampleBytes, handOverPending);
}

// ---- sets

void GPUStdSingleSolver::AllocSetBuffer()
{
    // With no set buffer the staging pointers stay null and the chunk size stays unset.
    if (sizes.setBuffer == 0)
        return;
    setDevice = static_cast<uint8_t*>(memory.Alloc(sizes.setBuffer));
    setHost = AllocHostArray<uint8_t>(sizes.setBuffer, 0);
    setTransfer = setHost.get();
    // Rows of one index and twelve values, a whole number of 256-row groups.
    setChunkEntries = uint32_t((sizes.setBuffer / (4 + 12 * sizes.elementSize)) & ~uint64_t(255));
}

void GPUStdSingleSolver::ReadSetValues(const int32_t* entries, uint32_t count, void* out)
{
    if (count == 0)
        return;
    auto* indices = reinterpret_cast<int32_t*>(setDevice);
    // Values start behind the index area of a full chunk, whatever count is, so count must not
    // exceed setChunkEntries. For a buffer of 1048576 bytes and float, 52-byte rows give 20164,
    // rounded down to 19968 rows; values then start at byte 79872 and end at 1038336.
    uint8_t* values = setDevice + 4 * uint64_t(setChunkEntries);
    DeviceMemory::CopyToDevice(indices, entries, 4 * uint64_t(count));
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        const unsigned block = unsigned(maxThreadsPerBlock);
        Kernels<T>().getModelData(zdev::BlocksFor(count, block), block, count, r.data, r.geo, indices,
                                  reinterpret_cast<T*>(values));
    });
    CheckLaunch("GetModelData()");
    DeviceMemory::CopyToHost(out, values, uint64_t(count) * 12 * sizes.elementSize);
}

// A grid of at most 64 blocks walks all calculated entries; each thread's share comes back, a few
// kilobytes, never the field.
FieldShare GPUStdSingleSolver::LookAtField()
{
    FieldShare share = EmptyFieldShare();
    if (sizes.calculated == 0)
        return share;
    const unsigned block = unsigned(threadsPerBlock);
    // With 100000 entries and blocks of 256 the cap gives 64 blocks, or 16384 threads. Thread t
    // looks at entries t, t + 16384 and so on, six or seven in each displacement component.
    const unsigned blocks = std::min(zdev::BlocksFor(sizes.calculated, block), 64u);
    const uint64_t threads = uint64_t(blocks) * block;
    if (!sharesDevice) {
        // Sized for the cap of 64 blocks, not for this launch, so the buffer made once fits every
        // later look.
        sharesDevice = static_cast<FieldShare*>(memory.Alloc(64 * block * sizeof(FieldShare)));
        sharesHost.resize(64 * size_t(block));
    }
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        Kernels<T>().lookAtField(blocks, block, uint32_t(sizes.calculated), r.data, sharesDevice);
    });
    CheckLaunch("LookAtField()");
    DeviceMemory::CopyToHost(sharesHost.data(), sharesDevice, threads * sizeof(FieldShare));
    // A thread without entries still writes an empty share, so each of the copied shares is valid
    // to merge.
    for (uint64_t t = 0; t < threads; ++t)
        MergeFieldShare(share, sharesHost[t]);
    return share;
}

void GPUStdSingleSolver::WriteSetValues(const int32_t* entries, uint32_t count, const void* in, const bool present[6])
{
    if (count == 0)
        return;
    auto* indices = reinterpret_cast<int32_t*>(setDevice);
    uint8_t* values = setDevice + 4 * uint64_t(setChunkEntries);
    DeviceMemory::CopyToDevice(indices, entries, 4 * uint64_t(count));
    // Input rows are six values wide, not the twelve that ReadSetValues returns, but they use the
    // same value area.
    DeviceMemory::CopyToDevice(values, in, uint64_t(count) * 6 * sizes.elementSize);
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        const unsigned block = unsigned(maxThreadsPerBlock);
        // The flags follow the order of the row: three materials, then the three current
        // displacements. Previous and next levels are not written.
        Kernels<T>().setModelData(zdev::BlocksFor(count, block), block, count, indices,
                                  reinterpret_cast<const T*>(values), r.data, r.geo, present[0], present[1], present[2],
                                  present[3], present[4], present[5]);
    });
    CheckLaunch("SetModelData()");
}
