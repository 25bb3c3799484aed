#pragma once
#include "cudahost/DeviceRuntime.h"

// Queues on the current device `rounds` steps of a short arithmetic recurrence on every one of
// `count` values (blocks of 256 threads): work for the processor, little for memory. Returns
// the launch's last error.
zdev::Error LaunchBusy(float* values, unsigned count, unsigned rounds);
