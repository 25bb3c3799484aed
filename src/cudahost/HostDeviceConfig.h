#pragma once
// The list of host devices: one default device, or the devices declared in ZEMRA3D_HOST_DEVICES
// as `name:major.minor:multiprocessors:clockKHz:memoryMiB:registersPerBlock:maxThreadsPerBlock`
// records separated by `;`, or none for the value `0`; and the number of worker threads of each
// device from ZEMRA3D_HOST_WORKERS (a whole number from 1 to 1024; unset: one per processor the
// process may use, zemra::UsableCpus).
#include <string>
#include <vector>

#include "cudahost/DeviceRuntime.h"

namespace zdev {

class HostDeviceConfig {
public:
    struct Result {
        std::vector<DeviceProperties> devices;
        std::string error;  // empty when the value was understood
    };

    // Null `value` (variable unset) yields the default device.
    static Result Parse(const char* value);
    // The device that stands for this machine: "Host CPU", capability 7.5, one multiprocessor
    // per processor the process may use, half of the physical memory.
    static DeviceProperties DefaultDevice();
    // Worker threads a device from the value of ZEMRA3D_HOST_WORKERS (null: unset). A value that
    // is not understood leaves a reason in `error` and yields the default.
    static unsigned ParseWorkers(const char* value, std::string& error);
    // Fills the launch limits a real device of that capability has.
    static void SetLimits(DeviceProperties& device);
};

}  // namespace zdev
