#include "cuZEMRA3DSolver/Solver/Gpu/DeviceMemory.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cudahost/DeviceRuntime.h"

DeviceMemory::~DeviceMemory()
{
    if (!allocations.empty())
        Release();
}

void* DeviceMemory::Alloc(uint64_t bytes)
{
    void* pointer = nullptr;
    // Room first: a pointer that cannot be listed would leak.
    allocations.reserve(allocations.size() + 1);
    if (zdev::Malloc(&pointer, bytes) != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::CudaAllocation);
    }
    allocations.push_back(pointer);
    return pointer;
}

void DeviceMemory::Release()
{
    for (auto it = allocations.rbegin(); it != allocations.rend(); ++it)
        zdev::Free(*it);
    allocations.clear();
    zdev::GetLastError();
}

void DeviceMemory::CopyToDevice(void* target, const void* source, uint64_t bytes)
{
    if (zdev::Memcpy(target, source, bytes, zdev::CopyKind::HostToDevice) != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::HostToDeviceTransfer);
    }
}

void DeviceMemory::CopyToHost(void* target, const void* source, uint64_t bytes)
{
    if (zdev::Memcpy(target, source, bytes, zdev::CopyKind::DeviceToHost) != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::DeviceToHostTransfer);
    }
}
