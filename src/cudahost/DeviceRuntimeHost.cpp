// The runtime functions of the host build: all state lives in HostRuntime. Once the runtime is
// gone (late in shutdown) there are no devices, and freeing is a no-op: the memory went with it.
#include "cudahost/DeviceRuntime.h"
#include "cudahost/HostRuntime.h"

namespace zdev {

Error GetDeviceCount(int* count)
{
    HostRuntime* runtime = HostRuntime::Instance();
    if (runtime == nullptr) {
        if (count != nullptr)
            *count = 0;
        return Error::NoDevice;
    }
    return runtime->GetDeviceCount(count);
}

Error GetDeviceProperties(DeviceProperties* properties, int device)
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->GetDeviceProperties(properties, device) : Error::NoDevice;
}

Error SetDevice(int device)
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->SetDevice(device) : Error::NoDevice;
}

Error GetDevice(int* device)
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->GetDevice(device) : Error::NoDevice;
}

Error Malloc(void** pointer, std::size_t bytes)
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->Malloc(pointer, bytes) : Error::NoDevice;
}

Error MemGetInfo(std::size_t* free, std::size_t* total)
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->MemGetInfo(free, total) : Error::NoDevice;
}

Error Free(void* pointer)
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->Free(pointer) : Error::Success;
}

Error Memset(void* pointer, int value, std::size_t bytes)
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->Memset(pointer, value, bytes) : Error::NoDevice;
}

Error Memcpy(void* destination, const void* source, std::size_t bytes, CopyKind kind)
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->Memcpy(destination, source, bytes, kind) : Error::NoDevice;
}

Error MemcpyPeer(void* destination, int destinationDevice, const void* source, int sourceDevice, std::size_t bytes)
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->MemcpyPeer(destination, destinationDevice, source, sourceDevice, bytes) : Error::NoDevice;
}

Error DeviceSynchronize()
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->DeviceSynchronize() : Error::NoDevice;
}

Error GetLastError()
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->GetLastError() : Error::Success;
}

Error PeekLastError()
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->PeekLastError() : Error::Success;
}

std::string ConfigurationWarnings()
{
    HostRuntime* runtime = HostRuntime::Instance();
    return runtime ? runtime->Warnings() : std::string();
}

}  // namespace zdev
