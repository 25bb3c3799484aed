#pragma once
// Included first by every .cu unit. Kernels are written once against the names below; nvcc
// compiles them for a real device, the host build (the unit compiled as C++) for host devices.
//
//   ZDEV_GLOBAL         marks a kernel
//   ZDEV_DEVICE         a function called from kernels only
//   ZDEV_HOST_DEVICE    a function shared by kernels and host code (the per-entry arithmetic)
//   ZDEV_INLINE         forced inlining where the device compiler supports it
//   ZDEV_THREAD_IDX, ZDEV_BLOCK_IDX, ZDEV_BLOCK_DIM, ZDEV_GRID_DIM
//                       what a kernel reads of its position and the launch shape (.x, .y, .z)
//   ZDEV_LAUNCH(kernel, grid, block, args...)
//                       starts `kernel` with `grid` blocks of `block` threads (zdev::Dim3 or
//                       unsigned); errors are read afterwards with zdev::GetLastError()
//   ZDEV_REAL_CUDA      1 when compiled by nvcc, 0 on host devices
//   ZDEV_DEVICE_PASS    1 while nvcc compiles the device side of a unit
#include "cudahost/DeviceRuntime.h"

#if defined(__CUDACC__)

#include <cuda_runtime.h>

#define ZDEV_REAL_CUDA 1
#if defined(__CUDA_ARCH__)
#define ZDEV_DEVICE_PASS 1
#else
#define ZDEV_DEVICE_PASS 0
#endif

#define ZDEV_GLOBAL __global__
#define ZDEV_DEVICE __device__
#define ZDEV_HOST_DEVICE __host__ __device__
#define ZDEV_INLINE __forceinline__

#define ZDEV_THREAD_IDX threadIdx
#define ZDEV_BLOCK_IDX blockIdx
#define ZDEV_BLOCK_DIM blockDim
#define ZDEV_GRID_DIM gridDim

namespace zdev {
inline dim3 NativeDim(Dim3 d) { return dim3(d.x, d.y, d.z); }
}  // namespace zdev

#define ZDEV_LAUNCH(kernel, grid, block, ...) \
    kernel<<<::zdev::NativeDim(grid), ::zdev::NativeDim(block)>>>(__VA_ARGS__)

#else

#include "cudahost/HostLaunch.h"

#define ZDEV_REAL_CUDA 0
#define ZDEV_DEVICE_PASS 0

#define ZDEV_GLOBAL
#define ZDEV_DEVICE
#define ZDEV_HOST_DEVICE
#define ZDEV_INLINE inline

#define ZDEV_THREAD_IDX (::zdev::launchIndex.thread)
#define ZDEV_BLOCK_IDX (::zdev::launchIndex.block)
#define ZDEV_BLOCK_DIM (::zdev::launchIndex.blockDim)
#define ZDEV_GRID_DIM (::zdev::launchIndex.gridDim)

#define ZDEV_LAUNCH(kernel, grid, block, ...) \
    ::zdev::HostLaunch<kernel>(::zdev::Dim3(grid), ::zdev::Dim3(block) __VA_OPT__(, ) __VA_ARGS__)

#endif
