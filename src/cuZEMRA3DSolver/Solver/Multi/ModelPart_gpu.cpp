/*
 * Keeps one slab's data on its device and launches the kernels that work on it. PrepareGPUPart
 * uploads the entries, border lists and materials, clears the displacements and stores the device
 * addresses in a record of the chosen precision, which later launches pass on through WithRecords.
 * In a time step the update writes the next level, ExchangeWithNext copies border values of that
 * level between neighbours, and RotateLevels may follow only after that. Sensor samples gather in
 * a staging buffer on the device until FlushSensors hands them to the recorders.
 */
#include "cuZEMRA3DSolver/Solver/Multi/ModelPart_gpu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Model/Piezo.h"
#include "cuZEMRA3DSolver/Solver/Gpu/DeviceMemory.h"
#include "cuZEMRA3DSolver/Solver/Common/ElementType.h"
#include "cuZEMRA3DSolver/Solver/Multi/GPUStdMultiSolver_kernel.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver_kernel.h"
#include "cuZEMRA3DSolver/Solver/Gpu/PiezoBlock.h"
#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Multi/ModelDivider.h"
#include "cuZEMRA3DSolver/Solver/Multi/MultiDumpView.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoInterpolation.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoPointTables.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Scheme/StdLevels.h"
#include "cuZEMRA3DSolver/Solver/Grid/WholeModelGrid.h"
#include "cudahost/DeviceRuntime.h"

namespace {

// "Iterate(2)": the routine and the part that ran it.
std::string Routine(const char* routine, unsigned part)
{
    // snprintf cuts a longer text short instead of writing past the buffer.
    char text[96];
    std::snprintf(text, sizeof text, "%s(%u)", routine, part);
    return text;
}

}  // namespace

// Block sizes below 1 are raised to 1, so the division of work into blocks has a usable size. The
// squares are kept because the update kernel takes them in that form. Nothing is allocated on the
// device until PrepareGPUPart.
ModelPart_gpu::ModelPart_gpu(bool doublePrecision_, uint8_t number_, int32_t from_, int32_t to_,
                             int32_t physicalDevice_, int32_t threadsPerBlock_, int32_t maxThreadsPerBlock_,
                             double timeStep, double cellSize)
    : ModelPart(doublePrecision_, number_, from_, to_, physicalDevice_),
      threadsPerBlock(threadsPerBlock_ > 0 ? threadsPerBlock_ : 1),
      maxThreadsPerBlock(maxThreadsPerBlock_ > 0 ? maxThreadsPerBlock_ : 1), timeStep2(timeStep * timeStep),
      cellSize2(cellSize * cellSize)
{
}

// Kernels still queued may be using the memory, so the device is waited for before the release.
// With nothing allocated there is nothing to wait for. Errors are not thrown from here.
ModelPart_gpu::~ModelPart_gpu()
{
    if (!memory.Allocations().empty() && zdev::SetDevice(physicalDevice) == zdev::Error::Success)
        zdev::DeviceSynchronize();
    memory.Release();
}

void* ModelPart_gpu::DeviceAlloc(uint64_t bytes)
{
    return memory.Alloc(RoundUp16(bytes));
}

// Launchers return at once, so this catches a kernel that could not be started; a failure while it
// runs shows up when the device is synchronised.
void ModelPart_gpu::CheckLaunch(const char* routine) const
{
    if (zdev::GetLastError() != zdev::Error::Success)
        ZEMRA_THROW(SolverMessages::KernelFailed, Routine(routine, number).c_str());
}

// Calls the work with the float or the double record, whichever is held, so the callers derive T
// from the record's pointers. While neither is held the work is skipped, which is why the records
// must be set before anything is launched.
template <typename Work>
void ModelPart_gpu::WithRecords(Work&& work)
{
    if (auto* r = std::get_if<Records<float>>(&records))
        work(*r);
    else if (auto* d = std::get_if<Records<double>>(&records))
        work(*d);
}

void ModelPart_gpu::SelectDevice(const char* routine)
{
    if (zdev::SetDevice(physicalDevice) != zdev::Error::Success) {
        // Reads the stored error out before throwing, since later launch checks judge by that same
        // stored error.
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::SelectDevicePart, int(physicalDevice), int(number), routine);
    }
}

