#pragma once
// The part of a GPU runtime the system uses, under our own names. Two implementations exist and
// the build picks one: the real CUDA runtime (ZEMRA3D_CUDA=ON) or devices emulated on the host.
// Semantics follow the CUDA runtime: calls act on the calling thread's current device, every
// failing call also becomes that thread's last error, and GetLastError() reads and clears it.
// Kernel launches go to the device's default stream and may return before the kernel has run: a
// launch the device refuses fails at once, a kernel that fails as it runs is reported by the next
// synchronising call. DeviceSynchronize, Memcpy, MemcpyPeer, Memset and Free first wait for the
// earlier work of the devices involved.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zdev {

enum class Error : int {
    Success = 0,
    InvalidValue,          // bad pointer, size, direction or argument
    MemoryAllocation,      // the device has not enough free memory
    NoDevice,              // no device is present
    InvalidDevice,         // device number out of range
    InvalidConfiguration,  // launch shape outside the device's limits
    LaunchFailure,         // the kernel could not run
    Unknown,               // any other failure of the real runtime
};

enum class CopyKind : int { HostToHost, HostToDevice, DeviceToHost, DeviceToDevice };

struct DeviceProperties {
    char name[256];
    std::size_t globalMemory;  // bytes
    int registersPerBlock;
    int maxThreadsPerBlock;
    int maxBlockDim[3];
    int maxGridDim[3];
    int clockKHz;
    int major;
    int minor;
    int multiprocessors;
};

// Grid and block extents of a launch; unused dimensions are 1.
struct Dim3 {
    unsigned x = 1, y = 1, z = 1;
    constexpr Dim3(unsigned x_ = 1, unsigned y_ = 1, unsigned z_ = 1) : x(x_), y(y_), z(z_) {}
};

// The blocks of `block` threads that cover `count` threads.
constexpr unsigned BlocksFor(uint64_t count, unsigned block)
{
    return unsigned((count + block - 1) / block);
}

// A kernel's launch as a plain function: the launch shape, then the kernel's parameters
// (zdev::Launcher and zdev::WaitingLauncher of DeviceCode.h make them).
template <class... P>
using Launch = void (*)(Dim3 grid, Dim3 block, P...);

Error GetDeviceCount(int* count);
Error GetDeviceProperties(DeviceProperties* properties, int device);
Error SetDevice(int device);
Error GetDevice(int* device);
Error Malloc(void** pointer, std::size_t bytes);
// Free and total memory of the current device in bytes (cudaMemGetInfo).
Error MemGetInfo(std::size_t* free, std::size_t* total);
Error Free(void* pointer);
Error Memset(void* pointer, int value, std::size_t bytes);
Error Memcpy(void* destination, const void* source, std::size_t bytes, CopyKind kind);
Error MemcpyPeer(void* destination, int destinationDevice, const void* source, int sourceDevice, std::size_t bytes);
Error DeviceSynchronize();
// Returns the calling thread's last error and resets it to Success.
Error GetLastError();
// Returns the calling thread's last error and leaves it in place.
Error PeekLastError();
// What the runtime found wrong in its configuration (host devices: ZEMRA3D_HOST_DEVICES and
// ZEMRA3D_HOST_WORKERS), one line each, every line ending in '\n'; empty when nothing.
std::string ConfigurationWarnings();
const char* ErrorText(Error error);

}  // namespace zdev
