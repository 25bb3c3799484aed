#pragma once
// The absorbing layer on a device (AbsorbingLayer_kernel.cu): its entries and coefficients in
// device memory and the launch set of its correction after each update, for the single-device and
// the multi-device solver, T = float and double.
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/Gpu/DeviceMemory.h"
#include "cuZEMRA3DSolver/Solver/Scheme/AbsorbingLayer.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"
#include "cudahost/DeviceRuntime.h"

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

template <typename T>
struct Set {
    // The correction of entries[k], k < count: (count, entries, a, r, geo, data), a thread an
    // entry over a grid folded into rows as the update's. `absorb` returns
    // at once (queued behind the update on the same device), `absorbAndWait` after the device has
    // finished; the caller then reads zdev::GetLastError().
    zdev::Launch<uint32_t, const int32_t*, const T*, const T*, cuda3DGeo<T>, cudaDisplacements<T>> absorb,
        absorbAndWait;
};

template <typename T>
const Set<T>& Launchers();

}  // namespace AbsorbingKernels
