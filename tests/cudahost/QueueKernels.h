#pragma once
// Kernels for the order and overlap of device work. Each launcher queues its kernel on the
// current device and returns the launch's last error without waiting for the device.
#include <thread>

#include "cudahost/DeviceRuntime.h"

// Threads a block of the element-wise kernels: launches over many elements are queued, a launch
// over one element runs at once on an idle device.
constexpr unsigned queueBlock = 256;

// values[i] = values[i] * factor + addend for i < count.
zdev::Error LaunchAffine(int* deviceValues, unsigned count, int factor, int addend);

// to[i] = from[i] for i < count.
zdev::Error LaunchCopy(const int* deviceFrom, int* deviceTo, unsigned count);

// The first `arriving` blocks of a launch of `blocks` blocks (thread 0 of each) add 1 to *counter
// and wait, for at most `patienceSeconds`, until it reaches `expected`; each writes 1 to
// outcome[block] when it did, 0 when it gave up. Arrivals can only all succeed when the blocks
// (or the launches sharing the counter) run at the same time.
zdev::Error LaunchArrive(int* counter, int expected, unsigned arriving, unsigned blocks, int* outcome,
                         double patienceSeconds);

// Thread 0 of every block writes the id of the host thread that runs it to ids[block].
zdev::Error LaunchRecordWorkers(std::thread::id* ids, unsigned blocks);
