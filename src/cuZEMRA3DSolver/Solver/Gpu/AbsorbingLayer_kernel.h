#pragma once
// The absorbing layer on a device (AbsorbingLayer_kernel.cu): its entries and coefficients in
// device memory and the launch of its correction after each update, for the single-device and
// the multi-device solver.
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/Gpu/DeviceMemory.h"
#include "cuZEMRA3DSolver/Solver/Scheme/AbsorbingLayer.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"

// Device addresses of the layer's entries and their a and r; count 0 without a layer.
template <typename T>
struct AbsorbingDevice {
    uint32_t count = 0;
    const int32_t* entries = nullptr;
    const T* a = nullptr;
    const T* r = nullptr;
};

namespace AbsorbingKernels {

// Copies the layer to the current device (nothing without one).
template <typename T>
AbsorbingDevice<T> Upload(DeviceMemory& memory, const AbsorbingEntries<T>& layer);

// One thread a layer entry, `block` threads a block, on the current device; returns at once (the
// caller waits or synchronises and reads zdev::GetLastError()).
template <typename T>
void Absorb(unsigned block, const AbsorbingDevice<T>& layer, cuda3DGeo<T> geo, cudaDisplacements<T> data);

}  // namespace AbsorbingKernels
