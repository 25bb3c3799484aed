#include "cudahost/HostRuntime.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "cudahost/DeviceQueue.h"
#include "cudahost/HostDeviceConfig.h"
#include "cudahost/HostLaunch.h"

namespace zdev {

namespace {

// Like the real runtime, the error state and the current device belong to the host thread.
thread_local Error lastError = Error::Success;
thread_local int currentDevice = 0;

constexpr std::size_t alignment = 256;

Error Fail(Error error)
{
    lastError = error;
    return error;
}

}  // namespace

namespace {

// Trivially destructible, so it can still be read after the runtime is gone.
constinit bool runtimeGone = false;

}  // namespace

HostRuntime* HostRuntime::Instance()
{
    if (runtimeGone)
        return nullptr;
    static HostRuntime runtime;
    return &runtime;
}

HostRuntime::HostRuntime()
{
    Configure(std::getenv("ZEMRA3D_HOST_DEVICES"), std::getenv("ZEMRA3D_HOST_WORKERS"));
}

// Objects of other units may free device memory after this, while the process ends; they find
// the runtime gone, as with a real device whose context was torn down. The device threads end
// first, so that none runs on in unloaded code.
HostRuntime::~HostRuntime()
{
    // Only an unload or the process's end destroys the runtime.
    StopQueues(true);
    ReleaseAll();
    runtimeGone = true;
}

void HostRuntime::Configure(const char* value, const char* workers_)
{
    HostDeviceConfig::Result config = HostDeviceConfig::Parse(value);
    // The caller holds the lock or is the constructor.
    std::string said;
    if (!config.error.empty())
        said += "ZEMRA3D_HOST_DEVICES: " + config.error + "; no host devices are available\n";
    std::string error;
    workers = HostDeviceConfig::ParseWorkers(workers_, error);
    if (!error.empty())
        said += "ZEMRA3D_HOST_WORKERS: " + error + "; " + std::to_string(workers) + " workers a device\n";
    warnings = said;
    devices.clear();
    for (const DeviceProperties& properties : config.devices)
        devices.push_back(Device{properties, 0, std::make_unique<DeviceQueue>(workers)});
}

void HostRuntime::StopQueues(bool unloading)
{
    for (Device& device : devices) {
        if (!device.queue->Stop(unloading))
            (void)device.queue.release();  // the process is ending
        device.queue.reset();
    }
}

void HostRuntime::ReleaseAll()
{
    for (const auto& [address, allocation] : allocations)
        ::operator delete(reinterpret_cast<void*>(address), std::align_val_t(alignment));
    allocations.clear();
    for (Device& device : devices)
        device.used = 0;
}

void HostRuntime::ReloadConfiguration()
{
    Reconfigure(std::getenv("ZEMRA3D_HOST_DEVICES"), std::getenv("ZEMRA3D_HOST_WORKERS"));
}

void HostRuntime::Declare(const char* value)
{
    Reconfigure(value, std::getenv("ZEMRA3D_HOST_WORKERS"));
}

void HostRuntime::Declare(const char* value, const char* workers)
{
    Reconfigure(value, workers);
}

unsigned HostRuntime::Workers()
{
    HostRuntime* found = Instance();
    if (found == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(found->lock);
    return found->workers;
}

void HostRuntime::Reconfigure(const char* value, const char* workers)
{
    HostRuntime* found = Instance();
    if (found == nullptr)
        return;
    HostRuntime& runtime = *found;
    std::lock_guard<std::mutex> guard(runtime.lock);
    // Queued kernels never take the lock: finishing them here cannot deadlock.
    runtime.StopQueues(false);
    runtime.ReleaseAll();
    runtime.Configure(value, workers);
    runtime.countdown.fill(0);
    runtime.launches = 0;
    currentDevice = 0;
    lastError = Error::Success;
}

void HostRuntime::InjectFailure(Operation operation, int nth)
{
    HostRuntime* found = Instance();
    if (found == nullptr)
        return;
    HostRuntime& runtime = *found;
    std::lock_guard<std::mutex> guard(runtime.lock);
    runtime.countdown[std::size_t(operation)] = nth > 0 ? nth : 0;
}

void HostRuntime::ClearFailures()
{
    HostRuntime* found = Instance();
    if (found == nullptr)
        return;
    HostRuntime& runtime = *found;
    std::lock_guard<std::mutex> guard(runtime.lock);
    runtime.countdown.fill(0);
}

std::size_t HostRuntime::LiveAllocations()
{
    HostRuntime* found = Instance();
    if (found == nullptr)
        return 0;
    HostRuntime& runtime = *found;
    std::lock_guard<std::mutex> guard(runtime.lock);
    return runtime.allocations.size();
}

std::size_t HostRuntime::UsedMemory(int device)
{
    HostRuntime* found = Instance();
    if (found == nullptr)
        return 0;
    HostRuntime& runtime = *found;
    std::lock_guard<std::mutex> guard(runtime.lock);
    if (device < 0 || std::size_t(device) >= runtime.devices.size())
        return 0;
    return runtime.devices[std::size_t(device)].used;
}

uint64_t HostRuntime::Launches()
{
    HostRuntime* found = Instance();
    if (found == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(found->lock);
    return found->launches;
}

void HostRuntime::RecordFrees(bool on)
{
    HostRuntime* found = Instance();
    if (found == nullptr)
        return;
    std::lock_guard<std::mutex> guard(found->lock);
    found->recordFrees = on;
    found->freed.clear();
}

std::vector<const void*> HostRuntime::FreedPointers()
{
    HostRuntime* found = Instance();
    if (found == nullptr)
        return {};
    std::lock_guard<std::mutex> guard(found->lock);
    return found->freed;
}

bool HostRuntime::InjectedFailure(Operation operation)
{
    int& left = countdown[std::size_t(operation)];
    return left > 0 && --left == 0;
}

Error HostRuntime::Current(int& device) const
{
    if (devices.empty())
        return Error::NoDevice;
    device = currentDevice;
    if (device < 0 || std::size_t(device) >= devices.size())
        return Error::InvalidDevice;
    return Error::Success;
}

bool HostRuntime::Inside(const void* pointer, std::size_t bytes, int device) const
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(pointer);
    auto it = allocations.upper_bound(address);
    if (it == allocations.begin())
        return false;
    --it;
    const std::uintptr_t offset = address - it->first;
    if (offset >= it->second.bytes || bytes > it->second.bytes - offset)
        return false;
    return device < 0 || it->second.device == device;
}

int HostRuntime::Owner(const void* pointer) const
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(pointer);
    auto it = allocations.upper_bound(address);
    if (it == allocations.begin())
        return -1;
    --it;
    return address - it->first < it->second.bytes ? it->second.device : -1;
}

Error HostRuntime::Settle(std::unique_lock<std::mutex>& guard, std::initializer_list<int> involved, bool report)
{
    DeviceQueue* queues[4] = {};
    std::size_t count = 0;
    for (int device : involved) {
        if (device < 0 || std::size_t(device) >= devices.size())
            continue;
        DeviceQueue* queue = devices[std::size_t(device)].queue.get();
        if (std::find(queues, queues + count, queue) == queues + count && count < std::size(queues))
            queues[count++] = queue;
    }
    // Other devices' launches and copies go on meanwhile.
    guard.unlock();
    for (std::size_t i = 0; i < count; ++i)
        queues[i]->Wait();
    // One failure a call; another device's stays for its next synchronising call.
    Error first = Error::Success;
    for (std::size_t i = 0; report && i < count && first == Error::Success; ++i)
        first = queues[i]->TakeError();
    guard.lock();
    return first;
}

Error HostRuntime::GetDeviceCount(int* count)
{
    if (count == nullptr)
        return Fail(Error::InvalidValue);
    std::lock_guard<std::mutex> guard(lock);
    *count = int(devices.size());
    return devices.empty() ? Fail(Error::NoDevice) : Error::Success;
}

Error HostRuntime::GetDeviceProperties(DeviceProperties* properties, int device)
{
    if (properties == nullptr)
        return Fail(Error::InvalidValue);
    std::lock_guard<std::mutex> guard(lock);
    if (devices.empty())
        return Fail(Error::NoDevice);
    if (device < 0 || std::size_t(device) >= devices.size())
        return Fail(Error::InvalidDevice);
    *properties = devices[std::size_t(device)].properties;
    return Error::Success;
}

Error HostRuntime::SetDevice(int device)
{
    std::lock_guard<std::mutex> guard(lock);
    if (devices.empty())
        return Fail(Error::NoDevice);
    if (device < 0 || std::size_t(device) >= devices.size() || InjectedFailure(Operation::SelectDevice))
        return Fail(Error::InvalidDevice);
    currentDevice = device;
    return Error::Success;
}

Error HostRuntime::GetDevice(int* device)
{
    if (device == nullptr)
        return Fail(Error::InvalidValue);
    std::lock_guard<std::mutex> guard(lock);
    if (devices.empty())
        return Fail(Error::NoDevice);
    *device = currentDevice;
    return Error::Success;
}

Error HostRuntime::MemGetInfo(std::size_t* free, std::size_t* total)
{
    if (free == nullptr || total == nullptr)
        return Fail(Error::InvalidValue);
    std::lock_guard<std::mutex> guard(lock);
    int device = 0;
    if (Error error = Current(device); error != Error::Success)
        return Fail(error);
    const Device& d = devices[std::size_t(device)];
    *total = d.properties.globalMemory;
    *free = d.properties.globalMemory - d.used;
    return Error::Success;
}

Error HostRuntime::Malloc(void** pointer, std::size_t bytes)
{
    if (pointer == nullptr)
        return Fail(Error::InvalidValue);
    std::lock_guard<std::mutex> guard(lock);
    int device = 0;
    if (Error error = Current(device); error != Error::Success)
        return Fail(error);
    if (InjectedFailure(Operation::Allocation))
        return Fail(Error::MemoryAllocation);
    if (bytes == 0) {
        *pointer = nullptr;
        return Error::Success;
    }
    Device& target = devices[std::size_t(device)];
    if (bytes > target.properties.globalMemory - target.used)
        return Fail(Error::MemoryAllocation);
    // Real devices hand out 256-byte aligned blocks; the rounding also keeps the size legal.
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* memory = ::operator new(rounded, std::align_val_t(alignment), std::nothrow);
    if (memory == nullptr)
        return Fail(Error::MemoryAllocation);
    allocations.emplace(reinterpret_cast<std::uintptr_t>(memory), Allocation{bytes, device});
    target.used += bytes;
    *pointer = memory;
    return Error::Success;
}

Error HostRuntime::Free(void* pointer)
{
    if (pointer == nullptr)
        return Error::Success;
    std::unique_lock<std::mutex> guard(lock);
    // A kernel queued before may still use the memory.
    Settle(guard, {Owner(pointer)}, false);
    auto it = allocations.find(reinterpret_cast<std::uintptr_t>(pointer));
    if (it == allocations.end())
        return Fail(Error::InvalidValue);
    devices[std::size_t(it->second.device)].used -= it->second.bytes;
    allocations.erase(it);
    if (recordFrees)
        freed.push_back(pointer);
    ::operator delete(pointer, std::align_val_t(alignment));
    return Error::Success;
}

Error HostRuntime::Memset(void* pointer, int value, std::size_t bytes)
{
    std::unique_lock<std::mutex> guard(lock);
    int device = 0;
    if (Error error = Current(device); error != Error::Success)
        return Fail(error);
    if (Error error = Settle(guard, {device, Owner(pointer)}, true); error != Error::Success)
        return Fail(error);
    if (InjectedFailure(Operation::Memset))
        return Fail(Error::Unknown);
    if (bytes == 0)
        return Error::Success;
    if (!Inside(pointer, bytes, -1))
        return Fail(Error::InvalidValue);
    std::memset(pointer, value, bytes);
    return Error::Success;
}

Error HostRuntime::Memcpy(void* destination, const void* source, std::size_t bytes, CopyKind kind)
{
    std::unique_lock<std::mutex> guard(lock);
    int device = 0;
    if (Error error = Current(device); error != Error::Success)
        return Fail(error);
    const bool toDevice = kind == CopyKind::HostToDevice || kind == CopyKind::DeviceToDevice;
    const bool fromDevice = kind == CopyKind::DeviceToHost || kind == CopyKind::DeviceToDevice;
    const int involved[2] = {toDevice ? Owner(destination) : -1, fromDevice ? Owner(source) : -1};
    if (Error error = Settle(guard, {device, involved[0], involved[1]}, true); error != Error::Success)
        return Fail(error);
    if (InjectedFailure(Operation::Copy))
        return Fail(Error::Unknown);
    if (bytes == 0)
        return Error::Success;
    if (destination == nullptr || source == nullptr)
        return Fail(Error::InvalidValue);
    if (kind != CopyKind::HostToHost && !toDevice && !fromDevice)
        return Fail(Error::InvalidValue);
    if ((toDevice && !Inside(destination, bytes, -1)) || (fromDevice && !Inside(source, bytes, -1)))
        return Fail(Error::InvalidValue);
    std::memmove(destination, source, bytes);
    return Error::Success;
}

Error HostRuntime::MemcpyPeer(void* destination, int destinationDevice, const void* source, int sourceDevice,
                              std::size_t bytes)
{
    std::unique_lock<std::mutex> guard(lock);
    if (devices.empty())
        return Fail(Error::NoDevice);
    const auto valid = [&](int d) { return d >= 0 && std::size_t(d) < devices.size(); };
    if (!valid(destinationDevice) || !valid(sourceDevice))
        return Fail(Error::InvalidDevice);
    if (Error error = Settle(guard, {sourceDevice, destinationDevice}, true); error != Error::Success)
        return Fail(error);
    if (InjectedFailure(Operation::Copy))
        return Fail(Error::Unknown);
    if (bytes == 0)
        return Error::Success;
    if (!Inside(destination, bytes, destinationDevice) || !Inside(source, bytes, sourceDevice))
        return Fail(Error::InvalidValue);
    std::memmove(destination, source, bytes);
    return Error::Success;
}

Error HostRuntime::DeviceSynchronize()
{
    std::unique_lock<std::mutex> guard(lock);
    int device = 0;
    if (Error error = Current(device); error != Error::Success)
        return Fail(error);
    if (Error error = Settle(guard, {device}, true); error != Error::Success)
        return Fail(error);
    return Error::Success;
}

Error HostRuntime::GetLastError()
{
    const Error error = lastError;
    lastError = Error::Success;
    return error;
}

Error HostRuntime::PeekLastError()
{
    return lastError;
}

std::string HostRuntime::Warnings() const
{
    std::lock_guard<std::mutex> guard(lock);
    return warnings;
}

DeviceQueue* HostRuntime::BeginLaunch(Dim3 grid, Dim3 block)
{
    std::lock_guard<std::mutex> guard(lock);
    int device = 0;
    if (Error error = Current(device); error != Error::Success) {
        Fail(error);
        return nullptr;
    }
    if (InjectedFailure(Operation::Launch)) {
        Fail(Error::LaunchFailure);
        return nullptr;
    }
    const DeviceProperties& limits = devices[std::size_t(device)].properties;
    const unsigned blockExtent[3] = {block.x, block.y, block.z};
    const unsigned gridExtent[3] = {grid.x, grid.y, grid.z};
    uint64_t threads = 1;
    bool fits = true;
    for (int i = 0; i < 3; ++i) {
        threads *= blockExtent[i];
        fits = fits && blockExtent[i] >= 1 && blockExtent[i] <= unsigned(limits.maxBlockDim[i]) && gridExtent[i] >= 1
               && gridExtent[i] <= unsigned(limits.maxGridDim[i]);
    }
    if (!fits || threads > uint64_t(limits.maxThreadsPerBlock)) {
        Fail(Error::InvalidConfiguration);
        return nullptr;
    }
    ++launches;
    DeviceQueue* queue = devices[std::size_t(device)].queue.get();
    if (InjectedFailure(Operation::Execution)) {
        queue->Fail(Error::LaunchFailure);
        return nullptr;
    }
    return queue;
}

namespace host {

DeviceQueue* BeginLaunch(Dim3 grid, Dim3 block)
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime != nullptr ? runtime->BeginLaunch(grid, block) : nullptr;
}

void Submit(DeviceQueue* queue, uint64_t blocks, uint64_t threadsPerBlock, BlockRange run,
            std::shared_ptr<const void> context)
{
    queue->Launch(blocks, threadsPerBlock, run, std::move(context));
}

}  // namespace host

}  // namespace zdev
