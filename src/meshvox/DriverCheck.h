#pragma once
// The installed NVIDIA driver's version against the one the converter needs. Built for real
// CUDA, the version comes from the Linux driver's version file, on Windows from the version
// resource of the driver library; on host devices no driver is needed and the check reports OK
// without looking.
#include <string>

class DriverCheck {
public:
    enum class Result { OK, Unknown, NotFound, Outdated };
    static constexpr double requiredVersion = 270.51;
    static constexpr const char* versionFile = "/proc/driver/nvidia/version";

    // The check as this build makes it: OK on host devices, else Read(versionFile).
    static Result Run(double& found);
    // Reads a version file; NotFound when it cannot be read.
    static Result Read(const char* path, double& found);
    // The version in the text of a version file: the number after "Kernel Module" (the Linux
    // driver writes "NVRM version: NVIDIA UNIX x86_64 Kernel Module  535.54.03  ...").
    static Result Evaluate(const std::string& text, double& found);
#ifdef _WIN32
    static constexpr const char* driverLibrary = "nvapi64.dll";
    // Reads the FileDescription of a library's version resource (the library found the way
    // LoadLibrary finds it); NotFound without a readable resource.
    static Result ReadLibrary(const char* library, double& found);
#endif
    // The version in a Windows driver library's file description: the number after "Version ".
    static Result EvaluateDescription(const std::string& description, double& found);
    // The line to print for a result; empty for OK.
    static std::string Message(Result result, double found);
};