// Worked out from the sizes rather than asked of the allocator. A local grid position costs a flag
// byte and a 4-byte index on the host, so 100 x 100 x 10 positions take 500000 bytes there; the
// device holds the index alone.
void ModelPart_gpu::MemoryUsage(uint64_t usage[3])
{
    const uint64_t positions = uint64_t(size[0]) * uint64_t(size[1]) * uint64_t(size[2]);
    const uint64_t coordinates = 3 * RoundUp16(entryCount * 2), array = ValueArrayBytes();
    usage[0] = positions + 4 * positions + coordinates + 3 * array + overlays.ListBytes()
               + (sensors.empty() ? 0 : SensorStagingBytes) + setAreas * SetTransferBytes;
    // Set before the device total below, which includes it.
    usage[2] = 9 * array;
    usage[1] = 4 * positions + coordinates + RoundUp16(overlays.ListBytes())
               + RoundUp16(overlays.TransferBytes(ElementSize())) + 3 * array
               + (sensors.empty() ? 0 : SensorStagingBytes) + usage[2] + setAreas * SetTransferBytes + layerBytes;
}

// Allocates and fills the device memory of the part. The records can be set only when the material
// and displacement blocks exist, and the absorbing layer is uploaded after that because
// WithRecords needs them. The host data uploaded here must already have been built by Prepare.
void ModelPart_gpu::PrepareGPUPart(Model& model, const WholeModelGrid& whole)
{
    SelectDevice("PrepareGPUPart");
    const uint64_t positions = uint64_t(size[0]) * uint64_t(size[1]) * uint64_t(size[2]);
    const uint64_t coordinateArray = RoundUp16(entryCount * 2), array = ValueArrayBytes();

    dim = {size[0], size[1], size[2]};
    dim2idx = static_cast<int32_t*>(DeviceAlloc(4 * positions));
    DeviceMemory::CopyToDevice(dim2idx, translation.IndexMap(), 4 * positions);
    auto* coordinates = static_cast<uint8_t*>(DeviceAlloc(3 * coordinateArray));
    idx2dim = {coordinates, reinterpret_cast<uint16_t*>(coordinates),
               reinterpret_cast<uint16_t*>(coordinates + coordinateArray),
               reinterpret_cast<uint16_t*>(coordinates + 2 * coordinateArray)};
    // The translation keeps x, y, z in one block of the same layout.
    DeviceMemory::CopyToDevice(coordinates, translation.X(), 3 * coordinateArray);

    // Lists and transfer area share one allocation. The list size is rounded up so that the values
    // behind it start on a boundary fit for either precision.
    const uint64_t listBytes = RoundUp16(overlays.ListBytes());
    auto* borders = static_cast<uint8_t*>(DeviceAlloc(listBytes + overlays.TransferBytes(ElementSize())));
    deviceLists = reinterpret_cast<int32_t*>(borders);
    transfer = borders + listBytes;
    // A part without neighbours may have no lists, and then there is nothing to copy.
    if (overlays.ListBytes())
        DeviceMemory::CopyToDevice(deviceLists, overlays.Lists(), overlays.ListBytes());

    auto* materials = static_cast<uint8_t*>(DeviceAlloc(3 * array));
    DeviceMemory::CopyToDevice(materials, materialBlock.get(), 3 * array);

    if (!sensors.empty()) {
        sensorDevice = static_cast<uint8_t*>(DeviceAlloc(SensorStagingBytes));
        sensorHost = AllocHostArray<uint8_t>(SensorStagingBytes, 0);
        // The buffer starts with the sensors' entries, and the samples follow on an 8-byte
        // boundary, as doubles need. Three sensors in double precision take 12 bytes of list, so
        // the samples begin at 16; a step takes 3 x 4 x 8 = 96 bytes and 10922 steps fit.
        firstRecord = (uint64_t(sensorEntries.size()) * 4 + 7) & ~uint64_t(7);
        stepBytes = uint64_t(sensorEntries.size()) * 4 * ElementSize();
        // The copy is cut at the buffer size so that a very long list cannot overrun it;
        // SaveSensors later refuses such a part because not even one step fits.
        std::memcpy(sensorHost.get(), sensorEntries.data(), std::min(SensorStagingBytes, sensorEntries.size() * 4));
        DeviceMemory::CopyToDevice(sensorDevice, sensorHost.get(), SensorStagingBytes);
        staged = 0;
    }

    // Nine arrays of equal size: three displacement components on each of three time levels.
    // RotateLevels can then work on the record without moving the values.
    auto* block = static_cast<uint8_t*>(DeviceAlloc(9 * array));
    ForElementType(doublePrecision, [&](auto zero) {
        using T = decltype(zero);
        Records<T> r;
        r.geo = {materials, reinterpret_cast<T*>(materials), reinterpret_cast<T*>(materials + array),
                 reinterpret_cast<T*>(materials + 2 * array)};
        T* at[9];
        for (int k = 0; k < 9; ++k)
            at[k] = reinterpret_cast<T*>(block + uint64_t(k) * array);
        r.data = {block, at[0], at[1], at[2], at[3], at[4], at[5], at[6], at[7], at[8]};
        records = r;
    });
    // All-zero bytes are 0.0 in both precisions, so the three levels start at rest.
    if (zdev::Memset(block, 0, 9 * array) != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::CudaMemoryInit);
    }
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.geo.rho)>;
        // Only the calculated entries, which come first, are offered to the layer; start turns
        // their local coordinates into whole-grid ones.
        const AbsorbingEntries<T> entries = whole.Layer().Entries<T>(translation.X(), translation.Y(), translation.Z(),
                                                                     int64_t(calculatedCount), start);
        r.layer = AbsorbingKernels::Upload<T>(memory, entries);
        // An entry takes a 4-byte index and two values: 12 bytes in float, 20 in double. Kept for
        // MemoryUsage.
        layerBytes = entries.Count() * (4 + 2 * sizeof(T));
    });
    ForElementType(doublePrecision, [&](auto zero) { PreparePiezos<decltype(zero)>(model, whole); });
}

