#pragma once
#include <cstdint>
#include <variant>

#include "cuZEMRA3DSolver/Solver/Gpu/DmpSingleSolver.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"

// The single-device solver with damping: the damped update with its running damping sums, and
// sensors that record those sums when the exponent is not 0. Placement, excitation, sets and
// dumps are the standard solver's, with 256-thread blocks.
class GPUDmpSingleSolver : public DmpSingleSolver {
public:
    GPUDmpSingleSolver(int32_t exponent, SolverState* progress);
    ~GPUDmpSingleSolver() override;

    void MemoryUsage(uint64_t usage[4]) override;
    void AllocDeviceMemory() override;
    void AllocFields() override;
    void IterateFields() override;
    void RotateLevels() override;

    // The update's grid: ceil(D / 256) blocks in one row.
    static zdev::Dim3 IterateGrid(uint64_t calculated);

    // The coefficients and the damping sums in their current order; null before the fields exist.
    // Device addresses.
    template <typename T>
    const cudaDamping<T>* Damping() const;

protected:
    void SaveSensorRecords(uint32_t offset) override;

private:
    std::variant<std::monostate, cudaDamping<float>, cudaDamping<double>> damping;
};
