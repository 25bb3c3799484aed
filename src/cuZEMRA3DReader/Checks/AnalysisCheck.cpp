#include "cuZEMRA3DReader/Checks/AnalysisCheck.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Checks/DampingCheck.h"
#include "cuZEMRA3DReader/Checks/ExcitationCheck.h"
#include "cuZEMRA3DReader/Checks/MaterialCheck.h"
#include "cuZEMRA3DReader/Checks/NumberText.h"

namespace {

std::string number(double value)
{
    return NumberText::Of(value);
}

std::string bytes(double value)
{
    return NumberText::Of(value / (1024.0 * 1024.0 * 1024.0), 3) + " GiB";
}

// The first sample of a table that is not finite, as text, or empty.
std::string nonFiniteSample(const Table* table)
{
    if (!table)
        return {};
    for (uint64_t i = 0; i < table->count; ++i)
        if (!std::isfinite(table->Get(i)))
            return "sample " + std::to_string(i + 1) + " of table " + std::to_string(table->id) + " is "
                   + number(table->Get(i));
    return {};
}

struct Extent {
    const char* axis;
    int low, high;
};

std::vector<Extent> extents(const Bounds& b)
{
    return {{"x", b.minX, b.maxX}, {"y", b.minY, b.maxY}, {"z", b.minZ, b.maxZ}};
}

}  // namespace

int AnalysisCheck::Margin(int neighbourhood)
{
    return neighbourhood == 2 ? 3 : neighbourhood == 0 || neighbourhood == 1 ? 2 : 0;
}

int AnalysisCheck::LargestExtent(int neighbourhood)
{
    // The grid's coordinates run from 0 to the extent plus both margins and must stay 16-bit.
    return std::numeric_limits<int16_t>::max() - 2 * Margin(neighbourhood);
}

std::vector<std::string> AnalysisCheck::Errors(const Model& model, int neighbourhood)
{
    std::vector<std::string> errors = MaterialCheck::ImpossibleMaterials(model);
    if (!std::isfinite(model.cellSize))
        errors.push_back("the cell size " + number(model.cellSize) + " is not a finite number");
    if (!std::isfinite(model.timeStep) || !(model.timeStep > 0.0))
        errors.push_back("the time step " + number(model.timeStep * 1e6) + " us must be a positive finite number: "
                         + (model.timeStep > 0.0 ? "it is too large" : "with 0 nothing would move"));
    if (!std::isfinite(model.startTime))
        errors.push_back("the start time " + number(model.startTime * 1e6) + " us is not a finite number");
    for (std::size_t k = 0; k < model.actuators.size(); ++k) {
        const Actuator& a = model.actuators[k];
        const std::string name = "actuator " + std::to_string(k + 1) + " at (" + std::to_string(a.x) + ", "
                                 + std::to_string(a.y) + ", " + std::to_string(a.z) + ")";
        for (const auto& [what, value] : {std::pair<const char*, double>{"amplitude", a.amplitude},
                                          {"factorU", a.factorU},
                                          {"factorV", a.factorV},
                                          {"factorW", a.factorW}})
            if (!std::isfinite(value))
                errors.push_back(name + ": its " + what + " " + number(value) + " is not a finite number");
        const std::string sample = nonFiniteSample(a.table);
        if (!sample.empty())
            errors.push_back(name + ": " + sample + ", not a finite number");
    }
    for (const Piezo* p : model.piezos) {
        const std::string name = "piezo " + std::to_string(p->id);
        if (!std::isfinite(p->amplitude))
            errors.push_back(name + ": its amplitude " + number(p->amplitude) + " is not a finite number");
        for (const auto& [id, table] : p->tables) {
            const std::string sample = nonFiniteSample(table);
            if (!sample.empty())
                errors.push_back(name + ": " + sample + ", not a finite number");
        }
    }
    if (model.bounds.defined)
        for (const Extent& e : extents(model.bounds)) {
            const int m = Margin(neighbourhood);
            if (e.high - e.low > LargestExtent(neighbourhood) || e.low - m < std::numeric_limits<int16_t>::min()
                || e.high + m > std::numeric_limits<int16_t>::max())
                errors.push_back("the model spans " + std::to_string(e.high - e.low + 1) + " cells along " + e.axis
                                 + " (cubes from " + std::to_string(e.low) + " to " + std::to_string(e.high)
                                 + "); with the grid's margin of " + std::to_string(m)
                                 + " cells a model can span at most " + std::to_string(LargestExtent(neighbourhood) + 1)
                                 + " cells along an axis, none beyond coordinate "
                                 + std::to_string(std::numeric_limits<int16_t>::max() - m));
        }
    return errors;
}

