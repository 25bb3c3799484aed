#pragma once
#include "cudahost/DeviceRuntime.h"

// y[i] = a * x[i] + y[i] for i < n on the current device, blocks of 256 threads.
zdev::Error LaunchAxpy(float a, const float* x, float* y, unsigned n);
