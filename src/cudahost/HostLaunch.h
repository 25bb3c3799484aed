#pragma once
// Kernel launches on host devices: the kernel body runs once for every (block, thread) of the
// launch shape, blocks spread over the device's workers. The kernel is a template argument so
// that its body is inlined into the loops below; a launch then costs about as much as a plain
// loop. A launch is queued on the current device and returns before the kernel has run, as on a
// real device: its arguments are copied, so that they outlive the caller's.
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "cudahost/DeviceRuntime.h"

namespace zdev {

struct Index3 {
    unsigned x, y, z;
};

// What a kernel body reads as its thread and block indices and the launch shape.
struct LaunchFrame {
    Index3 thread;
    Index3 block;
    Index3 blockDim;
    Index3 gridDim;
};

class DeviceQueue;

namespace host {

// Checks a launch on the current device and returns the device's queue. Null means the kernel
// must not run: either the launch was refused (the reason is the calling thread's last error) or
// it fails as it runs (the device's next synchronising call reports that).
DeviceQueue* BeginLaunch(Dim3 grid, Dim3 block);

using BlockRange = void (*)(const void* context, uint64_t first, uint64_t end);

// Runs blocks [0, blocks) through `run`, in ranges, after the earlier work of `queue`; `context`
// is kept until then.
void Submit(DeviceQueue* queue, uint64_t blocks, uint64_t threadsPerBlock, BlockRange run,
            std::shared_ptr<const void> context);

template <class Signature>
struct KernelParameters;

template <class... P>
struct KernelParameters<void (*)(const LaunchFrame&, P...)> {
    using type = std::tuple<std::decay_t<P>...>;
};

template <class Parameters>
struct LaunchContext {
    Parameters parameters;
    Dim3 grid;
    Dim3 block;
};

template <auto Kernel, class Context>
void RunRange(const void* opaque, uint64_t first, uint64_t end)
{
    const Context& context = *static_cast<const Context*>(opaque);
    // A private copy of the arguments: the compiler then knows that the kernel's stores cannot
    // change them and keeps them in registers.
    const auto parameters = context.parameters;
    const Dim3 grid = context.grid;
    const Dim3 block = context.block;
    LaunchFrame frame{};
    frame.gridDim = {grid.x, grid.y, grid.z};
    frame.blockDim = {block.x, block.y, block.z};
    // The block index advances like a counter (x fastest) instead of being divided out anew.
    const uint64_t plane = uint64_t(grid.x) * grid.y;
    frame.block = {unsigned(first % plane % grid.x), unsigned(first % plane / grid.x), unsigned(first / plane)};
    for (uint64_t b = first; b < end; ++b) {
        for (unsigned z = 0; z < block.z; ++z) {
            frame.thread.z = z;
            for (unsigned y = 0; y < block.y; ++y) {
                frame.thread.y = y;
                for (unsigned x = 0; x < block.x; ++x) {
                    frame.thread.x = x;
                    std::apply([&frame](const auto&... p) { Kernel(frame, p...); }, parameters);
                }
            }
        }
        if (++frame.block.x == grid.x) {
            frame.block.x = 0;
            if (++frame.block.y == grid.y) {
                frame.block.y = 0;
                ++frame.block.z;
            }
        }
    }
}

}  // namespace host

// Arguments are converted to the kernel's parameter types once, as a real launch copies them.
template <auto Kernel, class... Args>
void HostLaunch(Dim3 grid, Dim3 block, Args&&... args)
{
    static_assert(std::is_pointer_v<decltype(Kernel)>, "a kernel is a function");
    DeviceQueue* queue = host::BeginLaunch(grid, block);
    if (queue == nullptr)
        return;
    using Parameters = typename host::KernelParameters<decltype(Kernel)>::type;
    using Context = host::LaunchContext<Parameters>;
    auto context = std::make_shared<const Context>(Context{Parameters(std::forward<Args>(args)...), grid, block});
    const uint64_t blocks = uint64_t(grid.x) * grid.y * grid.z;
    const uint64_t threads = uint64_t(block.x) * block.y * block.z;
    host::Submit(queue, blocks, threads, &host::RunRange<Kernel, Context>, std::move(context));
}

}  // namespace zdev
