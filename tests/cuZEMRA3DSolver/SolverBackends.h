#pragma once
// The solver backends the typed suite (SolverBackendTest.cpp) runs on. An adapter says how to
// build the backend's solver and which of its configurations must agree bit for bit; a new
// backend plugs in with its adapter and one entry in SolverBackendTypes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cuZEMRA3DSolver/Solver/CPUStdSingleSolver.h"

struct CPUBackend {
    static std::string Name() { return "CPU"; }
    // Thread counts; the first is the reference of the bit-identity test, the second the usual one.
    static std::vector<int32_t> Configurations() { return {1, 2, 5}; }
    static std::unique_ptr<Solver> Create(int32_t threads, SolverState* progress)
    {
        return std::make_unique<CPUStdSingleSolver>(threads, progress);
    }
};

using SolverBackendTypes = ::testing::Types<CPUBackend>;

struct SolverBackendNames {
    template <typename Backend>
    static std::string GetName(int)
    {
        return Backend::Name();
    }
};
