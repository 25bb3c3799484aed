#include "host/CheckCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <ostream>
#include <sstream>
#include <vector>

#include "cuZEMRA3DReader/Model/Model.h"
#include "host/MaterialCheck.h"
#include "host/ModelLoader.h"
#include "host/SolverLibrary.h"
#include "host/StabilityLimit.h"

namespace {

std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

template <typename Map>
std::string idsOf(const Map& map)
{
    std::string text = std::to_string(map.size());
    if (map.empty())
        return text;
    text += " (id";
    text += map.size() > 1 ? "s " : " ";
    bool first = true;
    for (const auto& [id, item] : map) {
        (void)item;
        text += (first ? "" : ", ") + std::to_string(id);
        first = false;
    }
    return text + ")";
}

// Per material position: cubes made of it and the smallest stable time step over them.
struct MaterialUse {
    std::uint64_t cubes = 0;
    double maxTimeStep = std::numeric_limits<double>::infinity();
};

std::vector<MaterialUse> materialUse(const Model& model)
{
    std::vector<MaterialUse> use(static_cast<std::size_t>(model.materials.Count()));
    const auto limit = [&](const Material& m) {
        return StabilityLimit::maxTimeStep(model.cellSize, m.density, m.lambda, m.mu);
    };
    std::vector<double> constantLimit(use.size());
    for (std::size_t p = 0; p < use.size(); ++p) {
        constantLimit[p] = limit(MaterialCheck::atRoomTemperature(model, static_cast<int>(p)));
    }
    const Cubes& cubes = model.cubes;
    const double* temperatures = cubes.TemperaturesPtr();
    for (std::uint64_t i = 0; i < cubes.CubesCount(); ++i) {
        const std::size_t p = cubes.GetCube(i)->material;
        if (p >= use.size())
            continue;
        ++use[p].cubes;
        const Material& m = model.materials[static_cast<int>(p)];
        // Temperature-dependent materials change with each cube's temperature.
        const double dt = m.temperatureDependent && temperatures ? limit(Material(m, temperatures[i])) : constantLimit[p];
        use[p].maxTimeStep = std::min(use[p].maxTimeStep, dt);
    }
    // Damping cubes are cells of the model too; they carry no temperature.
    for (std::uint64_t i = 0; i < cubes.DampingCubesCount(); ++i) {
        const std::size_t p = cubes.GetDampingCube(i)->material;
        if (p >= use.size())
            continue;
        ++use[p].cubes;
        use[p].maxTimeStep = std::min(use[p].maxTimeStep, constantLimit[p]);
    }
    return use;
}

} // namespace

CheckCommand::CheckCommand(const CheckOptions& options, std::ostream& out, std::ostream& err)
    : options(options), out(out), err(err)
{
}

int CheckCommand::execute()
{
    std::error_code ec;
    const std::string path = std::filesystem::absolute(options.file, ec).lexically_normal().string();

    SolverLibrary library;
    library.initialize(false);
    library.chooseSolver(1, 1, 0, 0);
    library.loadAnalysis(options.doublePrecision, 0, path);
    if (auto e = library.error()) {
        err << "zemra3d: " << e.message() << '\n';
        return 1;
    }
    const AnalysisInfo info = library.analysisInfo();
    const std::string warnings = library.warnings();
    library.cleanUp();

    SolverLibrary::Error readError;
    const auto loaded = ModelLoader::load(path, options.doublePrecision, readError);
    if (!loaded) {
        err << "zemra3d: " << readError.message() << '\n';
        return 1;
    }
    const Model& model = *loaded;

    const auto use = materialUse(model);
    const double timeStepUs = model.timeStep * 1e6;
    out << "Analysis file:  " << path << '\n';
    out << "Precision:      " << (options.doublePrecision ? "double" : "single") << '\n';
    out << "Units:          " << MaterialCheck::unitSystem << '\n';
    out << "Cell size:      " << number(model.cellSize) << '\n';
    out << "Time step:      " << number(timeStepUs) << " us\n";
    out << "Grid:           " << info.nx << " x " << info.ny << " x " << info.nz << " nodes (margin included)\n";
    out << "Cubes:          " << model.cubes.CubesCount() << " (damping cubes " << model.cubes.DampingCubesCount()
        << ", model cells " << info.modelCells << ")\n";
    out << "Nodes:          " << info.calculatedNodes << " calculated, " << info.allNodes << " in all\n";
    out << "Memory:         " << info.hostMemoryMiB << " MiB on the host (CPU solver)\n";
    out << "Materials:      " << model.materials.Count() - 1 << '\n';
    int limiting = -1;
    for (int p = 1; p < model.materials.Count(); ++p) {
        const Material& m = model.materials[p];
        out << "  #" << model.materials.Vec2File(p) << ' ' << m.name << ": ";
        if (m.temperatureDependent)
            out << "temperature-dependent";
        else
            out << "density " << number(m.density) << ", cL " << number(m.longitudinalVelocity) << ", cT "
                << number(m.transverseVelocity);
        out << ", " << use[static_cast<std::size_t>(p)].cubes << " cubes";
        if (use[static_cast<std::size_t>(p)].cubes > 0) {
            out << ", stable up to " << number(use[static_cast<std::size_t>(p)].maxTimeStep * 1e6) << " us";
            if (limiting < 0 || use[static_cast<std::size_t>(p)].maxTimeStep < use[static_cast<std::size_t>(limiting)].maxTimeStep)
                limiting = p;
        }
        out << '\n';
    }
    out << "Actuators:      " << model.actuators.size() << '\n';
    out << "Piezos:         " << model.piezos.size() << '\n';
    out << "Sensors:        " << idsOf(model.sensors) << '\n';
    out << "Dumps:          " << idsOf(model.dumps) << '\n';
    out << "Sets:           " << idsOf(model.sets) << '\n';
    std::istringstream warningLines(warnings);
    std::vector<std::string> warningList;
    for (std::string line; std::getline(warningLines, line);)
        if (!line.empty())
            warningList.push_back(line);
    for (const auto& line : MaterialCheck::unitWarnings(model)) {
        warningList.push_back(line);
        err << "zemra3d: warning: " << line << '\n';
    }
    int warningCount = 0;
    for (const auto& line : warningList)
        out << (warningCount++ == 0 ? "Warnings:       " : "                ") << line << '\n';
    if (warningCount == 0)
        out << "Warnings:       none\n";

    if (limiting < 0) {
        out << "Stability:      no cubes, nothing to check\n";
        return 0;
    }
    const double limit = use[static_cast<std::size_t>(limiting)].maxTimeStep;
    const std::string material = "material #" + std::to_string(model.materials.Vec2File(limiting)) + " "
                                 + model.materials[limiting].name;
    if (model.timeStep > limit) {
        out << "Stability:      WARNING: the time step " << number(timeStepUs) << " us exceeds the largest stable time step "
            << number(limit * 1e6) << " us (" << material << "); the solution will grow without bound\n";
        err << "zemra3d: warning: the time step " << number(timeStepUs) << " us exceeds the largest stable time step "
            << number(limit * 1e6) << " us of " << material << '\n';
    } else
        out << "Stability:      the time step " << number(timeStepUs) << " us is within the largest stable time step "
            << number(limit * 1e6) << " us (" << material << ")\n";
    return 0;
}
