#include "host/MaterialCheck.h"

#include <cstdio>

#include "cuZEMRA3DReader/Model/Model.h"

namespace {
std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return buffer;
}
} // namespace

Material MaterialCheck::atRoomTemperature(const Model& model, int position)
{
    const Material& m = model.materials[position];
    return m.temperatureDependent ? Material(m, model.roomTemperature) : m;
}

std::vector<std::string> MaterialCheck::unitWarnings(const Model& model)
{
    std::vector<std::string> warnings;
    const double air = model.materials[0].density;
    for (int p = 1; p < model.materials.Count(); ++p) {
        const Material m = atRoomTemperature(model, p);
        const std::string name = "material #" + std::to_string(model.materials.Vec2File(p)) + " "
                                 + model.materials[p].name;
        if (m.density > 0.0 && air > airDensityRatio * m.density)
            warnings.push_back(name + ": the built-in air of the empty positions (" + number(air)
                               + " g/mm^3) is " + number(100.0 * air / m.density) + " % of its density "
                               + number(m.density) + " and loads every free surface; densities are in g/mm^3: if "
                               + number(m.density) + " is in kg/mm^3, write " + number(m.density * 1e3));
        // A consistent file in other units (cell size in m, velocities in m/s) has a time step that
        // still suits its velocities; one in mm with velocities in m/s steps a thousand times too finely.
        const double cellsPerStep = m.longitudinalVelocity * model.timeStep / model.cellSize;
        if (m.longitudinalVelocity > 0.0 && m.longitudinalVelocity < slowestVelocity && cellsPerStep < 1e-2)
            warnings.push_back(name + ": cL " + number(m.longitudinalVelocity) + " and cT "
                               + number(m.transverseVelocity) + " look like m/s; velocities are in mm/s: write cL "
                               + number(m.longitudinalVelocity * 1e3) + " and cT " + number(m.transverseVelocity * 1e3));
    }
    return warnings;
}
