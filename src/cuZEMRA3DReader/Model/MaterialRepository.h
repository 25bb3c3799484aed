#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/Model/Material.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class ReaderCore;

// The materials of a model. A material has a position (its place in the list, air at 0) and the
// index the analysis file gave it; both are below 256 and the two maps translate between them.
class READER_API MaterialRepository {
public:
    MaterialRepository();

    int Count() const { return static_cast<int>(materials.size()); }
    const Material& operator[](int position) const { return materials[static_cast<std::size_t>(position)]; }
    bool MaterialDefined(int fileIndex) const { return fileToPosition[fileIndex] >= 0; }
    bool TemperatureDependent(int position) const { return (*this)[position].temperatureDependent; }

    void Add(const Material& material, int fileIndex);

    int File2Vec(int fileIndex) const { return fileToPosition[fileIndex]; }
    int Vec2File(int position) const { return positionToFile[position]; }

    void ClearTemperaturesInfo();
    void SetTempMissing(int position) { temperatureMissing[position] = true; }
    void SetTempIgnored(int position) { temperatureIgnored[position] = true; }
    void PrepareWarnings(double roomTemperature);
    const char* GetWarnings() const { return warnings.c_str(); }

private:
    friend class ReaderCore;

    int Add(const Material& material);
    int Add(const std::string& name, double density, double cL, double cT);

    std::string warnings;
    std::vector<Material> materials;
    int32_t fileToPosition[256];
    int32_t positionToFile[256];
    bool temperatureMissing[256];
    bool temperatureIgnored[256];
};
