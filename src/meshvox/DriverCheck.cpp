#include "meshvox/DriverCheck.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

DriverCheck::Result DriverCheck::Run(double& found)
{
    found = 0;
#if defined(ZDEV_HOST_DEVICES)
    return Result::OK;
#else
    return Read(versionFile, found);
#endif
}

DriverCheck::Result DriverCheck::Read(const char* path, double& found)
{
    found = 0;
    std::ifstream in(path);
    if (!in)
        return Result::NotFound;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return Result::NotFound;
    return Evaluate(text.str(), found);
}

DriverCheck::Result DriverCheck::Evaluate(const std::string& text, double& found)
{
    found = 0;
    const std::string marker = "Kernel Module";
    const auto at = text.find(marker);
    if (at == std::string::npos)
        return Result::Unknown;
    found = std::strtod(text.c_str() + at + marker.size(), nullptr);
    if (!(found >= 0.0001))
        return Result::Unknown;
    return found - requiredVersion + 0.0001 > 0 ? Result::OK : Result::Outdated;
}

std::string DriverCheck::Message(Result result, double found)
{
    char text[160];
    switch (result) {
    case Result::OK:
        return "";
    case Result::Unknown:
        return "WARNING: Unknown NVidia Drivers found.";
    case Result::NotFound:
        return "ERROR: NVidia Drivers not found.";
    case Result::Outdated:
        std::snprintf(text, sizeof text, "ERROR: Outdated NVidia Drivers found (ver. %0.2f).\nPlease upgrade to %0.2f or newer.",
                      found, requiredVersion);
        return text;
    }
    return "";
}
