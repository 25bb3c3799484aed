/*
 * Turns the model's list of cube records into dense arrays with one element per grid position.
 * Build stores the ordinary cubes first and the damping cubes second, so a damping cube's material
 * wins where both share a position. The temperature and damping arrays exist only when such input
 * was given, and a null pointer is how the accessors tell their absence.
 */
#include "cuZEMRA3DSolver/Solver/Grid/CellGrid.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "basic_types/CubeRecords.h"
#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Common/Invariant.h"

void CellGrid::Build(int32_t nx_, int32_t ny_, int32_t nz_, int32_t ox, int32_t oy, int32_t oz, const uint8_t* cubes,
                     uint64_t cubeCount, const double* temps, double roomTemperature, const uint8_t* dampingCubes,
                     uint64_t dampingCount)
{
    if (nx_ <= 0 || ny_ <= 0 || nz_ <= 0)
        ZEMRA_THROW(SolverMessages::TranslateStructures);
    nx = nx_;
    ny = ny_;
    nz = nz_;
    const uint64_t n = Positions();
    materials = AllocHostArray<uint8_t>(n, 0);
    // Drops the arrays of an earlier Build, which would otherwise still report data that the new
    // model lacks.
    temperatures.reset();
    damping.reset();
    if (temps) {
        temperatures = AllocHostArray<double>(n);
        // Positions without a cube keep the room temperature.
        for (uint64_t i = 0; i < n; ++i)
            temperatures[i] = roomTemperature;
    }

    // The model's bounds enclose every cube it holds, so every cube lies inside the grid.
    auto gridIndex = [&](const uint8_t* record) {
        Cube p;
        // The records are packed, so an int16 may lie at an odd address; copying avoids a
        // misaligned read.
        std::memcpy(&p, record, sizeof p);
        // The 64-bit sum cannot overflow before the range check. A cube at x = -3 with offset 5
        // lands on grid x = 2.
        const int64_t x = int64_t(p.x) + ox, y = int64_t(p.y) + oy, z = int64_t(p.z) + oz;
        ZEMRA_INVARIANT(x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz);
        return Index(int32_t(x), int32_t(y), int32_t(z));
    };

    for (uint64_t i = 0; i < cubeCount; ++i) {
        const uint8_t* record = cubes + sizeof(Cube) * i;
        const uint64_t g = gridIndex(record);
        materials[g] = record[offsetof(Cube, material)];
        if (temperatures)
            temperatures[g] = temps[i];
    }

    if (dampingCount > 0)
        damping = AllocHostArray<uint64_t>(n, 0);
    for (uint64_t i = 0; i < dampingCount; ++i) {
        const uint8_t* record = dampingCubes + sizeof(DampingCube) * i;
        const uint64_t g = gridIndex(record);
        materials[g] = record[offsetof(DampingCube, material)];
        // Copies the double's bit pattern into a uint64 element; no numeric conversion takes
        // place.
        std::memcpy(&damping[g], record + offsetof(DampingCube, damping), sizeof(double));
    }
}

uint64_t CellGrid::Damping(uint64_t index) const
{
    return damping ? damping[index] : 0;
}

bool CellGrid::CubeBox(int32_t low[3], int32_t high[3]) const
{
    bool any = false;
    for (int32_t z = 0; z < nz; ++z)
        for (int32_t y = 0; y < ny; ++y)
            for (int32_t x = 0; x < nx; ++x) {
                if (materials[Index(x, y, z)] == 0)
                    continue;
                const int32_t at[3] = {x, y, z};
                for (int a = 0; a < 3; ++a) {
                    // The first cube sets both corners, so the caller need not initialise them;
                    // without a cube they stay untouched.
                    low[a] = any ? std::min(low[a], at[a]) : at[a];
                    high[a] = any ? std::max(high[a], at[a]) : at[a];
                }
                any = true;
            }
    return any;
}
