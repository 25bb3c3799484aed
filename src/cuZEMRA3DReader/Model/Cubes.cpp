#include "cuZEMRA3DReader/Model/Cubes.h"

#include <cstdlib>
#include <limits>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

namespace {

// C allocation of count elements of size bytes; a product beyond the address space fails like
// any other allocation instead of wrapping around.
void* AllocArray(uint64_t count, uint64_t size)
{
    if (count == 0)
        return nullptr;
    if (count > std::numeric_limits<std::size_t>::max() / size)
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
    void* p = std::malloc(static_cast<std::size_t>(count * size));
    if (!p)
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
    return p;
}

}  // namespace

Cubes::~Cubes()
{
    Free();
}

void Cubes::Free()
{
    std::free(temperatures);
    std::free(dampingCubes);
    std::free(cubes);
    temperatures = nullptr;
    dampingCubes = nullptr;
    cubes = nullptr;
    cubesCount = 0;
    dampingCubesCount = 0;
}

void Cubes::AllocCubes(uint64_t count, bool withTemperatures)
{
    std::free(temperatures);
    std::free(cubes);
    temperatures = nullptr;
    cubes = nullptr;
    cubesCount = 0;
    cubes = static_cast<uint8_t*>(AllocArray(count, CubeBytes));
    if (withTemperatures)
        temperatures = static_cast<double*>(AllocArray(count, sizeof(double)));
    cubesCount = count;
}

void Cubes::AllocDampingCubes(uint64_t count)
{
    std::free(dampingCubes);
    dampingCubes = nullptr;
    dampingCubesCount = 0;
    dampingCubes = static_cast<uint8_t*>(AllocArray(count, DampingCubeBytes));
    dampingCubesCount = count;
}
