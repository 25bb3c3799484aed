#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/ReaderExport.h"

class ReaderCore;

// Packed records of the cube arrays (little-endian, no padding); consumers walk the byte arrays
// with these strides.
#pragma pack(push, 1)
struct Cube {
    int16_t x;
    int16_t y;
    int16_t z;
    uint8_t material;
};

struct DampingCube {
    int16_t x;
    int16_t y;
    int16_t z;
    uint8_t material;
    double damping;  // unaligned: read it by value, never through a reference or pointer
};
#pragma pack(pop)

static_assert(sizeof(Cube) == 7, "a cube record is 7 bytes");
static_assert(sizeof(DampingCube) == 15, "a damping-cube record is 15 bytes");

// The cube arrays of a model: cubes, damping cubes and the optional per-cube temperatures.
class READER_API Cubes {
public:
    static constexpr uint64_t CubeBytes = sizeof(Cube);
    static constexpr uint64_t DampingCubeBytes = sizeof(DampingCube);

    Cubes() = default;
    ~Cubes();
    Cubes(const Cubes&) = delete;
    Cubes& operator=(const Cubes&) = delete;

    void Free();

    uint64_t CubesCount() const { return cubesCount; }
    uint64_t DampingCubesCount() const { return dampingCubesCount; }
    uint8_t* CubesPtr() const { return cubes; }
    uint8_t* DampingCubesPtr() const { return dampingCubes; }
    double* TemperaturesPtr() const { return temperatures; }

    Cube* GetCube(uint64_t i) const { return reinterpret_cast<Cube*>(cubes + CubeBytes * i); }
    DampingCube* GetDampingCube(uint64_t i) const
    {
        return reinterpret_cast<DampingCube*>(dampingCubes + DampingCubeBytes * i);
    }
    double GetTemperature(uint64_t i) const { return temperatures[i]; }

private:
    friend class ReaderCore;

    void AllocCubes(uint64_t count, bool withTemperatures);
    void AllocDampingCubes(uint64_t count);

    uint64_t cubesCount = 0;
    uint64_t dampingCubesCount = 0;
    uint8_t* cubes = nullptr;
    uint8_t* dampingCubes = nullptr;
    double* temperatures = nullptr;
};
