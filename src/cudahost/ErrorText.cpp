#include "cudahost/DeviceRuntime.h"

namespace zdev {

const char* ErrorText(Error error)
{
    switch (error) {
    case Error::Success:
        return "no error";
    case Error::InvalidValue:
        return "invalid argument, pointer or copy direction";
    case Error::MemoryAllocation:
        return "out of device memory";
    case Error::NoDevice:
        return "no device available";
    case Error::InvalidDevice:
        return "invalid device number";
    case Error::InvalidConfiguration:
        return "launch shape exceeds the device's limits";
    case Error::LaunchFailure:
        return "kernel launch failed";
    case Error::Unknown:
        return "device operation failed";
    }
    return "unrecognised error";
}

}  // namespace zdev
