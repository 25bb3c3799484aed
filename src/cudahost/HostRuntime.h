#pragma once
// The devices emulated on the host: their properties, memory bookkeeping, launch limits and
// default streams. The zdev:: runtime functions of the host build forward here. The static
// members at the top are for tests: they redeclare the devices and make chosen operations fail.
//
// Each device runs its launches on its own worker threads, in launch order, while the host
// thread goes on: ZEMRA3D_HOST_WORKERS gives the number of workers of every host device (unset:
// one per processor the process may use). As on a real device's default stream, DeviceSynchronize, Memcpy,
// MemcpyPeer and Memset first wait for the queued launches of the devices they involve (the
// current device and the owners of the device memory they touch), and so does Free for the
// owner of the memory. A launch outside the device's limits fails at once (the launch's last
// error); a launch that fails while running is reported by the device's next synchronising call
// (not by Free), once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cudahost/DeviceRuntime.h"

namespace zdev {

class DeviceQueue;

class HostRuntime {
public:
    // Execution: the launch passes its checks, but fails instead of running; the device's next
    // synchronising call reports it.
    enum class Operation { Allocation, Copy, Memset, Launch, Execution, SelectDevice };

    // Re-reads ZEMRA3D_HOST_DEVICES and ZEMRA3D_HOST_WORKERS. Queued work of the previous devices
    // is finished first, then every allocation of theirs is released and the calling thread's
    // current device becomes 0. No other thread may use the devices meanwhile.
    static void ReloadConfiguration();
    // The same with `value` in place of ZEMRA3D_HOST_DEVICES; null stands for an unset variable.
    static void Declare(const char* value);
    // The same with `workers` in place of ZEMRA3D_HOST_WORKERS too.
    static void Declare(const char* value, const char* workers);
    // Worker threads of each host device.
    static unsigned Workers();
    // The nth call of `operation` from now on (1 = the next one) fails; copies include peer
    // copies, launches fail before the kernel runs. nth 0 cancels.
    static void InjectFailure(Operation operation, int nth);
    static void ClearFailures();
    // Allocations not yet freed, on all devices.
    static std::size_t LiveAllocations();
    // Bytes allocated on `device` and not yet freed.
    static std::size_t UsedMemory(int device);
    // Launches that passed their checks since the devices were last (re)declared.
    static uint64_t Launches();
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
    Error MemGetInfo(std::size_t* free, std::size_t* total);
    Error Free(void* pointer);
    Error Memset(void* pointer, int value, std::size_t bytes);
    Error Memcpy(void* destination, const void* source, std::size_t bytes, CopyKind kind);
    Error MemcpyPeer(void* destination, int destinationDevice, const void* source, int sourceDevice, std::size_t bytes);
    Error DeviceSynchronize();
    Error GetLastError();
    Error PeekLastError();
    // What the last configuration found wrong in ZEMRA3D_HOST_DEVICES and ZEMRA3D_HOST_WORKERS.
    std::string Warnings() const;
    // The queue of the current device when a launch of that shape may go ahead, else null: the
    // launch was refused (the calling thread's last error says why) or fails as it runs (the
    // device's next synchronising call says so).
    DeviceQueue* BeginLaunch(Dim3 grid, Dim3 block);

private:
    struct Device {
        DeviceProperties properties;
        std::size_t used = 0;
        std::unique_ptr<DeviceQueue> queue;
    };
    struct Allocation {
        std::size_t bytes;
        int device;
    };

    HostRuntime();
    void Configure(const char* value, const char* workers);
    static void Reconfigure(const char* value, const char* workers);
    void StopQueues(bool unloading);
    void ReleaseAll();
    // The device whose allocation holds `pointer`, or -1.
    int Owner(const void* pointer) const;
    // Waits, without the lock held, for the queued work of the listed devices (-1 entries and
    // repeats are skipped); with `report`, returns the first error of failed work among them.
    Error Settle(std::unique_lock<std::mutex>& guard, std::initializer_list<int> involved, bool report);
    // True when the injected failure of `operation` is due now.
    bool InjectedFailure(Operation operation);
    // The calling thread's current device, or the error that prevents using it.
    Error Current(int& device) const;
    // True when [pointer, pointer + bytes) lies inside one allocation (of `device` unless -1).
    bool Inside(const void* pointer, std::size_t bytes, int device) const;

    mutable std::mutex lock;
    std::vector<Device> devices;
    std::map<std::uintptr_t, Allocation> allocations;
    unsigned workers = 1;
    std::string warnings;
    std::array<int, 6> countdown{};
    uint64_t launches = 0;
    bool recordFrees = false;
    std::vector<const void*> freed;
};

}  // namespace zdev
