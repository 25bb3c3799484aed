#pragma once
// Loads the built binding the way MATLAB does, from its file, over a solver library of our choice:
// a private copy of the real one or the recording fake. The copy is loaded first, so the
// binding's dependency on libcuZEMRA3D.so resolves to it.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "matlab/cuZEMRA3Dm.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Runs a test body in a child process of its own: the real solver library cannot be unloaded, so
// the next binding loaded in the same process would find it instead of its own copy.
template <typename Body>
void InOwnProcess(Body body)
{
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

class BindingLibrary {
public:
    // solverFile: the library the binding should run over (ZEMRA_BIN_DIR's or the fake).
    explicit BindingLibrary(const std::filesystem::path& solverFile)
    {
        static std::atomic<int> serial{0};
        directory = std::filesystem::temp_directory_path()
                    / ("zemra_binding_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(directory);
        std::filesystem::copy_file(solverFile, directory / "libcuZEMRA3D.so");
        std::filesystem::copy_file(std::filesystem::path(ZEMRA_BIN_DIR) / "libcuZEMRA3Dm.so",
                                   directory / "libcuZEMRA3Dm.so");
        solver = Open(directory / "libcuZEMRA3D.so");
        binding = Open(directory / "libcuZEMRA3Dm.so");
#define ZEMRA_BIND(name) Bind(name, "cuZEMRA3Dm_" #name)
        ZEMRA_BIND(GetLastError);
        ZEMRA_BIND(GetLastErrorString);
        ZEMRA_BIND(Initialize);
        ZEMRA_BIND(GetDeviceName);
        ZEMRA_BIND(GetDeviceProperties);
        ZEMRA_BIND(LoadAnalysis);
        ZEMRA_BIND(GetAnalysisInfo);
        ZEMRA_BIND(Iterate);
        ZEMRA_BIND(GetBenchmarkInfo);
        ZEMRA_BIND(GetSensorData);
        ZEMRA_BIND(SaveSensorData);
        ZEMRA_BIND(ClearSensorBuffer);
        ZEMRA_BIND(DumpData);
        ZEMRA_BIND(CleanUp);
        ZEMRA_BIND(GetWarnings);
        ZEMRA_BIND(GetData);
        ZEMRA_BIND(PutData);
        ZEMRA_BIND(ChooseSolver);
        ZEMRA_BIND(GetDeviceCount);
        ZEMRA_BIND(GetVersion);
#undef ZEMRA_BIND
        // Make sure no solver library loaded earlier in this process captured the binding.
        auto setError = reinterpret_cast<void (*)(int32_t, const char*)>(SolverSymbol("__cuZEMRA3DSolver_SetError"));
        setError(4711, "probe");
        if (GetLastError() != 4711)
            throw std::runtime_error("the binding is bound to a solver library loaded earlier in this process");
        setError(6, "Library not initialized (call cuZEMRA3D_Initialize first).");
    }

    ~BindingLibrary()
    {
        if (binding)
            dlclose(binding);
        if (solver)
            dlclose(solver);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    BindingLibrary(const BindingLibrary&) = delete;
    BindingLibrary& operator=(const BindingLibrary&) = delete;

    void* SolverSymbol(const char* name) const
    {
        return dlsym(solver, name);
    }
    void* Symbol(const char* name) const
    {
        return dlsym(binding, name);
    }

    decltype(&cuZEMRA3Dm_GetLastError) GetLastError = nullptr;
    decltype(&cuZEMRA3Dm_GetLastErrorString) GetLastErrorString = nullptr;
    decltype(&cuZEMRA3Dm_Initialize) Initialize = nullptr;
    decltype(&cuZEMRA3Dm_GetDeviceName) GetDeviceName = nullptr;
    decltype(&cuZEMRA3Dm_GetDeviceProperties) GetDeviceProperties = nullptr;
    decltype(&cuZEMRA3Dm_LoadAnalysis) LoadAnalysis = nullptr;
    decltype(&cuZEMRA3Dm_GetAnalysisInfo) GetAnalysisInfo = nullptr;
    decltype(&cuZEMRA3Dm_Iterate) Iterate = nullptr;
    decltype(&cuZEMRA3Dm_GetBenchmarkInfo) GetBenchmarkInfo = nullptr;
    decltype(&cuZEMRA3Dm_GetSensorData) GetSensorData = nullptr;
    decltype(&cuZEMRA3Dm_SaveSensorData) SaveSensorData = nullptr;
    decltype(&cuZEMRA3Dm_ClearSensorBuffer) ClearSensorBuffer = nullptr;
    decltype(&cuZEMRA3Dm_DumpData) DumpData = nullptr;
    decltype(&cuZEMRA3Dm_CleanUp) CleanUp = nullptr;
    decltype(&cuZEMRA3Dm_GetWarnings) GetWarnings = nullptr;
    decltype(&cuZEMRA3Dm_GetData) GetData = nullptr;
    decltype(&cuZEMRA3Dm_PutData) PutData = nullptr;
    decltype(&cuZEMRA3Dm_ChooseSolver) ChooseSolver = nullptr;
    decltype(&cuZEMRA3Dm_GetDeviceCount) GetDeviceCount = nullptr;
    decltype(&cuZEMRA3Dm_GetVersion) GetVersion = nullptr;

    const std::filesystem::path& Directory() const
    {
        return directory;
    }

private:
    static void* Open(const std::filesystem::path& file)
    {
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
        return handle;
    }

    template <typename F>
    void Bind(F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(binding, name));
        if (!function)
            throw std::runtime_error(std::string("missing export ") + name);
    }

    std::filesystem::path directory;
    void* solver = nullptr;
    void* binding = nullptr;
};
