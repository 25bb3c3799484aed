#include "meshvox/DriverCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>
#ifdef _WIN32
#  include <windows.h>
#endif

namespace {
DriverCheck::Result Compare(double found)
{
    if (!(found >= 0.0001))
        return DriverCheck::Result::Unknown;
    return found - DriverCheck::requiredVersion + 0.0001 > 0 ? DriverCheck::Result::OK : DriverCheck::Result::Outdated;
}
}  // namespace

DriverCheck::Result DriverCheck::Run(double& found)
{
    found = 0;
#if defined(ZDEV_HOST_DEVICES)
    return Result::OK;
#elif defined(_WIN32)
    return ReadLibrary(driverLibrary, found);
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
    return Compare(found);
}

DriverCheck::Result DriverCheck::EvaluateDescription(const std::string& description, double& found)
{
    found = 0;
    const std::string marker = "Version ";
    const auto at = description.find(marker);
    if (at == std::string::npos)
        return Result::Unknown;
    found = std::strtod(description.c_str() + at + marker.size(), nullptr);
    return Compare(found);
}

#ifdef _WIN32
DriverCheck::Result DriverCheck::ReadLibrary(const char* library, double& found)
{
    found = 0;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(library, &ignored);
    if (size == 0)
        return Result::NotFound;
    std::vector<char> resource(size);
    if (!GetFileVersionInfoA(library, 0, size, resource.data()))
        return Result::NotFound;
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(resource.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length)
        || length < sizeof(Translation))
        return Result::Unknown;
    char key[64];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileDescription", translation->language,
                  translation->codePage);
    char* description = nullptr;
    if (!VerQueryValueA(resource.data(), key, reinterpret_cast<void**>(&description), &length) || length == 0)
        return Result::Unknown;
    return EvaluateDescription(std::string(description, strnlen(description, length)), found);
}
#endif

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
        std::snprintf(text, sizeof text,
                      "ERROR: Outdated NVidia Drivers found (ver. %0.2f).\nPlease upgrade to %0.2f or newer.", found,
                      requiredVersion);
        return text;
    }
    return "";
}
