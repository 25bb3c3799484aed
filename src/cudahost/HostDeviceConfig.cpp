#include "cudahost/HostDeviceConfig.h"

#ifdef _WIN32
#  include <windows.h>
#else
#  include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

#include "basic_types/UsableCpus.h"

namespace zdev {

namespace {

// A whole field of decimal digits that fits an int; no sign, no blanks.
bool ParseInt(std::string_view text, int& out)
{
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Empty when the record is well formed.
std::string ParseRecord(std::string_view record, DeviceProperties& device)
{
    const std::vector<std::string_view> fields = Split(record, ':');
    if (fields.size() != 7)
        return "expected 7 ':'-separated fields";
    const std::string_view name = fields[0];
    if (name.empty() || name.size() > 255)
        return "the name must have 1 to 255 characters";
    const std::vector<std::string_view> capability = Split(fields[1], '.');
    if (capability.size() != 2 || !ParseInt(capability[0], device.major) || !ParseInt(capability[1], device.minor))
        return "the capability must be major.minor";
    int memoryMiB = 0;
    if (!ParseInt(fields[2], device.multiprocessors) || !ParseInt(fields[3], device.clockKHz)
        || !ParseInt(fields[4], memoryMiB) || !ParseInt(fields[5], device.registersPerBlock)
        || !ParseInt(fields[6], device.maxThreadsPerBlock))
        return "multiprocessors, clock, memory, registers and threads must be whole numbers";
    if (device.multiprocessors < 1 || device.clockKHz < 1 || memoryMiB < 1 || device.registersPerBlock < 1
        || device.maxThreadsPerBlock < 1)
        return "multiprocessors, clock, memory, registers and threads must be positive";
    std::memset(device.name, 0, sizeof device.name);
    std::memcpy(device.name, name.data(), name.size());
    device.globalMemory = std::size_t(memoryMiB) << 20;
    HostDeviceConfig::SetLimits(device);
    return {};
}

int ClockKHz()
{
    std::ifstream maxFrequency("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    long kHz = 0;
    if (maxFrequency >> kHz && kHz > 0 && kHz <= std::numeric_limits<int>::max())
        return int(kHz);
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("cpu MHz", 0) != 0)
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            break;
        const double mhz = std::atof(line.c_str() + colon + 1);
        if (mhz > 0 && mhz < 1e6)
            return int(mhz * 1000);
        break;
    }
    return 1000000;  // unknown: say 1 GHz
}

}  // namespace

void HostDeviceConfig::SetLimits(DeviceProperties& device)
{
    // Block extents are bounded by the thread limit; the z extent never exceeds 64.
    device.maxBlockDim[0] = device.maxThreadsPerBlock;
    device.maxBlockDim[1] = device.maxThreadsPerBlock;
    device.maxBlockDim[2] = std::min(device.maxThreadsPerBlock, 64);
    device.maxGridDim[0] = device.major >= 3 ? std::numeric_limits<int>::max() : 65535;
    device.maxGridDim[1] = 65535;
    device.maxGridDim[2] = device.major >= 2 ? 65535 : 1;
}

DeviceProperties HostDeviceConfig::DefaultDevice()
{
    DeviceProperties device{};
    std::strcpy(device.name, "Host CPU");
    device.major = 7;
    device.minor = 5;
    device.multiprocessors = int(zemra::UsableCpus());
    device.clockKHz = ClockKHz();
#ifdef _WIN32
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    device.globalMemory = GlobalMemoryStatusEx(&memory) ? std::size_t(memory.ullTotalPhys) / 2 : std::size_t(1) << 30;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    device.globalMemory =
        pages > 0 && pageSize > 0 ? std::size_t(pages) * std::size_t(pageSize) / 2 : std::size_t(1) << 30;
#endif
    device.registersPerBlock = 65536;
    device.maxThreadsPerBlock = 1024;
    SetLimits(device);
    return device;
}

unsigned HostDeviceConfig::ParseWorkers(const char* value, std::string& error)
{
    const unsigned byDefault = zemra::UsableCpus();
    error.clear();
    if (value == nullptr)
        return byDefault;
    int workers = 0;
    if (!ParseInt(value, workers) || workers < 1 || workers > 1024) {
        error = "expected a whole number from 1 to 1024, not '" + std::string(value) + "'";
        return byDefault;
    }
    return unsigned(workers);
}

HostDeviceConfig::Result HostDeviceConfig::Parse(const char* value)
{
    Result result;
    if (value == nullptr) {
        result.devices.push_back(DefaultDevice());
        return result;
    }
    const std::string_view text(value);
    if (text == "0")
        return result;
    for (std::string_view record : Split(text, ';')) {
        DeviceProperties device{};
        std::string error = ParseRecord(record, device);
        if (!error.empty()) {
            result.devices.clear();
            result.error = std::move(error) + " in '" + std::string(record) + "'";
            return result;
        }
        result.devices.push_back(device);
    }
    return result;
}

}  // namespace zdev
