#pragma once
#include <cstdint>
#include <vector>

// The device arrays one solver or one model part owns, released last first, and the checked
// copies between host and device memory.
class DeviceMemory {
public:
    DeviceMemory() = default;
    DeviceMemory(const DeviceMemory&) = delete;
    DeviceMemory& operator=(const DeviceMemory&) = delete;
    ~DeviceMemory();

    // Allocates on the current device and lists the pointer; code 13 on failure.
    void* Alloc(uint64_t bytes);
    // Frees the listed arrays, last first, on the current device, and clears the device error.
    void Release();
    // In allocation order.
    const std::vector<void*>& Allocations() const { return allocations; }

    // Code 17 when the copy fails.
    static void CopyToDevice(void* target, const void* source, uint64_t bytes);
    // Code 18 when the copy fails.
    static void CopyToHost(void* target, const void* source, uint64_t bytes);

private:
    std::vector<void*> allocations;
};