// Makes a device block for each piezo that has at least one point acting in this part. A block
// still covers all the points of its piezo, with -1 marking those that act elsewhere, so the
// tables need not be cut to the part.
template <typename T>
void ModelPart_gpu::PreparePiezos(const Model& model, const WholeModelGrid& whole)
{
    for (size_t i = 0; i < whole.Piezos().size(); ++i) {
        const PiezoInterpolation& interpolation = *whole.Piezos()[i];
        bool here = false;
        // The word holds two part numbers, one a byte; a point beside a cut can act in both parts.
        for (const auto& [key, point] : interpolation.Points())
            here = here || (point.partWord & 0xFF) == number || (point.partWord >> 8) == number;
        if (!here)
            continue;
        const Piezo& piezo = *model.piezos[i];
        PiezoPointTables<T> tables;
        tables.Build(piezo, interpolation, whole.Nx(), whole.Ny(), whole.Nz(), whole.Offset());
        const uint64_t n = tables.PointCount();
        // The entry lookup below walks the points in step with the table, so a differing count
        // would run past the end or pair the wrong points.
        if (n != interpolation.Points().size())
            ZEMRA_THROW(SolverMessages::InternalFailure);
        // A point acting in another part (or outside the grid) gets -1.
        auto point = interpolation.Points().begin();
        // Advances its iterator at each call, so it relies on being asked once for each point, in
        // rising order of p.
        const auto entry = [&](uint64_t p) {
            const auto& [key, at] = *point++;
            const bool acts = (at.partWord & 0xFF) == number || (at.partWord >> 8) == number;
            const int64_t g = tables.GridIndex()[p];
            if (!acts || g < 0)
                return int32_t(-1);
            const int64_t layer = int64_t(whole.Nx()) * whole.Ny();
            // Takes the grid index apart again. With Nx 10 and Ny 5, index 123 gives x = 3, y = 23
            // / 10 = 2 and z = 123 / 50 = 2.
            return EntryOfGrid(g % whole.Nx(), (g % layer) / whole.Nx(), g / layer);
        };
        PartPiezo b;
        b.piezo = i;
        b.counter = piezo.startStep;
        // The block's memory comes from the part's own allocations and is released with them.
        b.block = PiezoBlock::Pack(tables, entry, [&](uint64_t bytes) { return DeviceAlloc(bytes); });
        piezoBlocks.push_back(b);
    }
}

// Fetches both the result of the wait and the stored error before testing either, so an earlier
// failed launch is reported too. The message names the routine the caller passes, not the kernel
// that failed.
void ModelPart_gpu::Synchronise(const char* routine)
{
    SelectDevice("Synchonize");
    const zdev::Error waited = zdev::DeviceSynchronize();
    const zdev::Error last = zdev::GetLastError();
    if (waited != zdev::Error::Success || last != zdev::Error::Success)
        ZEMRA_THROW(SolverMessages::KernelFailed, Routine(routine, number).c_str());
}

