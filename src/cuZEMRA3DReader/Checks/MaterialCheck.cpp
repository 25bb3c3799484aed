/*
 * Judges materials by their constants in two ways: whether a solid can have them at all, and
 * whether they look written in other units. Both passes over the material table start at position
 * 1, since position 0 holds the built-in air, and both reduce temperature-dependent materials to
 * constants before testing. Messages carry the material's number in the file, which Vec2File gives
 * from the table position.
 */
#include "cuZEMRA3DReader/Checks/MaterialCheck.h"

#include <cmath>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Checks/NumberText.h"

namespace {
std::string number(double value)
{
    return NumberText::Of(value, 4);
}
}  // namespace

// A temperature-dependent material is evaluated at the model's room temperature; others are
// returned as they are.
Material MaterialCheck::AtRoomTemperature(const Model& model, int position)
{
    const Material& m = model.materials[position];
    return m.temperatureDependent ? Material(m, model.roomTemperature) : m;
}

// The tests run in order and the first failure is reported. Finiteness comes first because an
// infinite value could pass the sign tests below.
std::string MaterialCheck::Impossible(const Material& m)
{
    const double bulk = m.lambda + 2.0 * m.mu / 3.0;
    for (double value : {m.density, m.longitudinalVelocity, m.transverseVelocity, m.mu, m.lambda})
        if (!std::isfinite(value))
            return "its values are not finite (density " + number(m.density) + ", cL " + number(m.longitudinalVelocity)
                   + ", cT " + number(m.transverseVelocity) + "; a Poisson's ratio of 0.5 or more, or a number too "
                   + "large, gives that)";
    if (!(m.density > 0.0))
        return "its density " + number(m.density) + " is not positive";
    if (!(m.longitudinalVelocity > 0.0))
        return "its longitudinal velocity cL " + number(m.longitudinalVelocity) + " is not positive";
    if (m.mu < 0.0 || m.transverseVelocity < 0.0)
        return "its transverse velocity cT " + number(m.transverseVelocity) + " is negative";
    // The bulk modulus equals density * (cL^2 - 4/3 cT^2), and 1.1547 is the square root of 4/3.
    // With cL 1000 and cT 900, cL would have to exceed about 1039, so the material is refused.
    if (!(bulk > 0.0))
        return "its bulk modulus lambda + 2 mu / 3 = " + number(bulk) + " is not positive (cL "
               + number(m.longitudinalVelocity)
               + " must exceed 1.1547 cT = " + number(1.1547005383792515 * m.transverseVelocity) + ")";
    return {};
}

// Gives at most one line per material: the search through the cubes starts only if room
// temperature passes, and stops at the first cube that fails.
std::vector<std::string> MaterialCheck::ImpossibleMaterials(const Model& model)
{
    std::vector<std::string> errors;
    const double* temperatures = model.cubes.TemperaturesPtr();
    for (int p = 1; p < model.materials.Count(); ++p) {
        const Material& given = model.materials[p];
        const std::string name = "material #" + std::to_string(model.materials.Vec2File(p)) + " " + given.name;
        std::string why = Impossible(AtRoomTemperature(model, p));
        std::string where = given.temperatureDependent ? " at the room temperature" : "";
        for (uint64_t i = 0; why.empty() && given.temperatureDependent && temperatures && i < model.cubes.CubesCount();
             ++i)
            if (model.cubes.GetCube(i)->material == p) {
                // Temperatures are indexed like the ordinary cubes. The place is rewritten for
                // each cube tested, so when the loop stops on a failure it names that cube.
                why = Impossible(Material(given, temperatures[i]));
                where = " at " + number(temperatures[i]) + " deg C (cube " + std::to_string(i + 1) + ")";
            }
        if (!why.empty())
            errors.push_back(name + where + ": no solid has this material: " + why);
    }
    return errors;
}

