#include "meshvox/Conversion/Engine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "cudahost/DeviceRuntime.h"
#include "meshvox/Conversion/Engine_gpu_kernel.h"
#include "meshvox/Conversion/Grid.h"
#include "meshvox/types/ConverterException.h"

namespace {

// Nearest cube centre index to coordinate v, kept inside [0, n): float vertices may lie a
// rounding step outside the double bounding box.
int32_t NearestIndex(double v, double origin, double dc, int32_t n)
{
    const double index = std::floor((v - origin) / dc + 0.5);
    return int32_t(std::clamp(index, 0.0, double(n - 1)));
}

}  // namespace

Engine::Engine(double dc_, double cmpLimit_, Centres centres_) : dc(dc_), cmpLimit(cmpLimit_), centres(centres_) {}

Engine::~Engine()
{
    Release();
}

uint64_t Engine::AllocateHost(const Grid& grid)
{
    // The origin is the first cube's centre.
    const double shift = centres == Centres::Inside ? dc / 2 : 0.0;
    originX = grid.minX + shift;
    originY = grid.minY + shift;
    originZ = grid.minZ + shift;
    const double spans[3] = {grid.maxX - grid.minX, grid.maxY - grid.minY, grid.maxZ - grid.minZ};
    int64_t n[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Enough centres to reach past the box's upper face.
        const double cubesAlong = std::trunc(spans[axis] / dc) + (centres == Centres::Inside ? 1 : 2);
        // Checked in double: the quotient may be far beyond any integer type.
        if (!(cubesAlong <= double(maxIndex + 1)))
            throw ConverterException(ConverterException::Text(
                "Cube edge length too small: the grid would need %.0f cubes along %c, above the largest cube index %lld.",
                cubesAlong, "XYZ"[axis], (long long)maxIndex));
        n[axis] = int64_t(cubesAlong);
    }
    const int64_t total = n[0] * n[1] * n[2];
    if (total > maxCubes)
        throw ConverterException(ConverterException::Text(
            "Cube edge length too small: the grid of %lld x %lld x %lld cubes exceeds %lld cubes.", (long long)n[0],
            (long long)n[1], (long long)n[2], (long long)maxCubes));
    dim = {int32_t(n[0]), int32_t(n[1]), int32_t(n[2]), int32_t(n[0] * n[1]), int32_t(total)};
    try {
        cubes.assign(std::size_t(total), 0);
    } catch (const std::bad_alloc&) {
        throw ConverterException("Out of memory.");
    }
    return uint64_t(total);
}

void Engine::AllocateDevice()
{
    void* pointer = nullptr;
    if (zdev::Malloc(&pointer, cubes.size()) != zdev::Error::Success)
        throw ConverterException("Out of memory on CUDA device.");
    device = static_cast<uint8_t*>(pointer);
    if (zdev::Memcpy(device, cubes.data(), cubes.size(), zdev::CopyKind::HostToDevice) != zdev::Error::Success)
        throw ConverterException("CPU-to-CUDA memory transfer failed.");
}

void Engine::Execute(const Grid& grid)
{
    const CUDA_Point origin{float(originX), float(originY), float(originZ)};
    for (const auto& [id, element] : grid.tetras) {
        CUDA_Tetra tetra;
        for (int v = 0; v < 4; ++v) {
            const Grid::Point& p = grid.points.at(element.nodes[v]);
            tetra.x[v] = float(p.x);
            tetra.y[v] = float(p.y);
            tetra.z[v] = float(p.z);
        }
        const auto [xLow, xHigh] = std::minmax_element(tetra.x, tetra.x + 4);
        const auto [yLow, yHigh] = std::minmax_element(tetra.y, tetra.y + 4);
        const auto [zLow, zHigh] = std::minmax_element(tetra.z, tetra.z + 4);
        const CUDA_Offset pos{NearestIndex(*xLow, originX, dc, dim.nx), NearestIndex(*yLow, originY, dc, dim.ny),
                              NearestIndex(*zLow, originZ, dc, dim.nz)};
        CUDA_Dimensions box;
        box.nx = NearestIndex(*xHigh, originX, dc, dim.nx) - pos.i0 + 1;
        box.ny = NearestIndex(*yHigh, originY, dc, dim.ny) - pos.j0 + 1;
        box.nz = NearestIndex(*zHigh, originZ, dc, dim.nz) - pos.k0 + 1;
        box.nxy = box.nx * box.ny;
        box.total = box.nxy * box.nz;  // within the grid's total, so within 32 bits
        ++launches;
        if (meshvox::LaunchEngineExecute(float(dc), float(cmpLimit), dim, box, pos, device, origin, tetra,
                                         uint8_t(element.property))
            != zdev::Error::Success)
            throw ConverterException("CUDA kernel execution failed.");
    }
    if (zdev::Memcpy(cubes.data(), device, cubes.size(), zdev::CopyKind::DeviceToHost) != zdev::Error::Success)
        throw ConverterException("CUDA-to-CPU memory transfer failed.");
}

void Engine::Release()
{
    if (device)
        zdev::Free(device);
    device = nullptr;
    std::vector<uint8_t>().swap(cubes);
}
