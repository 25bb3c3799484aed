// The absorbing layer's kernel, on the per-entry formula the CPU solver uses too.
#include "cudahost/DeviceCode.h"

#include "cuZEMRA3DSolver/Solver/Gpu/AbsorbingLayer_kernel.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver_kernel.h"
#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"

template <typename T>
ZDEV_KERNEL_REGISTERS(GPUKernelRegisters, CUDA_kernel_AbsorbingLayer_Absorb, uint32_t count, const int32_t* entries,
                      const T* a, const T* r, cuda3DGeo<T> geo, cudaDisplacements<T> data)
{
    const uint32_t k = (ZDEV_BLOCK_IDX.y * ZDEV_GRID_DIM.x + ZDEV_BLOCK_IDX.x) * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (k >= count)
        return;
    const StdFields<T> f = {geo.rho,    geo.mu,    geo.lambda, data.uPrev, data.uCur, data.uNext,
                            data.vPrev, data.vCur, data.vNext, data.wPrev, data.wCur, data.wNext};
    AbsorbEntry<T>(f, entries[k], a[k], r[k]);
}

template <typename T>
AbsorbingDevice<T> AbsorbingKernels::Upload(DeviceMemory& memory, const AbsorbingEntries<T>& layer)
{
    AbsorbingDevice<T> device;
    const uint64_t n = layer.Count();
    if (n == 0)
        return device;
    const uint64_t entryBytes = (4 * n + 15) & ~uint64_t(15), valueBytes = (sizeof(T) * n + 15) & ~uint64_t(15);
    auto* block = static_cast<uint8_t*>(memory.Alloc(entryBytes + 2 * valueBytes));
    DeviceMemory::CopyToDevice(block, layer.entries.data(), 4 * n);
    DeviceMemory::CopyToDevice(block + entryBytes, layer.a.data(), sizeof(T) * n);
    DeviceMemory::CopyToDevice(block + entryBytes + valueBytes, layer.r.data(), sizeof(T) * n);
    device.count = uint32_t(n);
    device.entries = reinterpret_cast<const int32_t*>(block);
    device.a = reinterpret_cast<const T*>(block + entryBytes);
    device.r = reinterpret_cast<const T*>(block + entryBytes + valueBytes);
    return device;
}

template <typename T>
const AbsorbingKernels::Set<T>& AbsorbingKernels::Launchers()
{
    static const Set<T> set = {zdev::Launcher<CUDA_kernel_AbsorbingLayer_Absorb<T>>,
                               zdev::WaitingLauncher<CUDA_kernel_AbsorbingLayer_Absorb<T>>};
    return set;
}

template AbsorbingDevice<float> AbsorbingKernels::Upload<float>(DeviceMemory&, const AbsorbingEntries<float>&);
template AbsorbingDevice<double> AbsorbingKernels::Upload<double>(DeviceMemory&, const AbsorbingEntries<double>&);
template const AbsorbingKernels::Set<float>& AbsorbingKernels::Launchers<float>();
template const AbsorbingKernels::Set<double>& AbsorbingKernels::Launchers<double>();
