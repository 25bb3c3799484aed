#pragma once
// The installed NVIDIA driver's version against the one the converter needs. Built for real
// CUDA, the version comes from the Linux driver's version file; on host devices no driver is
// needed and the check reports OK without looking.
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
    // The line to print for a result; empty for OK.
    static std::string Message(Result result, double found);
};
