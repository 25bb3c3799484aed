// The runtime functions on top of the real CUDA runtime (built with ZEMRA3D_CUDA=ON).
#include <cuda_runtime.h>

#include <cstring>

#include "cudahost/DeviceRuntime.h"

namespace zdev {

namespace {

Error Map(cudaError_t error)
{
    switch (error) {
    case cudaSuccess:
        return Error::Success;
    case cudaErrorInvalidValue:
    case cudaErrorInvalidDevicePointer:
    case cudaErrorInvalidMemcpyDirection:
        return Error::InvalidValue;
    case cudaErrorMemoryAllocation:
        return Error::MemoryAllocation;
    case cudaErrorNoDevice:
    case cudaErrorInsufficientDriver:
        return Error::NoDevice;
    case cudaErrorInvalidDevice:
        return Error::InvalidDevice;
    case cudaErrorInvalidConfiguration:
        return Error::InvalidConfiguration;
    case cudaErrorLaunchFailure:
    case cudaErrorLaunchOutOfResources:
    case cudaErrorLaunchTimeout:
    case cudaErrorInvalidDeviceFunction:
    case cudaErrorNoKernelImageForDevice:
        return Error::LaunchFailure;
    default:
        return Error::Unknown;
    }
}

cudaMemcpyKind Native(CopyKind kind)
{
    switch (kind) {
    case CopyKind::HostToHost:
        return cudaMemcpyHostToHost;
    case CopyKind::HostToDevice:
        return cudaMemcpyHostToDevice;
    case CopyKind::DeviceToHost:
        return cudaMemcpyDeviceToHost;
    case CopyKind::DeviceToDevice:
        return cudaMemcpyDeviceToDevice;
    }
    return cudaMemcpyDefault;
}

}  // namespace

Error GetDeviceCount(int* count)
{
    const cudaError_t error = cudaGetDeviceCount(count);
    if (error != cudaSuccess && count != nullptr)
        *count = 0;  // as on host devices: a failed count is no device
    return Map(error);
}

Error GetDeviceProperties(DeviceProperties* properties, int device)
{
    if (properties == nullptr)
        return Map(cudaErrorInvalidValue);
    cudaDeviceProp native;
    if (cudaError_t error = cudaGetDeviceProperties(&native, device); error != cudaSuccess)
        return Map(error);
    // The clock left the property record in newer toolkits; the attribute has it everywhere.
    int clockKHz = 0;
    if (cudaError_t error = cudaDeviceGetAttribute(&clockKHz, cudaDevAttrClockRate, device); error != cudaSuccess)
        return Map(error);
    DeviceProperties& out = *properties;
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.name, native.name, sizeof out.name - 1);
    out.globalMemory = native.totalGlobalMem;
    out.registersPerBlock = native.regsPerBlock;
    out.maxThreadsPerBlock = native.maxThreadsPerBlock;
    for (int i = 0; i < 3; ++i) {
        out.maxBlockDim[i] = native.maxThreadsDim[i];
        out.maxGridDim[i] = native.maxGridSize[i];
    }
    out.clockKHz = clockKHz;
    out.major = native.major;
    out.minor = native.minor;
    out.multiprocessors = native.multiProcessorCount;
    return Error::Success;
}

Error SetDevice(int device)
{
    return Map(cudaSetDevice(device));
}

Error GetDevice(int* device)
{
    return Map(cudaGetDevice(device));
}

Error Malloc(void** pointer, std::size_t bytes)
{
    return Map(cudaMalloc(pointer, bytes));
}

Error MemGetInfo(std::size_t* free, std::size_t* total)
{
    return Map(cudaMemGetInfo(free, total));
}

Error Free(void* pointer)
{
    return Map(cudaFree(pointer));
}

Error Memset(void* pointer, int value, std::size_t bytes)
{
    return Map(cudaMemset(pointer, value, bytes));
}

Error Memcpy(void* destination, const void* source, std::size_t bytes, CopyKind kind)
{
    return Map(cudaMemcpy(destination, source, bytes, Native(kind)));
}

Error MemcpyPeer(void* destination, int destinationDevice, const void* source, int sourceDevice, std::size_t bytes)
{
    return Map(cudaMemcpyPeer(destination, destinationDevice, source, sourceDevice, bytes));
}

Error DeviceSynchronize()
{
    return Map(cudaDeviceSynchronize());
}

Error GetLastError()
{
    return Map(cudaGetLastError());
}

Error PeekLastError()
{
    return Map(cudaPeekAtLastError());
}

std::string ConfigurationWarnings()
{
    return std::string();
}

}  // namespace zdev
