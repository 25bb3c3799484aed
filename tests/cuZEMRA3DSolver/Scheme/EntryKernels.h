#pragma once
// Kernels built on the per-entry formulas, as the device solvers build theirs: one thread an entry
// (or a sensor). Pointers are device addresses. Each returns the last error after the launch.
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"
#include "cudahost/DeviceRuntime.h"

// The update of the calculated entries 0 .. calculated-1.
template <typename T>
zdev::Error LaunchUpdate(T dt2, T dx2, uint32_t calculated, const int32_t* indexMap, const uint16_t* xs,
                         const uint16_t* ys, const uint16_t* zs, int32_t nx, int32_t ny, const StdFields<T>& f);

// One record of four values a sensor entry, from the current levels u, v, w.
template <typename T>
zdev::Error LaunchSensorRecords(const T* u, const T* v, const T* w, const int32_t* entries, uint32_t count, T* records);
