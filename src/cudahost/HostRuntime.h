#pragma once
// The devices emulated on the host: their properties, memory bookkeeping and launch limits.
// The zdev:: runtime functions of the host build forward here. The static members at the top are
// for tests: they redeclare the devices and make chosen operations fail.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "cudahost/DeviceRuntime.h"

namespace zdev {

class HostRuntime {
public:
    enum class Operation { Allocation, Copy, Memset, Launch };

    // Re-reads ZEMRA3D_HOST_DEVICES. Every allocation of the previous devices is released and the
    // calling thread's current device becomes 0.
    static void ReloadConfiguration();
    // The same with `value` in place of the variable; null stands for an unset variable.
    static void Declare(const char* value);
    // The nth call of `operation` from now on (1 = the next one) fails; copies include peer
    // copies, launches fail before the kernel runs. nth 0 cancels.
    static void InjectFailure(Operation operation, int nth);
    static void ClearFailures();
    // Allocations not yet freed, on all devices.
    static std::size_t LiveAllocations();
    // Bytes allocated on `device` and not yet freed.
    static std::size_t UsedMemory(int device);
    // Launches that passed their checks since the devices were last (re)declared.
    static std::uint64_t Launches();
    // While on, every pointer that Free releases is recorded in order; turning it on clears the
    // record.
    static void RecordFrees(bool on);
    static std::vector<const void*> FreedPointers();

    // The one runtime of this module, or null once it has been destroyed (at exit or when the
    // library holding it is unloaded); late callers then see no devices.
    static HostRuntime* Instance();
    ~HostRuntime();

    Error GetDeviceCount(int* count);
    Error GetDeviceProperties(DeviceProperties* properties, int device);
    Error SetDevice(int device);
    Error GetDevice(int* device);
    Error Malloc(void** pointer, std::size_t bytes);
    Error Free(void* pointer);
    Error Memset(void* pointer, int value, std::size_t bytes);
    Error Memcpy(void* destination, const void* source, std::size_t bytes, CopyKind kind);
    Error MemcpyPeer(void* destination, int destinationDevice, const void* source, int sourceDevice,
                     std::size_t bytes);
    Error DeviceSynchronize();
    Error GetLastError();
    Error PeekLastError();
    bool BeginLaunch(Dim3 grid, Dim3 block);

private:
    struct Device {
        DeviceProperties properties;
        std::size_t used = 0;
    };
    struct Allocation {
        std::size_t bytes;
        int device;
    };

    HostRuntime();
    void Configure(const char* value);
    static void Reconfigure(const char* value);
    void ReleaseAll();
    // True when the injected failure of `operation` is due now.
    bool InjectedFailure(Operation operation);
    // The calling thread's current device, or the error that prevents using it.
    Error Current(int& device) const;
    // True when [pointer, pointer + bytes) lies inside one allocation (of `device` unless -1).
    bool Inside(const void* pointer, std::size_t bytes, int device) const;

    mutable std::mutex lock;
    std::vector<Device> devices;
    std::map<std::uintptr_t, Allocation> allocations;
    std::array<int, 4> countdown{};
    std::uint64_t launches = 0;
    bool recordFrees = false;
    std::vector<const void*> freed;
};

}  // namespace zdev
