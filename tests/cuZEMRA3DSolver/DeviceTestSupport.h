#pragma once
// What the device tests share: declaring host devices for the libraries a test loads, and the
// record a device query gives for an index with no device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "cuZEMRA3DSolver/includes/structures/DeviceInfo.h"

// Sets ZEMRA3D_HOST_DEVICES while it lives and puts back what was there before.
class ScopedHostDevices {
public:
    ScopedHostDevices()
    {
        if (const char* value = std::getenv(variable))
            saved = value;
    }
    explicit ScopedHostDevices(const char* list) : ScopedHostDevices() { Declare(list); }
    ~ScopedHostDevices()
    {
        if (saved)
            setenv(variable, saved->c_str(), 1);
        else
            unsetenv(variable);
    }
    ScopedHostDevices(const ScopedHostDevices&) = delete;
    ScopedHostDevices& operator=(const ScopedHostDevices&) = delete;

    static void Declare(const char* list) { setenv(variable, list, 1); }

private:
    static constexpr const char* variable = "ZEMRA3D_HOST_DEVICES";
    std::optional<std::string> saved;
};

inline void ExpectNoDevice(const DeviceInfo& info)
{
    const int32_t numbers[6] = {info.physicalDevice, info.major,     info.minor,
                                info.cores,          info.clockRate, info.globalMemory};
    for (int32_t n : numbers)
        EXPECT_EQ(n, -1);
    EXPECT_STREQ(info.name, "<none>");
}