// Launches the update over the calculated entries, which are numbered from 0 to calculatedCount -
// 1. The work is merely queued on return, so the caller has to synchronise before relying on the
// new level from the host.
void ModelPart_gpu::Iterate()
{
    SelectDevice("Iterate");
    if (calculatedCount == 0)
        return;
    const zdev::Dim3 grid = GPUStdSingleSolver::IterateGrid(calculatedCount, uint32_t(threadsPerBlock));
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        GPUStdMultiKernels::Launchers<T>().iterate(grid, unsigned(threadsPerBlock), T(timeStep2), T(cellSize2), dim,
                                                   uint32_t(calculatedCount), dim2idx, idx2dim, r.geo, r.data);
        // Queued behind the update on the same device, before the border exchange reads it.
        if (r.layer.count != 0)
            AbsorbingKernels::Launchers<T>().absorb(
                GPUStdSingleSolver::IterateGrid(r.layer.count, uint32_t(threadsPerBlock)), unsigned(threadsPerBlock),
                r.layer.count, r.layer.entries, r.layer.a, r.layer.r, r.geo, r.data);
    });
}

// Works on the host's copy of the record, which is passed along with each launch, so launches made
// afterwards see the new order. Call it after the border exchange: the overlay kernels read and
// write the next level. The leading :: picks the free function instead of this method.
void ModelPart_gpu::RotateLevels()
{
    WithRecords([](auto& r) { ::RotateLevels(r.data); });
}

// Moves one border slice in three steps: gather the values into the source's transfer area, copy
// that to the target's, and scatter them into the target's entries. Element e of both lists must
// mean the same grid point, since the values travel without positions. The performer is used only
// in error messages.
void ModelPart_gpu::CopyBorder(uint32_t count, ModelPart_gpu& source, int sourceList, ModelPart_gpu& target,
                               int targetList, uint8_t performer)
{
    // A slice without calculated points moves nothing: no launches over zero elements.
    if (count == 0)
        return;
    if (zdev::SetDevice(source.physicalDevice) != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::SelectDevicePart, int(source.physicalDevice), int(performer), "CopyBorder");
    }
    // ListOffset counts list elements, not bytes, because it is added to an int32_t pointer.
    const int32_t* from = source.deviceLists + source.overlays.ListOffset(sourceList);
    const int32_t* into = target.deviceLists + target.overlays.ListOffset(targetList);
    source.WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        const unsigned block = unsigned(source.threadsPerBlock);
        GPUStdMultiKernels::Launchers<T>().getOverlay(zdev::BlocksFor(count, block), block, count, from,
                                                      reinterpret_cast<T*>(source.transfer), r.data);
    });
    if (zdev::GetLastError() != zdev::Error::Success)
        ZEMRA_THROW(SolverMessages::KernelFailed, Routine("GetOverlay", performer).c_str());
    // Three components an element: 1000 points in float are 12000 bytes.
    const uint64_t bytes = uint64_t(count) * source.ElementSize() * 3;
    // Parts may share a device. A plain copy within the device then does, and the device selected
    // for the gathering stays the right one for the scattering; otherwise the target's device has
    // to be selected first.
    if (source.physicalDevice != target.physicalDevice) {
        if (zdev::MemcpyPeer(target.transfer, target.physicalDevice, source.transfer, source.physicalDevice, bytes)
            != zdev::Error::Success) {
            zdev::GetLastError();
            ZEMRA_THROW(SolverMessages::PeerTransfer);
        }
        if (zdev::SetDevice(target.physicalDevice) != zdev::Error::Success) {
            zdev::GetLastError();
            ZEMRA_THROW(SolverMessages::SelectDevicePart, int(target.physicalDevice), int(performer), "CopyBorder");
        }
    } else if (zdev::Memcpy(target.transfer, source.transfer, bytes, zdev::CopyKind::DeviceToDevice)
               != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::DeviceInternalTransfer);
    }
    target.WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        const unsigned block = unsigned(target.threadsPerBlock);
        GPUStdMultiKernels::Launchers<T>().setOverlay(zdev::BlocksFor(count, block), block, count, into,
                                                      reinterpret_cast<const T*>(target.transfer), r.data);
    });
    if (zdev::GetLastError() != zdev::Error::Success)
        ZEMRA_THROW(SolverMessages::KernelFailed, Routine("SetOverlay", performer).c_str());
}

