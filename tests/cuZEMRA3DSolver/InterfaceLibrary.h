#pragma once
// Loads the built solver library the way a host does and binds its exports by name. Every
// instance loads a private copy of the file, so each test starts from a freshly loaded library.
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "FreshDirectory.h"
#include "cuZEMRA3DSolver/main/cuZEMRA3DSolver.h"

class InterfaceLibrary {
public:
    InterfaceLibrary()
    {
        directory = FreshDirectory("zemra_iface_");
#ifdef _WIN32
        const char* file = "cuZEMRA3D.dll";
#else
        const char* file = "libcuZEMRA3D.so";
#endif
        const auto copy = directory / file;
        std::filesystem::copy_file(std::filesystem::path(ZEMRA_BIN_DIR) / file, copy);
        handle = dlopen(copy.string().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
        Bind(GetLastError, "cuZEMRA3DSolver_GetLastError");
        Bind(GetLastErrorString, "cuZEMRA3DSolver_GetLastErrorString");
        Bind(Initialize, "cuZEMRA3DSolver_Initialize");
        Bind(GetDeviceInfo, "cuZEMRA3DSolver_GetDeviceInfo");
        Bind(LoadAnalysis, "cuZEMRA3DSolver_LoadAnalysis");
        Bind(GetAnalysisInfo, "cuZEMRA3DSolver_GetAnalysisInfo");
        Bind(Iterate, "cuZEMRA3DSolver_Iterate");
        Bind(GetBenchmarkInfo, "cuZEMRA3DSolver_GetBenchmarkInfo");
        Bind(GetSensorData, "cuZEMRA3DSolver_GetSensorData");
        Bind(SaveSensorData, "cuZEMRA3DSolver_SaveSensorData");
        Bind(ClearSensorBuffer, "cuZEMRA3DSolver_ClearSensorBuffer");
        Bind(DumpData, "cuZEMRA3DSolver_DumpData");
        Bind(CleanUp, "cuZEMRA3DSolver_CleanUp");
        Bind(GetWarnings, "cuZEMRA3DSolver_GetWarnings");
        Bind(GetData, "cuZEMRA3DSolver_GetData");
        Bind(PutData, "cuZEMRA3DSolver_PutData");
        Bind(ChooseSolver, "cuZEMRA3DSolver_ChooseSolver");
        Bind(GetDeviceCount, "cuZEMRA3DSolver_GetDeviceCount");
        Bind(WriteSnapshot, "cuZEMRA3DSolver_WriteSnapshot");
        Bind(GetVersion, "cuZEMRA3DSolver_GetVersion");
        Bind(CheckAnalysis, "cuZEMRA3DSolver_CheckAnalysis");
        Bind(GetSensorCount, "cuZEMRA3DSolver_GetSensorCount");
        Bind(GetSensorInfo, "cuZEMRA3DSolver_GetSensorInfo");
        Bind(GetMaterialCount, "cuZEMRA3DSolver_GetMaterialCount");
        Bind(GetMaterialInfo, "cuZEMRA3DSolver_GetMaterialInfo");
        Bind(CheckField, "cuZEMRA3DSolver_CheckField");
        Bind(SetError, "__cuZEMRA3DSolver_SetError");
        Bind(SetCallbacks, "__cuZEMRA3DSolver_SetCallbacks");
    }

    ~InterfaceLibrary()
    {
        if (handle)
            dlclose(handle);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    InterfaceLibrary(const InterfaceLibrary&) = delete;
    InterfaceLibrary& operator=(const InterfaceLibrary&) = delete;

    void* Symbol(const char* name) const
    {
        return dlsym(handle, name);
    }

    decltype(&cuZEMRA3DSolver_GetLastError) GetLastError = nullptr;
    decltype(&cuZEMRA3DSolver_GetLastErrorString) GetLastErrorString = nullptr;
    decltype(&cuZEMRA3DSolver_Initialize) Initialize = nullptr;
    decltype(&cuZEMRA3DSolver_GetDeviceInfo) GetDeviceInfo = nullptr;
    decltype(&cuZEMRA3DSolver_LoadAnalysis) LoadAnalysis = nullptr;
    decltype(&cuZEMRA3DSolver_GetAnalysisInfo) GetAnalysisInfo = nullptr;
    decltype(&cuZEMRA3DSolver_Iterate) Iterate = nullptr;
    decltype(&cuZEMRA3DSolver_GetBenchmarkInfo) GetBenchmarkInfo = nullptr;
    decltype(&cuZEMRA3DSolver_GetSensorData) GetSensorData = nullptr;
    decltype(&cuZEMRA3DSolver_SaveSensorData) SaveSensorData = nullptr;
    decltype(&cuZEMRA3DSolver_ClearSensorBuffer) ClearSensorBuffer = nullptr;
    decltype(&cuZEMRA3DSolver_DumpData) DumpData = nullptr;
    decltype(&cuZEMRA3DSolver_CleanUp) CleanUp = nullptr;
    decltype(&cuZEMRA3DSolver_GetWarnings) GetWarnings = nullptr;
    decltype(&cuZEMRA3DSolver_GetData) GetData = nullptr;
    decltype(&cuZEMRA3DSolver_PutData) PutData = nullptr;
    decltype(&cuZEMRA3DSolver_ChooseSolver) ChooseSolver = nullptr;
    decltype(&cuZEMRA3DSolver_GetDeviceCount) GetDeviceCount = nullptr;
    decltype(&cuZEMRA3DSolver_WriteSnapshot) WriteSnapshot = nullptr;
    decltype(&cuZEMRA3DSolver_GetVersion) GetVersion = nullptr;
    decltype(&cuZEMRA3DSolver_CheckAnalysis) CheckAnalysis = nullptr;
    decltype(&cuZEMRA3DSolver_GetSensorCount) GetSensorCount = nullptr;
    decltype(&cuZEMRA3DSolver_GetSensorInfo) GetSensorInfo = nullptr;
    decltype(&cuZEMRA3DSolver_GetMaterialCount) GetMaterialCount = nullptr;
    decltype(&cuZEMRA3DSolver_GetMaterialInfo) GetMaterialInfo = nullptr;
    decltype(&cuZEMRA3DSolver_CheckField) CheckField = nullptr;
    decltype(&__cuZEMRA3DSolver_SetError) SetError = nullptr;
    decltype(&__cuZEMRA3DSolver_SetCallbacks) SetCallbacks = nullptr;

    // The last error text without the source position the library appends to its own errors.
    std::string Message() const
    {
        const std::string text = GetLastErrorString();
        return text.substr(0, text.find("\n\n[Exception thrown in source file"));
    }

private:
    template <typename F>
    void Bind(F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(handle, name));
        if (!function)
            throw std::runtime_error(std::string("missing export ") + name);
    }

    std::filesystem::path directory;
    void* handle = nullptr;
};
