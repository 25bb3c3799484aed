#include "cuZEMRA3DReader/Reader/SectionReader.h"

#include <atomic>
#include <cstring>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"

SectionReader::~SectionReader() = default;

void SectionReader::ReadAnalysisSection(Model& model)
{
    bool haveCellSize = false, haveTimeStep = false;
    for (;;) {
        NextToken();
        switch (MatchKeyword("end.cellsize.timestep.starttime.roomtemperature.", ReaderMessages::UnknownKeyword)) {
        case 0:
            RequireProperties({{haveCellSize, "Cellsize"}, {haveTimeStep, "Timestep"}});
            return;
        case 1:
            ReadPropertyValue();
            model.cellSize = NumberAbove(0);
            haveCellSize = true;
            break;
        case 2:
            ReadPropertyValue();
            model.timeStep = NumberAtLeast(0) / 1000000.0;
            haveTimeStep = true;
            break;
        case 3:
            ReadPropertyValue();
            model.startTime = NumberAtLeast(0) / 1000000.0;
            break;
        default:
            ReadPropertyValue();
            model.roomTemperature = NumberAtLeast(-273.15);
            break;
        }
    }
}

void SectionReader::ReadMaterialsSection(Model& model)
{
    for (;;) {
        NextToken();
        if (IsKeyword("end"))
            return;
        int64_t index = 0;
        if (token.kind != Number || !Truncate(token.value, 1, 255, index))
            ZEMRA_THROW(ReaderMessages::InvalidMaterialNumber);
        if (model.materials.MaterialDefined(static_cast<int>(index)))
            ZEMRA_THROW(ReaderMessages::MaterialIndexReused);
        NextToken();
        int64_t format = 0;
        if (token.kind != Number || !Truncate(token.value, 0, 3, format))
            ZEMRA_THROW(ReaderMessages::InvalidMaterialFormat);
        NextToken();
        if (token.kind != String)
            ZEMRA_THROW(ReaderMessages::MaterialNameExpected);
        Material material(token.text);
        if (format == 3)
            ZEMRA_THROW(ReaderMessages::UnsuppMaterialFormat);
        double values[9];
        const int n = format == 2 ? 9 : 3;
        for (int i = 0; i < n; ++i) {
            NextToken();
            ExpectNumber();
            values[i] = token.value;
        }
        if (format == 0)
            material.SetFormat0(values[0], values[1], values[2]);
        else if (format == 1)
            material.SetFormat1(values[0], values[1], values[2]);
        else
            material.SetFormat2(values, values + 3, values + 6);
        model.materials.Add(material, static_cast<int>(index));
        materialFormats.resize(static_cast<std::size_t>(model.materials.Count()), 0);
        materialFormats.back() = static_cast<int>(format);
    }
}

void SectionReader::ReadCubesSection(Model& model, bool cubesOnly, uint64_t* counter)
{
    bool haveCount = false, haveFormat = false, haveData = false;
    uint64_t count = 0;
    int64_t format = 0;
    // A later data block replaces the list, so the bounds start again from what lies outside it.
    const Bounds outside = model.bounds;
    for (;;) {
        NextToken();
        switch (MatchKeyword("end.count.format.data.init.", ReaderMessages::UnknownKeyword)) {
        case 0:
            RequireProperties({{haveCount, "Count"}, {haveFormat, "Format"}, {haveData, "Data"}});
            return;
        case 1:
            ReadPropertyValue();
            count = ReadCount(UINT64_MAX);
            haveCount = true;
            break;
        case 2:
            ReadPropertyValue();
            if (token.kind != Number || !Truncate(token.value, 0, 1, format))
                ZEMRA_THROW(ReaderMessages::InvalidCubesFormat);
            haveFormat = true;
            break;
        case 3:
            RequireProperties({{haveCount, "Count"}, {haveFormat, "Format"}});
            model.bounds = outside;
            ReadCubeList(model, cubesOnly, count, format == 1, counter);
            haveData = true;
            break;
        default:
            ZEMRA_THROW(ReaderMessages::UnsupportedInitValues);
        }
    }
}

void SectionReader::ReadCubeList(Model& model, bool cubesOnly, uint64_t count, bool withTemperatures, uint64_t* counter)
{
    AllocCubes(model.cubes, count, withTemperatures);
    uint8_t* records = model.cubes.CubesPtr();
    double* temperatures = model.cubes.TemperaturesPtr();
    uint64_t read = 0;
    Cube cube{};
    while (ReadCubeHead(model.materials, cubesOnly, read, count, cube)) {
        std::memcpy(records + read * sizeof(Cube), &cube, sizeof cube);
        model.bounds.Update(cube.x, cube.y, cube.z);
        if (withTemperatures) {
            NextToken();
            if (token.kind != Number)
                ZEMRA_THROW(ReaderMessages::TemperatureValueExpected);
            temperatures[read] = token.value;
        }
        ++read;
        // Polled from another thread while the list is read; a plain store on every platform
        // we build for, but one the memory model allows.
        if (counter)
            std::atomic_ref<uint64_t>(*counter).store(read, std::memory_order_relaxed);
    }
    CloseNaturalList(read, count);
}
