#pragma once
#include <string>
#include <vector>

#include "cuZEMRA3DReader/ReaderExport.h"

class Model;
class Material;

// What the materials of an analysis tell before it runs. Analysis files use one unit system: lengths
// in mm, times in us (the reader turns them into s), velocities in mm/s, densities in g/mm^3, and
// so Young's moduli and stresses in Pa (g/mm^3 * (mm/s)^2 = 1e-3 kg / (1e-3 m * s^2) = Pa). The
// built-in air of every empty position (1.225e-6 g/mm^3, 343 000 mm/s) is real air only in it: its
// bulk modulus rho c^2 = 1.44e5 Pa is that of air, 1.4 times one atmosphere.
class READER_API MaterialCheck {
public:
    static constexpr const char* unitSystem = "lengths in mm, times in us, frequencies in kHz, velocities in mm/s, "
                                              "densities in g/mm^3, Young's moduli in Pa";

    // Air denser than this fraction of a material warns. Empty positions lump their air onto the
    // surface nodes, so a plate n cells thick carries ratio / n of its mass extra and its guided
    // waves slow by about half of that. Real solids give 1.6e-4 (steel) to 1.3e-3 (polyethylene),
    // so 1e-2 stays quiet for everything but foams, where the air indeed matters, while a density
    // in kg/mm^3 (1000 times too small) gives a ratio of at least 0.05 even for osmium.
    static constexpr double airDensityRatio = 1e-2;
    // A longitudinal velocity below this (mm/s, i.e. 100 m/s, slower than sound in air) is taken for
    // m/s; every solid's, written in m/s, is below it (diamond 18 000).
    static constexpr double slowestVelocity = 1e5;

    // No solid is denser than this (g/mm^3; osmium 0.0226): a density above it is in another unit.
    static constexpr double densestSolid = 0.1;

    // One line per material whose values look like another unit system, naming the material and
    // the value the analysis units expect: for a material given by velocities the velocities, for
    // one given by density and Young's modulus (formats 1 and 2, Reader::MaterialFormats, by
    // position; without them every material counts as given by velocities) those two.
    static std::vector<std::string> UnitWarnings(const Model& model, const std::vector<int>& formats = {});
    // The advice for a material whose density and Young's modulus give a cL in m/s.
    static std::string ModulusAdvice(const Material& material);

    // Why no solid can have this material, or empty. A solid needs a positive density, a positive
    // cL, a cT that is not negative (0 is a fluid), a positive bulk modulus
    // lambda + 2 mu / 3 (cL^2 > 4/3 cT^2, Poisson's ratio between -1 and 0.5) and finite values;
    // without them a body with free faces has modes that grow at any time step.
    static std::string Impossible(const Material& material);
    // One line per material of the file (at room temperature, and at each cube's temperature for a
    // temperature-dependent one) that no solid can have, naming it and the rule.
    static std::vector<std::string> ImpossibleMaterials(const Model& model);

    // The material at that position as constants: a temperature-dependent one at room temperature.
    static Material AtRoomTemperature(const Model& model, int position);
};
