#pragma once
#include <cstdint>
#include <memory>

// The dense grid over the model's box with its margin: material, temperature and damping of the
// cube stored at every position. Grid position = model position + offset; x varies fastest.
class CellGrid {
public:
    // `cubes`: 7-byte records (x, y, z int16, material uint8); `temperatures`: one per cube or null;
    // `dampingCubes`: 15-byte records (the cube record and an 8-byte coefficient).
    void Build(int32_t nx, int32_t ny, int32_t nz, int32_t ox, int32_t oy, int32_t oz, const uint8_t* cubes,
               uint64_t cubeCount, const double* temperatures, double roomTemperature, const uint8_t* dampingCubes,
               uint64_t dampingCount);

    int32_t Nx() const { return nx; }
    int32_t Ny() const { return ny; }
    int32_t Nz() const { return nz; }
    uint64_t Positions() const { return uint64_t(nx) * uint64_t(ny) * uint64_t(nz); }
    uint64_t Index(int32_t x, int32_t y, int32_t z) const
    {
        return uint64_t(x) + uint64_t(nx) * (uint64_t(y) + uint64_t(ny) * uint64_t(z));
    }

    const uint8_t* Materials() const { return materials.get(); }
    // The grid positions of the first and the last cube along each axis (for messages: one pass
    // over the grid); false when the grid holds no cube.
    bool CubeBox(int32_t low[3], int32_t high[3]) const;
    uint8_t Material(uint64_t index) const { return materials[index]; }
    bool HasTemperatures() const { return temperatures != nullptr; }
    // Null when the model gave no temperatures.
    const double* Temperatures() const { return temperatures.get(); }
    // The coefficient's 8 bytes as stored; 0 where no damping cube lies.
    uint64_t Damping(uint64_t index) const;
    bool HasDamping() const { return damping != nullptr; }

private:
    int32_t nx = 0, ny = 0, nz = 0;
    std::unique_ptr<uint8_t[]> materials;
    std::unique_ptr<double[]> temperatures;
    // Allocated only when damping cubes exist: a model without them pays no 8 bytes per position.
    std::unique_ptr<uint64_t[]> damping;
};
