#pragma once
// Small kernels that show what a launch did: which threads ran and what each one saw.
#include "cudahost/DeviceRuntime.h"

struct ThreadRecord {
    unsigned thread[3];
    unsigned block[3];
    unsigned blockDim[3];
    unsigned gridDim[3];
    unsigned visits;
};

// Every thread of the launch adds 1 to the visits of its record, found at its linear position
// (blocks x fastest, then threads x fastest), and writes the indices it sees there. Returns the
// last error after the launch.
zdev::Error RecordThreads(zdev::Dim3 grid, zdev::Dim3 block, ThreadRecord* deviceRecords);

// values[i] += addend for every i < count, one thread an element of a 1-D launch.
zdev::Error AddToEach(zdev::Dim3 grid, zdev::Dim3 block, int* deviceValues, unsigned count, int addend);

// The same with arguments of wider types than the kernel's parameters (converted at the launch:
// the addend truncates toward zero).
zdev::Error AddToEachWide(zdev::Dim3 grid, zdev::Dim3 block, int* deviceValues, long long count, double addend);

// values[i] *= factor for every i < count through one kernel template instantiated for float and
// double, as the solvers' kernels are.
zdev::Error Scale(zdev::Dim3 grid, zdev::Dim3 block, float* deviceValues, unsigned count, float factor);
zdev::Error Scale(zdev::Dim3 grid, zdev::Dim3 block, double* deviceValues, unsigned count, double factor);
