#pragma once
// The solver backends the typed suite (SolverBackendTest.cpp) runs on. An adapter says how to
// build the backend's solver and which of its configurations must agree bit for bit; a new
// backend plugs in with its adapter and one entry in SolverBackendTypes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Multi/GPUStdMultiSolver.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUDmpSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"
#ifdef ZDEV_HOST_DEVICES
#  include "cudahost/HostRuntime.h"
#endif

struct CPUBackend {
    static std::string Name() { return "CPU"; }
    // Thread counts; the first is the reference of the bit-identity test, the second the usual one.
    static std::vector<int32_t> Configurations() { return {1, 2, 5}; }
    // Bound of the energy drift of a free field in double precision.
    static long double DoubleEnergyDrift() { return 1e-11L; }
    // The update computes in the element type alone, as the stated formula reads.
    static constexpr bool ElementTypeArithmetic = true;
    // The solver applies an ABSORBING section.
    static constexpr bool AppliesLayer = true;
    // Steps of the long energy test with a layer.
    static constexpr int LayerEnergySteps = 20000;
    static std::unique_ptr<Solver> Create(int32_t threads, SolverState* progress)
    {
        return std::make_unique<CPUStdSingleSolver>(threads, progress);
    }
};

#ifdef ZDEV_HOST_DEVICES
// The single-device GPU solver on a host device declared by `Devices` (null: the default device);
// configurations are block sizes of the update, the largest first.
template <const char* const* Devices, int32_t MaxThreads>
struct GPUBackendOn {
    static std::vector<int32_t> Configurations() { return {MaxThreads, 64, MaxThreads / 4}; }
    // The device's double form rounds its coefficients to float: single-precision conservation.
    static long double DoubleEnergyDrift() { return 1e-6L; }
    // The device rounds some terms to float or sums in double; its own restatement checks that.
    static constexpr bool ElementTypeArithmetic = false;
    static constexpr bool AppliesLayer = true;
    static constexpr int LayerEnergySteps = 20000;
    static std::unique_ptr<Solver> Create(int32_t block, SolverState* progress)
    {
        // Each test builds one solver at a time: redeclaring releases nothing still in use.
        zdev::HostRuntime::Declare(*Devices);
        auto solver = std::make_unique<GPUStdSingleSolver>(block, MaxThreads, progress);
        solver->SetFirstDevice(0);
        return solver;
    }
};

inline const char* const DefaultHostDevice = nullptr;
// Capability 2.0: 512 threads a block at most, 65535 blocks a grid row.
inline const char* const OldHostDevice = "Fermi:2.0:2:1150000:1024:32768:512";

struct GPUBackend : GPUBackendOn<&DefaultHostDevice, 1024> {
    static std::string Name() { return "GPU"; }
};
struct GPUOldDeviceBackend : GPUBackendOn<&OldHostDevice, 512> {
    static std::string Name() { return "GPUOldDevice"; }
};

// The multi-device solver on `Devices` declared host devices; configurations are part counts,
// spread over the devices as the device plan spreads them (consecutive groups, at most one
// device a part).
template <int Devices>
struct GPUMultiBackendOn {
    static std::vector<int32_t> Configurations()
    {
        if (Devices == 2)
            return {1, 2, 3};
        if (Devices == 3)
            return {3, 2, 1};
        return {2, 3, 1};
    }
    static long double DoubleEnergyDrift() { return 1e-6L; }
    static constexpr bool ElementTypeArithmetic = false;
    static constexpr bool AppliesLayer = true;
    // Its parts run the single-device kernels, which the GPU backend runs for 20 000 steps; a step
    // here costs several launches and an exchange.
    static constexpr int LayerEnergySteps = 4000;
    static std::string DeclaredDevices()
    {
        std::string text;
        for (int d = 0; d < Devices; ++d)
            text += std::string(d ? ";" : "") + "Host" + std::to_string(d) + ":3.5:2:1000000:1024:65536:1024";
        return text;
    }
    static std::unique_ptr<Solver> Create(int32_t parts, SolverState* progress)
    {
        zdev::HostRuntime::Declare(DeclaredDevices().c_str());
        const int32_t used = std::min<int32_t>(Devices, parts);
        const int32_t perDevice = (parts + used - 1) / used;
        std::vector<int32_t> devices;
        for (int32_t p = 0; p < parts; ++p)
            devices.push_back(p / perDevice);
        return std::make_unique<GPUStdMultiSolver>(devices, std::vector<int32_t>(size_t(parts), 256),
                                                   std::vector<int32_t>(size_t(parts), 1024), progress);
    }
};
struct GPUMulti2Backend : GPUMultiBackendOn<2> {
    static std::string Name() { return "GPUMulti2"; }
};
struct GPUMulti3Backend : GPUMultiBackendOn<3> {
    static std::string Name() { return "GPUMulti3"; }
};
struct GPUMulti4Backend : GPUMultiBackendOn<4> {
    static std::string Name() { return "GPUMulti4"; }
};

// The damping solver on a model without damping cubes: every coefficient is 0, so it must do
// what the standard solver does, up to rounding. Its blocks are fixed; the configurations are
// damping exponents, which change nothing without damping cubes.
struct GPUDampingBackend {
    static std::string Name() { return "GPUDamping"; }
    static std::vector<int32_t> Configurations() { return {3, 0, -2}; }
    // The double form divides by the time step in float: its conservation is single precision's.
    static long double DoubleEnergyDrift() { return 1e-4L; }
    static constexpr bool ElementTypeArithmetic = false;
    // Its damping cubes are its absorber; it leaves an ABSORBING section to the standard solvers.
    static constexpr bool AppliesLayer = false;
    static constexpr int LayerEnergySteps = 0;
    static std::unique_ptr<Solver> Create(int32_t exponent, SolverState* progress)
    {
        zdev::HostRuntime::Declare(nullptr);
        auto solver = std::make_unique<GPUDmpSingleSolver>(exponent, progress);
        solver->SetFirstDevice(0);
        return solver;
    }
};

using SolverBackendTypes = ::testing::Types<CPUBackend, GPUBackend, GPUOldDeviceBackend, GPUDampingBackend,
                                            GPUMulti2Backend, GPUMulti3Backend, GPUMulti4Backend>;
// The long physics runs: one device of each solver is enough.
using SolverBackendPhysicsTypes = ::testing::Types<CPUBackend, GPUBackend>;
#else
using SolverBackendTypes = ::testing::Types<CPUBackend>;
using SolverBackendPhysicsTypes = ::testing::Types<CPUBackend>;
#endif

struct SolverBackendNames {
    template <typename Backend>
    static std::string GetName(int)
    {
        return Backend::Name();
    }
};
