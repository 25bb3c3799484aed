#pragma once
// Included first by every .cu unit. Kernels are written once against the names below; nvcc
// compiles them for a real device, the host build (the unit compiled as C++) for host devices.
//
//   ZDEV_KERNEL(name, parameters...)
//                       declares a kernel, e.g. `template <class Real> ZDEV_KERNEL(Scale, Real* v, Real s)`
//   ZDEV_KERNEL_REGISTERS(registers, name, parameters...)
//                       the same, compiled to use at most `registers` registers a thread on a real
//                       device, so that every block size a device plan may choose can launch
//   ZDEV_DEVICE, ZDEV_HOST_DEVICE, ZDEV_INLINE, ZDEV_UNROLL, ZDEV_REAL_CUDA, ZDEV_DEVICE_PASS
//                       qualifiers and flags, from DeviceQualifiers.h
//   ZDEV_THREAD_IDX, ZDEV_BLOCK_IDX, ZDEV_BLOCK_DIM, ZDEV_GRID_DIM
//                       what a kernel reads of its position and the launch shape (.x, .y, .z);
//                       only a kernel's own body reads them: helpers take indices as arguments
//   ZDEV_LAUNCH(kernel, grid, block, args...)
//                       starts `kernel` with `grid` blocks of `block` threads (zdev::Dim3 or
//                       unsigned); errors are read afterwards with zdev::GetLastError()
//   zdev::Launcher<kernel>, zdev::WaitingLauncher<kernel>
//                       the launch of `kernel` as a plain function (grid, block, the kernel's
//                       parameters), of type zdev::Launch<parameters...>: the first returns at
//                       once, the second after the device has finished; a solver's launch set
//                       is built from these
#include "cudahost/DeviceQualifiers.h"
#include "cudahost/DeviceRuntime.h"

#if defined(__CUDACC__)

#  include <cuda_runtime.h>

#  define ZDEV_KERNEL(name, ...) __global__ void name(__VA_ARGS__)
#  if __CUDACC_VER_MAJOR__ > 12 || (__CUDACC_VER_MAJOR__ == 12 && __CUDACC_VER_MINOR__ >= 4)
#    define ZDEV_KERNEL_REGISTERS(registers, name, ...) __global__ void __maxnreg__(registers) name(__VA_ARGS__)
#  else
// Older toolkits know no per-kernel cap: build such units with --maxrregcount instead
// (tools/cuda-check fails when a solver kernel needs more than its cap).
#    define ZDEV_KERNEL_REGISTERS(registers, name, ...) __global__ void name(__VA_ARGS__)
#  endif

#  define ZDEV_THREAD_IDX threadIdx
#  define ZDEV_BLOCK_IDX blockIdx
#  define ZDEV_BLOCK_DIM blockDim
#  define ZDEV_GRID_DIM gridDim

namespace zdev {
inline dim3 NativeDim(Dim3 d)
{
    return dim3(d.x, d.y, d.z);
}
}  // namespace zdev

#  define ZDEV_LAUNCH(kernel, grid, block, ...)                                                                        \
    kernel<<<::zdev::NativeDim(grid), ::zdev::NativeDim(block)>>>(__VA_ARGS__)

#else

#  include "cudahost/HostLaunch.h"

// On host devices a kernel receives its position as a hidden first parameter: once the body is
// inlined into the launch loop the indices are that loop's counters, where a thread-local
// position would cost a store for every kernel thread and halve the speed of simple kernels.
#  define ZDEV_KERNEL(name, ...)                                                                                       \
    inline void name([[maybe_unused]] const ::zdev::LaunchFrame& zdevFrame __VA_OPT__(, ) __VA_ARGS__)
// Large kernels too are inlined into the launch loop: called, they would take their records
// through memory at every thread.
#  define ZDEV_KERNEL_REGISTERS(registers, name, ...)                                                                  \
    ZDEV_INLINE void name([[maybe_unused]] const ::zdev::LaunchFrame& zdevFrame __VA_OPT__(, ) __VA_ARGS__)

#  define ZDEV_THREAD_IDX (zdevFrame.thread)
#  define ZDEV_BLOCK_IDX (zdevFrame.block)
#  define ZDEV_BLOCK_DIM (zdevFrame.blockDim)
#  define ZDEV_GRID_DIM (zdevFrame.gridDim)

#  define ZDEV_LAUNCH(kernel, grid, block, ...)                                                                        \
    ::zdev::HostLaunch<kernel>(::zdev::Dim3(grid), ::zdev::Dim3(block) __VA_OPT__(, ) __VA_ARGS__)

#endif

namespace zdev {

namespace launch {

template <class Kernel>
struct Of;

#if defined(__CUDACC__)
template <class... P>
struct Of<void (*)(P...)> {
#else
template <class... P>
struct Of<void (*)(const LaunchFrame&, P...)> {
#endif
    template <auto Kernel>
    static void Start(Dim3 grid, Dim3 block, P... p)
    {
        ZDEV_LAUNCH(Kernel, grid, block, p...);
    }
    template <auto Kernel>
    static void StartAndWait(Dim3 grid, Dim3 block, P... p)
    {
        ZDEV_LAUNCH(Kernel, grid, block, p...);
        // A failed wait leaves its error for the caller's check, as a failed launch does.
        DeviceSynchronize();
    }
};

}  // namespace launch

template <auto Kernel>
inline constexpr auto Launcher = &launch::Of<decltype(Kernel)>::template Start<Kernel>;

template <auto Kernel>
inline constexpr auto WaitingLauncher = &launch::Of<decltype(Kernel)>::template StartAndWait<Kernel>;

}  // namespace zdev