// Refreshes the ghost slices on both sides of one cut. Walking up, with slabs 0-4 and 5-9, slice 4
// goes to the next part's lower ghost and slice 5 comes back into this part's upper ghost. Walking
// down, the next part lies below, so the sides swap.
void ModelPart_gpu::ExchangeWithNext(ModelPart& nextPart)
{
    // The cast is unchecked: the parts of one solver must all be of this class.
    auto& next = static_cast<ModelPart_gpu&>(nextPart);
    if (ModelDivider::Ascending(division)) {
        CopyBorder(overlays.Count(Overlays::UpperOwn), *this, Overlays::UpperOwn, next, Overlays::LowerGhost, number);
        CopyBorder(next.overlays.Count(Overlays::LowerOwn), next, Overlays::LowerOwn, *this, Overlays::UpperGhost,
                   number);
    } else {
        CopyBorder(next.overlays.Count(Overlays::UpperOwn), next, Overlays::UpperOwn, *this, Overlays::LowerGhost,
                   number);
        CopyBorder(overlays.Count(Overlays::LowerOwn), *this, Overlays::LowerOwn, next, Overlays::UpperGhost, number);
    }
}

// Queues a kernel that writes this step's samples into the staging buffer, flushing first when
// they would not fit.
void ModelPart_gpu::SaveSensors()
{
    if (sensors.empty())
        return;
    SelectDevice("SaveSensorsData");
    if (!RoomForStep())
        FlushSensors();
    // After a flush the buffer is empty, so failing here means that a single step is larger than
    // the buffer.
    if (stepBytes + firstRecord > SensorStagingBytes)
        ZEMRA_THROW(SolverMessages::KernelFailed, Routine("SaveSensors", number).c_str());
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        // One block with a thread a sensor. The step's rows start staged x stepBytes behind the
        // first record: for three sensors in double, the third step starts at 192 and its second
        // sensor at 192 + 32 = 224.
        GPUStdKernels::Launchers<T>().single.saveSensors(
            1u, unsigned(sensorEntries.size()), r.data, reinterpret_cast<const int32_t*>(sensorDevice),
            sensorDevice + firstRecord, uint32_t(uint64_t(staged) * stepBytes), uint32_t(4 * ElementSize()));
    });
    if (zdev::GetLastError() != zdev::Error::Success)
        ZEMRA_THROW(SolverMessages::KernelFailed, Routine("SaveSensors", number).c_str());
    // Counted after the launch check, so a step whose launch failed is not handed to the sensors
    // and its place is used again.
    ++staged;
}

// Counts the step about to be added, hence staged + 1; filling the buffer to its last byte is
// still allowed.
bool ModelPart_gpu::RoomForStep() const
{
    return sensors.empty() || (uint64_t(staged) + 1) * stepBytes + firstRecord <= SensorStagingBytes;
}

void ModelPart_gpu::MakeRoomForStep()
{
    if (!RoomForStep())
        FlushSensors();
}

// Copies the staged steps to the host and gives them to the sensors row by row. The three
// hand-over counters outlive the call, so rows left from an interrupted flush are finished before
// newer ones are fetched, which would overwrite them in the host buffer.
void ModelPart_gpu::FlushSensors()
{
    if (sensors.empty())
        return;
    const uint64_t record = 4 * uint64_t(ElementSize());
    for (;;) {
        // Nothing is left to hand over, so fetch what was staged since, or finish when there is
        // none.
        if (handOverSteps == 0) {
            if (staged == 0)
                return;
            SelectDevice("FlushSensorBuffers");
            DeviceMemory::CopyToHost(sensorHost.get(), sensorDevice, SensorStagingBytes);
            // The counters change after the copy, so an exception from the copy leaves the steps
            // staged for another try.
            handOverSteps = staged;
            handedSteps = 0;
            handedSensors = 0;
            staged = 0;
        }
        // A sensor that refuses a row (out of memory) stops the hand-over; the next flush resumes
        // with that sensor and that row, so every row reaches every sensor once.
        for (; handedSteps < handOverSteps; ++handedSteps) {
            size_t k = 0;
            for (auto& [id, runtime] : sensors) {
                // If sensor 1 throws at step 2, handedSteps stays 2 and handedSensors 1. The next
                // flush passes over sensor 0, which already has that row, and goes on with sensor
                // 1.
                if (k >= handedSensors) {
                    runtime->Record(sensorHost.get() + firstRecord + uint64_t(handedSteps) * stepBytes + record * k);
                    handedSensors = k + 1;
                }
                ++k;
            }
            handedSensors = 0;
        }
        handOverSteps = 0;
    }
}

