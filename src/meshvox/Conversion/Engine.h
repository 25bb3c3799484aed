#pragma once
// Lays a grid of cubes of edge `dc` over a mesh's bounding box and marks, on the current device,
// every cube whose centre lies in a tetrahedron with that tetrahedron's material. The first
// centres lie on the box's lower faces, or, placed inside, half an edge within them: then a
// thickness of n edges gets n layers of cubes rather than n + 1.
#include <cstdint>
#include <string>
#include <vector>

#include "meshvox/types/KernelTypes.h"

class Grid;

class Engine {
public:
    // Cube indices the analysis reader takes back (int16 coordinates).
    static constexpr int64_t maxIndex = 32767;
    // Cubes a grid may hold: its indices are 32-bit on the device.
    static constexpr int64_t maxCubes = 2147483647;

    enum class Centres { OnTheBox, Inside };

    Engine(double dc, double cmpLimit, Centres centres = Centres::OnTheBox);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Dimensions from the grid's bounding box, checked before anything is allocated; allocates
    // and zeroes the host grid. Returns its size in bytes.
    uint64_t AllocateHost(const Grid& grid);
    // Allocates the device grid and copies the zeroed host grid into it.
    void AllocateDevice();
    // One launch per tetrahedron, in ascending element ID, then the grid back to the host.
    void Execute(const Grid& grid);
    // Launches made by Execute.
    uint64_t Launches() const { return launches; }

    const CUDA_Dimensions& Dimensions() const { return dim; }
    // Host grid: byte of cube (i, j, k) at k * nxy + j * nx + i, 0 = empty.
    const std::vector<uint8_t>& Cubes() const { return cubes; }
    void Release();

private:
    double dc;
    double cmpLimit;
    Centres centres;
    double originX = 0, originY = 0, originZ = 0;
    CUDA_Dimensions dim{};
    std::vector<uint8_t> cubes;
    uint8_t* device = nullptr;
    uint64_t launches = 0;
};
