#pragma once
// The usable CUDA devices: discovery keeps only the devices of the best score, in device order.
#include <cstdint>
#include <vector>

#include "cuZEMRA3DSolver/includes/structures/DeviceInfo.h"
#include "cudahost/DeviceRuntime.h"

class DeviceList {
public:
    struct Device {
        int32_t physicalDevice;
        int32_t registersPerBlock;
        int32_t maxThreadsPerBlock;
        int32_t capability;  // the thread count that requests are checked against
        DeviceInfo info;
    };

    // With useCuda asks the runtime for its devices; without, the list is empty. Either way the
    // previous list is dropped, so repeated initialisation never lists a device twice.
    void Discover(bool useCuda);

    int32_t Count() const { return int32_t(devices.size()); }
    const Device& operator[](int32_t index) const { return devices[std::size_t(index)]; }
    // The record of a listed device; out of range: every number -1 and the name "<none>".
    DeviceInfo Info(int32_t index) const;
    // Position in the list of the device with that runtime number, or -1.
    int32_t IndexOf(int32_t physicalDevice) const;

    // Capability major.minor first, then computing speed, then memory; 0 for the emulation
    // device (capability 9999.9999), which is never used.
    static int64_t Score(const zdev::DeviceProperties& properties);
    static int32_t Cores(const zdev::DeviceProperties& properties);
    static DeviceInfo MakeInfo(int32_t physicalDevice, const zdev::DeviceProperties& properties);

private:
    std::vector<Device> devices;
};
