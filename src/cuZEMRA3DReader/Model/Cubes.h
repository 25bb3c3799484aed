#pragma once
#include <cstdint>

#include "basic_types/CubeRecords.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class ReaderCore;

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
