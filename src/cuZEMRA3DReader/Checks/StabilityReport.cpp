/*
 * Finds which material used by the model allows the smallest stable time step, and words the
 * comparison with the model's own step. The constructor does the whole survey, counting cubes and
 * keeping the lowest limit per material; the other methods read its result.
 */
#include "cuZEMRA3DReader/Checks/StabilityReport.h"

#include <algorithm>
#include <limits>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Checks/NumberText.h"
#include "cuZEMRA3DReader/Checks/MaterialCheck.h"
#include "cuZEMRA3DReader/Checks/StabilityLimit.h"

namespace {
std::string number(double value)
{
    return NumberText::Of(value);
}
}  // namespace

// An infinite starting limit lets the first cube of a material set the minimum.
StabilityReport::StabilityReport(const Model& model)
    : model(model),
      use(static_cast<std::size_t>(model.materials.Count()), MaterialUse{0, std::numeric_limits<double>::infinity()})
{
    const auto limitOf = [&](const Material& m) {
        return StabilityLimit::MaxTimeStep(model.cellSize, m.density, m.lambda, m.mu);
    };
    // Limits at room temperature are computed once per material, so just the cubes with a
    // temperature-dependent material and a given temperature need their own evaluation.
    std::vector<double> constantLimit(use.size());
    for (std::size_t p = 0; p < use.size(); ++p)
        constantLimit[p] = limitOf(MaterialCheck::AtRoomTemperature(model, static_cast<int>(p)));
    const Cubes& cubes = model.cubes;
    const double* temperatures = cubes.TemperaturesPtr();
    for (uint64_t i = 0; i < cubes.CubesCount(); ++i) {
        const std::size_t p = cubes.GetCube(i)->material;
        // A cube whose material lies outside the table is left out of the counts and limits.
        if (p >= use.size())
            continue;
        ++use[p].cubes;
        const Material& m = model.materials[static_cast<int>(p)];
        const double dt =
            m.temperatureDependent && temperatures ? limitOf(Material(m, temperatures[i])) : constantLimit[p];
        use[p].maxTimeStep = std::min(use[p].maxTimeStep, dt);
    }
    // Damping cubes are cells of the model too; they carry no temperature.
    for (uint64_t i = 0; i < cubes.DampingCubesCount(); ++i) {
        const std::size_t p = cubes.GetDampingCube(i)->material;
        if (p >= use.size())
            continue;
        ++use[p].cubes;
        use[p].maxTimeStep = std::min(use[p].maxTimeStep, constantLimit[p]);
    }
    // Position 0, the built-in air, is skipped, and unused materials cannot limit the step. A
    // negative index means none is chosen yet and must be tested before it is used. Ties keep the
    // lower position.
    for (std::size_t p = 1; p < use.size(); ++p)
        if (use[p].cubes > 0
            && (limiting < 0 || use[p].maxTimeStep < use[static_cast<std::size_t>(limiting)].maxTimeStep))
            limiting = static_cast<int>(p);
}

// Infinite when no material limits the step, so Exceeded() is then false.
double StabilityReport::Limit() const
{
    return limiting < 0 ? std::numeric_limits<double>::infinity() : use[static_cast<std::size_t>(limiting)].maxTimeStep;
}

bool StabilityReport::Exceeded() const
{
    // A step equal to the limit still counts as within it.
    return model.timeStep > Limit();
}

std::string StabilityReport::LimitingMaterial() const
{
    if (limiting < 0)
        return "no material";
    return "material #" + std::to_string(model.materials.Vec2File(limiting)) + " " + model.materials[limiting].name;
}

// Steps are held in seconds and shown in us.
std::string StabilityReport::ExceededText() const
{
    return "the time step " + number(model.timeStep * 1e6) + " us exceeds the largest stable time step "
           + number(Limit() * 1e6) + " us of " + LimitingMaterial();
}

std::string StabilityReport::Note() const
{
    if (Exceeded())
        return ExceededText();
    return "the time step " + number(model.timeStep * 1e6) + " us is within the largest stable time step "
           + number(Limit() * 1e6) + " us of " + LimitingMaterial();
}
