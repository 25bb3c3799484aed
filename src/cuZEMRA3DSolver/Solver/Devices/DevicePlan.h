#pragma once
// Which listed devices a GPU solver uses, how the model is split into parts over them, and how
// many threads per block each device runs.
#include <cstdint>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Devices/DeviceList.h"
#include "cuZEMRA3DSolver/Solver/Devices/SolverSelection.h"

class DevicePlan {
public:
    // One device, no parts, every device back at its full capability; then Finalise.
    void Reset(const DeviceList& devices);

    // Caps each device's threads per block so that every thread keeps at least 48 registers,
    // then rebuilds the per-part thread lists.
    void Finalise(const DeviceList& devices);

    // Checks the arguments of cuZEMRA3DSolver_ChooseSolver against the listed devices and plans
    // the choice. Call Reset first (the library does so before its gate). Throws the Exception
    // of the first failed check, and the plan then keeps what was done before it. Returns the
    // selection to store.
    SolverSelection Choose(const DeviceList& devices, int32_t solverId, int32_t deviceOrThreadCount,
                           int32_t partsOrExponent, int32_t threadsPerBlock);

    int32_t DevicesToUse() const { return devicesToUse; }
    int32_t Parts() const { return parts; }
    // Per model part, in part order: the runtime number of its device, and that device's
    // maximum and chosen threads per block.
    const std::vector<int32_t>& PartDevices() const { return partDevices; }
    const std::vector<int32_t>& PartMaxThreads() const { return partMaxThreads; }
    const std::vector<int32_t>& PartChosenThreads() const { return partChosenThreads; }
    // Chosen threads per block of the listed device at `index`.
    int32_t ChosenThreads(int32_t index) const { return chosenThreads[std::size_t(index)]; }

private:
    void PlanMultiDevice(const DeviceList& devices, int32_t deviceCount, int32_t partCount, int32_t threadsPerBlock);

    int32_t devicesToUse = 1;
    int32_t parts = 0;
    std::vector<int32_t> chosenThreads;  // per listed device
    std::vector<int32_t> partDevices;
    std::vector<int32_t> partMaxThreads;
    std::vector<int32_t> partChosenThreads;
};