std::vector<std::string> MaterialCheck::UnitWarnings(const Model& model, const std::vector<int>& formats)
{
    std::vector<std::string> warnings;
    const double air = model.materials[0].density;
    for (int p = 1; p < model.materials.Count(); ++p) {
        const Material m = AtRoomTemperature(model, p);
        const std::string name =
            "material #" + std::to_string(model.materials.Vec2File(p)) + " " + model.materials[p].name;
        // Warns below a density of about 1.2e-4 g/mm^3. Steel written as 7.8e-6 kg/mm^3 makes the
        // air about 15.7 % of it, and the advice is 0.0078. The first condition also keeps a zero
        // density out of the division.
        if (m.density > 0.0 && air > airDensityRatio * m.density)
            warnings.push_back(name + ": the built-in air of the empty positions (" + number(air) + " g/mm^3) is "
                               + number(100.0 * air / m.density) + " % of its density " + number(m.density)
                               + " and loads every free surface; densities are in g/mm^3: if " + number(m.density)
                               + " is in kg/mm^3, write " + number(m.density * 1e3));
        // A consistent file in other units (cell size in m, velocities in m/s) has a time step that
        // still suits its velocities; one in mm with velocities in m/s steps a thousand times too finely.
        const double cellsPerStep = m.longitudinalVelocity * model.timeStep / model.cellSize;
        // With cL 5900, a step of 1e-7 s and a cell size of 1, a wave crosses 5.9e-4 cells per
        // step and the warning follows; with a cell size of 0.001 it crosses 0.59 and the file
        // passes as consistent.
        if (!(m.longitudinalVelocity > 0.0 && m.longitudinalVelocity < slowestVelocity && cellsPerStep < 1e-2))
            continue;
        // Positions beyond the list count as given by velocities, which covers the empty default.
        const int format = p < static_cast<int>(formats.size()) ? formats[static_cast<std::size_t>(p)] : 0;
        if (format == 0)
            warnings.push_back(name + ": cL " + number(m.longitudinalVelocity) + " and cT "
                               + number(m.transverseVelocity) + " look like m/s; velocities are in mm/s: write cL "
                               + number(m.longitudinalVelocity * 1e3) + " and cT "
                               + number(m.transverseVelocity * 1e3));
        else
            warnings.push_back(name + ": " + ModulusAdvice(m));
    }
    return warnings;
}

// cL came out a thousand times too slow from a density and a Young's modulus: E / rho is a million
// times too small, so either the density is in kg/m^3 (or g/cm^3) or the modulus in MPa (or GPa).
std::string MaterialCheck::ModulusAdvice(const Material& m)
{
    // Young's modulus is recovered from the Lame constants, so the message can show it beside the
    // density.
    const double young = m.mu * (3.0 * m.lambda + 2.0 * m.mu) / (m.lambda + m.mu);
    std::string text = "its density " + NumberText::Of(m.density) + " and Young's modulus " + NumberText::Of(young)
                       + " give cL " + NumberText::Of(m.longitudinalVelocity) + " mm/s, slower than sound in air; ";
    // The density is judged first, and the modulus is blamed only when the density is plausible.
    // Steel written as 7800 is read as kg/m^3 and as 7.8 as g/cm^3; both lead to 0.0078.
    if (m.density >= densestSolid) {
        const bool perCubicMetre = m.density >= 100.0;
        return text + "densities are in g/mm^3: if " + NumberText::Of(m.density) + " is in "
               + (perCubicMetre ? "kg/m^3" : "g/cm^3") + ", write "
               + NumberText::Of(m.density * (perCubicMetre ? 1e-6 : 1e-3));
    }
    // Steel's modulus written as 210 is read as GPa and as 210000 as MPa; both lead to 2.1e11 Pa.
    const bool giga = young < 1e3;
    return text + "Young's moduli are in Pa: if " + NumberText::Of(young) + " is in " + (giga ? "GPa" : "MPa")
           + ", write " + NumberText::Of(young * (giga ? 1e9 : 1e6));
}
