#include "cuZEMRA3DReader/Model/MaterialRepository.h"

#include <cstdio>

MaterialRepository::MaterialRepository()
{
    for (int i = 0; i < 256; ++i) {
        fileToPosition[i] = -1;
        positionToFile[i] = -1;
    }
    ClearTemperaturesInfo();
    Add("Air", 1.225e-6, 343000.0, 343000.0);
    // File index 0 is air.
    fileToPosition[0] = 0;
    positionToFile[0] = 0;
}

void MaterialRepository::Add(const Material& material, int fileIndex)
{
    const int position = Add(material);
    fileToPosition[fileIndex] = position;
    positionToFile[position] = fileIndex;
}

int MaterialRepository::Add(const Material& material)
{
    materials.push_back(material);
    return static_cast<int>(materials.size()) - 1;
}

int MaterialRepository::Add(const std::string& name, double density, double cL, double cT)
{
    Material m(name);
    m.SetFormat0(density, cL, cT);
    return Add(m);
}

void MaterialRepository::ClearTemperaturesInfo()
{
    for (int i = 0; i < 256; ++i) {
        temperatureMissing[i] = false;
        temperatureIgnored[i] = false;
    }
}

void MaterialRepository::PrepareWarnings(double roomTemperature)
{
    warnings.clear();
    char line[512];
    for (int position = 1; position < 256; ++position) {
        if (temperatureMissing[position]) {
            std::snprintf(line, sizeof line,
                          "Missing temperatures for temperature-dependent definition of material #%d. "
                          "Room temperature (%0.1f deg C) assumed.\n",
                          Vec2File(position), roomTemperature);
            warnings += line;
        }
    }
    for (int position = 1; position < 256; ++position) {
        if (temperatureIgnored[position]) {
            std::snprintf(line, sizeof line,
                          "Temperatures of cells made of material #%d were ignored, because material is "
                          "defined as non-temperature dependent.\n",
                          Vec2File(position));
            warnings += line;
        }
    }
}
