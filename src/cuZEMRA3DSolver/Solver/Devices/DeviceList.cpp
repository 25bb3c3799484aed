#include "cuZEMRA3DSolver/Solver/Devices/DeviceList.h"

#include <cstdint>
#include <cstring>

int32_t DeviceList::Cores(const zdev::DeviceProperties& properties)
{
    int32_t perMultiprocessor = 0;
    if (properties.major == 1)
        perMultiprocessor = 8;
    else if (properties.major >= 2)
        perMultiprocessor = properties.minor > 0 ? 48 : 32;
    return int32_t(int64_t(properties.multiprocessors) * perMultiprocessor);  // wraps, never overflows
}

int64_t DeviceList::Score(const zdev::DeviceProperties& properties)
{
    if (properties.major == 9999 && properties.minor == 9999)
        return 0;
    const double exactSpeed = double(properties.clockKHz) * (1.0 / 1048576.0) * double(Cores(properties));
    // Out of range the conversion yields the integer indefinite value, as the processor does.
    const int32_t speed = exactSpeed > -2147483649.0 && exactSpeed < 2147483648.0 ? int32_t(exactSpeed) : INT32_MIN;
    const int64_t capability = int64_t((uint32_t(properties.major) & 0xFF) * 256 + (uint32_t(properties.minor) & 0xFF));
    const int64_t speedTerm = int32_t(uint32_t(speed) << 16);  // wraps to 32 bits, then sign-extends
    const int64_t memoryMiB = int64_t(properties.globalMemory >> 20);
    return capability * (int64_t(1) << 32) + speedTerm + memoryMiB;
}

DeviceInfo DeviceList::MakeInfo(int32_t physicalDevice, const zdev::DeviceProperties& properties)
{
    DeviceInfo info{};
    info.physicalDevice = physicalDevice;
    info.major = properties.major;
    info.minor = properties.minor;
    info.cores = Cores(properties);
    info.clockRate = properties.clockKHz / 1024;
    info.globalMemory = int32_t(properties.globalMemory >> 20);
    std::memcpy(info.name, properties.name, sizeof info.name - 1);
    info.name[sizeof info.name - 1] = '\0';
    return info;
}

void DeviceList::Discover(bool useCuda)
{
    devices.clear();
    if (!useCuda)
        return;
    int count = 0;
    if (zdev::GetDeviceCount(&count) != zdev::Error::Success)
        count = 0;

    struct Candidate {
        int64_t score;
        zdev::DeviceProperties properties;
    };
    std::vector<Candidate> candidates;
    int64_t best = 0;
    for (int i = 0; i < count; ++i) {
        Candidate candidate{0, {}};
        if (zdev::GetDeviceProperties(&candidate.properties, i) == zdev::Error::Success)
            candidate.score = Score(candidate.properties);
        if (candidate.score > best)
            best = candidate.score;
        candidates.push_back(candidate);
    }
    // Reading the properties may leave an error behind; discovery itself never fails.
    zdev::GetLastError();

    for (int i = 0; i < count; ++i) {
        const Candidate& candidate = candidates[std::size_t(i)];
        if (candidate.score != best || candidate.score <= 0)
            continue;
        const zdev::DeviceProperties& p = candidate.properties;
        devices.push_back(Device{i, p.registersPerBlock, p.maxThreadsPerBlock, p.maxThreadsPerBlock, MakeInfo(i, p)});
    }
}

DeviceInfo DeviceList::Info(int32_t index) const
{
    if (index >= 0 && index < Count())
        return devices[std::size_t(index)].info;
    DeviceInfo none{};
    none.physicalDevice = none.major = none.minor = none.cores = none.clockRate = none.globalMemory = -1;
    std::strcpy(none.name, "<none>");
    return none;
}

int32_t DeviceList::IndexOf(int32_t physicalDevice) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (devices[std::size_t(i)].physicalDevice == physicalDevice)
            return i;
    return -1;
}