// Does not select the device itself; ImpulsePoints does so once before its loop. A single thread
// changes the one entry, and method 2 chooses the absolute kernel.
void ModelPart_gpu::LaunchPointExcitation(const Model& model, const PointActuator& p, double value)
{
    const Actuator& a = model.actuators[size_t(p.actuator)];
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        const GPUSingleKernels<T>& k = GPUStdKernels::Launchers<T>().single;
        (a.method == 2 ? k.impulsePointAbsolute : k.impulsePoint)(1u, 1u, T(value), p.entry, r.data, a.directionU,
                                                                  a.directionV, a.directionW, T(a.factorU),
                                                                  T(a.factorV), T(a.factorW));
    });
    if (zdev::GetLastError() != zdev::Error::Success)
        ZEMRA_THROW(SolverMessages::KernelFailed, Routine("ImpulsePoint", number).c_str());
}

// Returns the number of piezos with points in this part, including those whose signal has not
// begun or has ended.
int32_t ModelPart_gpu::ImpulsePiezos(const Model& model)
{
    if (piezoBlocks.empty())
        return 0;
    SelectDevice("ImpulsePiezos");
    for (PartPiezo& part : piezoBlocks) {
        const Piezo& piezo = *model.piezos[part.piezo];
        // Advanced before any test, so a piezo that is skipped still keeps time with the steps. A
        // negative start value delays the first sample by that many calls.
        const int64_t c = part.counter++;
        const PiezoBlock& b = part.block;
        if (c < 0 || uint64_t(c) >= b.samples || b.points == 0)
            continue;
        WithRecords([&](auto& r) {
            using T = std::remove_pointer_t<decltype(r.data.uCur)>;
            const GPUStdMultiKernels::Set<T>& k = GPUStdMultiKernels::Launchers<T>();
            const unsigned block = unsigned(threadsPerBlock);
            (piezo.method == 2 ? k.piezoAbsolute : k.piezo)(zdev::BlocksFor(b.points, block), block, int32_t(b.points),
                                                            int32_t(c), int32_t(b.samples), b.idx, b.mode, b.tables,
                                                            b.coeffs, b.samplesArea, r.data, T(piezo.amplitude));
        });
        if (zdev::GetLastError() != zdev::Error::Success)
            ZEMRA_THROW(SolverMessages::KernelFailed, Routine("ImpulsePiezo", number).c_str());
    }
    return int32_t(piezoBlocks.size());
}

// Hands out addresses, not copies. The coordinates are the part's own host arrays and the levels
// are device addresses, so the view must not outlive the part, and it shows the order of levels at
// the time of the call.
void ModelPart_gpu::DescribeFields(MultiDumpView& view, uint32_t part)
{
    MultiDumpView::Part& p = view.parts[part];
    p.number = number;
    p.physicalDevice = physicalDevice;
    p.points = uint32_t(calculatedCount);
    p.x = translation.X();
    p.y = translation.Y();
    p.z = translation.Z();
    for (int a = 0; a < 3; ++a)
        p.origin[a] = start[a];
    p.arrayBytes = ValueArrayBytes();
    p.elementSize = ElementSize();
    WithRecords([&](auto& r) {
        const auto& d = r.data;
        // The order is current, previous, next, with u, v, w within each level; readers of the
        // view index the levels by it.
        const void* const ordered[9] = {d.uCur, d.vCur, d.wCur, d.uPrev, d.vPrev, d.wPrev, d.uNext, d.vNext, d.wNext};
        for (int k = 0; k < 9; ++k)
            p.levels[k] = ordered[k];
    });
}