std::vector<std::string> AnalysisCheck::Warnings(const Model& model, const std::vector<int>& formats)
{
    std::vector<std::string> warnings = MaterialCheck::UnitWarnings(model, formats);
    for (auto* more : {&DampingCheck::Warnings, &ExcitationCheck::Warnings})
        for (auto& line : more(model))
            warnings.push_back(std::move(line));
    return warnings;
}

uint64_t AnalysisCheck::LeastSolverBytes(const Model& model, int neighbourhood, bool doublePrecision)
{
    if (!model.bounds.defined)
        return 0;
    const double m = 2.0 * Margin(neighbourhood);
    const Bounds& b = model.bounds;
    const double positions = (b.maxX - b.minX + 1.0 + m) * (b.maxY - b.minY + 1.0 + m) * (b.maxZ - b.minZ + 1.0 + m);
    // Material grid and flags (2 bytes), index map (4), three bit-grids, temperatures (8) if given.
    const double perPosition = 2.0 + 4.0 + 3.0 / 8.0 + (model.cubes.TemperaturesPtr() ? 8.0 : 0.0);
    // rho, mu, lambda and nine displacement arrays of the element size, three 16-bit coordinates.
    const double perNode = 12.0 * (doublePrecision ? 8.0 : 4.0) + 6.0;
    const double nodes = static_cast<double>(model.cubes.CubesCount() + model.cubes.DampingCubesCount());
    const double total = positions * perPosition + std::min(nodes, positions) * perNode;
    return total >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(total);
}

uint64_t AnalysisCheck::AvailableBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string name;
        uint64_t kib = 0;
        if (fields >> name >> kib && name == "MemAvailable:")
            return kib * 1024;
    }
    return 0;
}

std::string AnalysisCheck::MemoryError(const Model& model, int neighbourhood, bool doublePrecision, uint64_t available)
{
    const uint64_t need = LeastSolverBytes(model, neighbourhood, doublePrecision);
    const Bounds& b = model.bounds;
    const int m = 2 * Margin(neighbourhood);
    const double positions = (b.maxX - b.minX + 1.0 + m) * (b.maxY - b.minY + 1.0 + m) * (b.maxZ - b.minZ + 1.0 + m);
    // The solver numbers grid positions with 32-bit integers.
    const bool countable = !b.defined || positions <= std::numeric_limits<int32_t>::max();
    if (countable && (available == 0 || need <= available))
        return {};
    // The cubes that lie on the faces of the box: the first found at each minimum and maximum.
    std::set<uint64_t> spanning;
    const auto onFace = [&](int16_t x, int16_t y, int16_t z) {
        return x == b.minX || x == b.maxX || y == b.minY || y == b.maxY || z == b.minZ || z == b.maxZ;
    };
    std::string cubes;
    int found[6] = {};
    for (uint64_t i = 0; i < model.cubes.CubesCount() && spanning.size() < 6; ++i) {
        const Cube* c = model.cubes.GetCube(i);
        if (!onFace(c->x, c->y, c->z))
            continue;
        const bool hits[6] = {c->x == b.minX, c->x == b.maxX, c->y == b.minY,
                              c->y == b.maxY, c->z == b.minZ, c->z == b.maxZ};
        bool fresh = false;
        for (int f = 0; f < 6; ++f)
            if (hits[f] && !found[f]++)
                fresh = true;
        if (fresh && spanning.insert(i).second)
            cubes += std::string(cubes.empty() ? "" : ", ") + "cube " + std::to_string(i + 1) + " at ("
                     + std::to_string(c->x) + ", " + std::to_string(c->y) + ", " + std::to_string(c->z) + ")";
    }
    return "the model's bounding box from (" + std::to_string(b.minX) + ", " + std::to_string(b.minY) + ", "
           + std::to_string(b.minZ) + ") to (" + std::to_string(b.maxX) + ", " + std::to_string(b.maxY) + ", "
           + std::to_string(b.maxZ) + ") makes a grid of " + std::to_string(b.maxX - b.minX + 1 + m) + " x "
           + std::to_string(b.maxY - b.minY + 1 + m) + " x " + std::to_string(b.maxZ - b.minZ + 1 + m) + " positions, "
           + (countable
                  ? "for which the solver needs at least " + bytes(static_cast<double>(need)) + " but the machine has "
                        + bytes(static_cast<double>(available)) + " available"
                  : "more than the solver can number (" + std::to_string(std::numeric_limits<int32_t>::max()) + ")")
           + "; the box is spanned by " + (cubes.empty() ? std::string("damping cubes") : cubes);
}
