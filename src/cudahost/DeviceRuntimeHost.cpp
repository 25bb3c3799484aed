// The runtime functions of the host build: all state lives in HostRuntime.
#include "cudahost/DeviceRuntime.h"
#include "cudahost/HostRuntime.h"

namespace zdev {

Error GetDeviceCount(int* count) { return HostRuntime::Instance().GetDeviceCount(count); }

Error GetDeviceProperties(DeviceProperties* properties, int device)
{
    return HostRuntime::Instance().GetDeviceProperties(properties, device);
}

Error SetDevice(int device) { return HostRuntime::Instance().SetDevice(device); }

Error GetDevice(int* device) { return HostRuntime::Instance().GetDevice(device); }

Error Malloc(void** pointer, std::size_t bytes) { return HostRuntime::Instance().Malloc(pointer, bytes); }

Error Free(void* pointer) { return HostRuntime::Instance().Free(pointer); }

Error Memset(void* pointer, int value, std::size_t bytes)
{
    return HostRuntime::Instance().Memset(pointer, value, bytes);
}

Error Memcpy(void* destination, const void* source, std::size_t bytes, CopyKind kind)
{
    return HostRuntime::Instance().Memcpy(destination, source, bytes, kind);
}

Error MemcpyPeer(void* destination, int destinationDevice, const void* source, int sourceDevice,
                 std::size_t bytes)
{
    return HostRuntime::Instance().MemcpyPeer(destination, destinationDevice, source, sourceDevice, bytes);
}

Error DeviceSynchronize() { return HostRuntime::Instance().DeviceSynchronize(); }

Error GetLastError() { return HostRuntime::Instance().GetLastError(); }

Error PeekLastError() { return HostRuntime::Instance().PeekLastError(); }

}  // namespace zdev
