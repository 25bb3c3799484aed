#pragma once
#include <cstdint>

// The solver the next load builds, as the last successful choice stated it.
struct SolverSelection {
    int32_t solverId = 1;             // 1 standard (GPU or CPU), 2 damping GPU, 3 multi-device GPU
    int32_t deviceOrThreadCount = 0;  // id 1: 0 = GPU, 1..64 CPU threads; id 3: devices (0 = all)
    int32_t partsOrExponent = 0;      // id 2: damping exponent; id 3: model parts (0 = one a device)
    int32_t threadsPerBlock = 0;      // 0 keeps the devices' own values

    bool operator==(const SolverSelection&) const = default;
};
