#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/Model/Cubes.h"
#include "cuZEMRA3DReader/Model/MaterialRepository.h"
#include "cuZEMRA3DReader/Model/PiezoData.h"
#include "cuZEMRA3DReader/Model/Table.h"

// Base of every section reader. The model classes keep their allocating operations private and
// open them to this class only; the section readers reach them through these helpers.
class ReaderCore {
public:
    ReaderCore() = default;
    virtual ~ReaderCore() = default;

protected:
    static void AllocCubes(Cubes& cubes, uint64_t count, bool withTemperatures)
    {
        cubes.AllocCubes(count, withTemperatures);
    }
    static void AllocDampingCubes(Cubes& cubes, uint64_t count) { cubes.AllocDampingCubes(count); }
    static void AllocateTable(Table& table, bool doublePrecision) { table.Allocate(doublePrecision); }
    static void SetPiezoCount(PiezoData& data, uint64_t count) { data.count = count; }
    static void AddPiezoPoint(PiezoData& data, int16_t a, int16_t b, uint16_t tableU, uint16_t tableV, uint16_t tableW)
    {
        data.Add(a, b, tableU, tableV, tableW);
    }
    static int AddMaterial(MaterialRepository& repository, const Material& material)
    {
        return repository.Add(material);
    }
};