// Lets a limited number of threads each check a portion of the entries, then merges their shares
// on the host. A part without calculated points returns the empty share, which leaves a merge by
// the caller to the other parts.
FieldShare ModelPart_gpu::LookAtField()
{
    FieldShare share = EmptyFieldShare();
    if (calculatedCount == 0)
        return share;
    const unsigned block = unsigned(threadsPerBlock);
    // At most 64 blocks, so with 256 threads a block no more than 16384 shares come back however
    // large the part is.
    const unsigned blocks = std::min(zdev::BlocksFor(calculatedCount, block), 64u);
    const uint64_t threads = uint64_t(blocks) * block;
    // Allocated on first use at the size for 64 blocks and kept, so later looks need no new memory
    // even if they use fewer blocks.
    if (!sharesDevice) {
        sharesDevice = static_cast<FieldShare*>(DeviceAlloc(64 * block * sizeof(FieldShare)));
        sharesHost.resize(64 * size_t(block));
    }
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        GPUStdMultiKernels::Launchers<T>().lookAtField(blocks, block, uint32_t(calculatedCount), r.data, sharesDevice);
    });
    CheckLaunch("LookAtField");
    // The shares are complete only once the kernel has finished, so wait before copying them.
    Synchronise("LookAtField");
    DeviceMemory::CopyToHost(sharesHost.data(), sharesDevice, threads * sizeof(FieldShare));
    for (uint64_t t = 0; t < threads; ++t)
        MergeFieldShare(share, sharesHost[t]);
    return share;
}

// The part owns the area and frees it with its other memory. The count is raised after the
// allocation succeeded and feeds MemoryUsage.
uint8_t* ModelPart_gpu::PrepareSetTransfer()
{
    SelectDevice("PrepareSet_GPU");
    auto* area = static_cast<uint8_t*>(DeviceAlloc(SetTransferBytes));
    ++setAreas;
    return area;
}

// Sends the indices, lets a kernel gather the values behind them, and copies these back to the
// host. Count must not exceed capacity, or the indices would run into the values.
void ModelPart_gpu::ReadSetValues(uint8_t* area, uint32_t capacity, const int32_t* entries, uint32_t count, void* out)
{
    if (count == 0)
        return;
    SelectDevice("RetrieveData");
    auto* indices = reinterpret_cast<int32_t*>(area);
    // Placed by capacity and not by count, so a short last batch uses the same layout. A capacity
    // of 1001 needs 4004 bytes of indices and puts the values at 4016.
    uint8_t* values = area + SetValuesOffset(capacity);
    DeviceMemory::CopyToDevice(indices, entries, 4 * uint64_t(count));
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        const unsigned block = unsigned(maxThreadsPerBlock);
        GPUStdKernels::Launchers<T>().single.getModelData(zdev::BlocksFor(count, block), block, count, r.data, r.geo,
                                                          indices, reinterpret_cast<T*>(values));
    });
    if (zdev::GetLastError() != zdev::Error::Success)
        ZEMRA_THROW(SolverMessages::KernelFailed, Routine("GetModelData", number).c_str());
    DeviceMemory::CopyToHost(out, values, uint64_t(count) * 12 * ElementSize());
}

// The reverse of ReadSetValues, with six values a point in place of twelve. The flags in present
// go to the kernel along with the records, while the values keep room for all six whether flagged
// or not.
void ModelPart_gpu::WriteSetValues(uint8_t* area, uint32_t capacity, const int32_t* entries, uint32_t count,
                                   const void* in, const bool present[6])
{
    if (count == 0)
        return;
    SelectDevice("FlushPutTransfer");
    auto* indices = reinterpret_cast<int32_t*>(area);
    uint8_t* values = area + SetValuesOffset(capacity);
    // Indices and values must both be on the device before the launch, since the kernel reads them
    // from the area.
    DeviceMemory::CopyToDevice(indices, entries, 4 * uint64_t(count));
    DeviceMemory::CopyToDevice(values, in, uint64_t(count) * 6 * ElementSize());
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        const unsigned block = unsigned(maxThreadsPerBlock);
        GPUStdKernels::Launchers<T>().single.setModelData(zdev::BlocksFor(count, block), block, count, indices,
                                                          reinterpret_cast<const T*>(values), r.data, r.geo, present[0],
                                                          present[1], present[2], present[3], present[4], present[5]);
    });
    if (zdev::GetLastError() != zdev::Error::Success)
        ZEMRA_THROW(SolverMessages::KernelFailed, Routine("SetModelData", number).c_str());
}
