/*
 * Examines a model's damping cubes for three things: how thin the damping regions are where
 * ordinary cubes meet them, whether coefficients are negative, and which exponents keep the damped
 * update stable. The thickness search first paints the cubes into a dense grid over their bounding
 * box, then walks that grid from each ordinary cell. The exponent functions need no grid: the cube
 * with the largest positive coefficient decides for the rest, so both start by looking it up. The
 * model is only read.
 */
#include "cuZEMRA3DReader/Checks/DampingCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cuZEMRA3DReader/Checks/NumberText.h"
#include "cuZEMRA3DReader/Model/Model.h"

namespace {

// What lies at each position of the box around the cubes: 0 nothing, 1 an ordinary cube (or a
// damping cube without damping), 2 a damping cube. Later cubes overwrite earlier ones and damping
// cubes come last, as in the solver's grid.
class Occupancy {
public:
    // Works in two passes: the first finds the bounding box over both kinds of cubes, the second
    // marks the cells. The box has to be complete before the second pass, because index() depends
    // on its lower corner and its extents.
    explicit Occupancy(const Cubes& cubes)
    {
        const auto widen = [&](int x, int y, int z) {
            lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y), lo[2] = std::min(lo[2], z);
            hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y), hi[2] = std::max(hi[2], z);
        };
        for (uint64_t i = 0; i < cubes.CubesCount(); ++i) {
            const Cube* c = cubes.GetCube(i);
            widen(c->x, c->y, c->z);
        }
        for (uint64_t i = 0; i < cubes.DampingCubesCount(); ++i) {
            const DampingCube* c = cubes.GetDampingCube(i);
            widen(c->x, c->y, c->z);
        }
        // Without cubes the bounds keep their inverted start values; returning here leaves the
        // grid empty, and at() then answers 0 for every position.
        if (lo[0] > hi[0])
            return;
        for (int k = 0; k < 3; ++k)
            n[k] = hi[k] - lo[k] + 1;
        // The extents are widened before multiplying so that a large box does not overflow int.
        // Empty positions take a byte too, so cubes far apart cost memory.
        cells.assign(std::size_t(n[0]) * std::size_t(n[1]) * std::size_t(n[2]), 0);
        for (uint64_t i = 0; i < cubes.CubesCount(); ++i) {
            const Cube* c = cubes.GetCube(i);
            cells[index(c->x, c->y, c->z)] = 1;
        }
        for (uint64_t i = 0; i < cubes.DampingCubesCount(); ++i) {
            const DampingCube* c = cubes.GetDampingCube(i);
            const double value = c->damping;
            // A negative coefficient also counts as damping here; only exactly 0 makes the cube
            // ordinary.
            cells[index(c->x, c->y, c->z)] = value != 0.0 ? 2 : 1;
        }
    }
    // Positions outside the box read as empty, so callers may step past an edge without a bounds
    // check of their own.
    int at(int x, int y, int z) const
    {
        if (x < lo[0] || x > hi[0] || y < lo[1] || y > hi[1] || z < lo[2] || z > hi[2])
            return 0;
        return cells[index(x, y, z)];
    }
    const int* low() const { return lo; }
    const int* high() const { return hi; }

private:
    // x runs fastest, then y, then z: in a box of 4 x 3 x 2 cells the offset (1, 2, 1) gives 1 + 4
    // * (2 + 3 * 1) = 21. The position must lie inside the box.
    std::size_t index(int x, int y, int z) const
    {
        return std::size_t(x - lo[0])
               + std::size_t(n[0]) * (std::size_t(y - lo[1]) + std::size_t(n[1]) * std::size_t(z - lo[2]));
    }
    int lo[3] = {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    int hi[3] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
    int n[3] = {0, 0, 0};
    std::vector<uint8_t> cells;
};

}  // namespace

// Looks from each ordinary cell in all six directions and counts the unbroken damping cells that
// follow. With an ordinary cube at x = 0 and damping cubes at x = 1 to 3, the run along x is 3 and
// is reported at x = 1. A region is thus measured only where an ordinary cell touches it.
DampingCheck::Thinnest DampingCheck::FindThinnest(const Model& model)
{
    Thinnest best;
    if (model.cubes.DampingCubesCount() == 0)
        return best;
    const Occupancy grid(model.cubes);
    const int* lo = grid.low();
    const int* hi = grid.high();
    for (int z = lo[2]; z <= hi[2]; ++z)
        for (int y = lo[1]; y <= hi[1]; ++y)
            for (int x = lo[0]; x <= hi[0]; ++x) {
                if (grid.at(x, y, z) != 1)
                    continue;
                for (int axis = 0; axis < 3; ++axis)
                    for (int step : {-1, 1}) {
                        const int d[3] = {axis == 0 ? step : 0, axis == 1 ? step : 0, axis == 2 ? step : 0};
                        int run = 0;
                        // Ends at the latest at the edge of the box, where at() returns 0.
                        while (grid.at(x + (run + 1) * d[0], y + (run + 1) * d[1], z + (run + 1) * d[2]) == 2)
                            ++run;
                        // A run of 0 means no damping neighbour and must not count as the
                        // thinnest. The strict comparison keeps the first of equally thin runs in
                        // scan order.
                        if (run > 0 && (best.cells == 0 || run < best.cells))
                            best = {run, x + d[0], y + d[1], z + d[2], char('x' + axis)};
                    }
            }
    return best;
}

std::vector<std::string> DampingCheck::Warnings(const Model& model)
{
    std::vector<std::string> warnings;
    const Cubes& cubes = model.cubes;
    uint64_t negative = 0, first = 0;
    // The counter is raised only for negative coefficients, because && stops before it otherwise;
    // it is still 0 at the first one, whose index is kept for the message.
    for (uint64_t i = 0; i < cubes.DampingCubesCount(); ++i)
        if (cubes.GetDampingCube(i)->damping < 0.0 && negative++ == 0)
            first = i;
    if (negative > 0) {
        const DampingCube* c = cubes.GetDampingCube(first);
        const double value = c->damping;
        warnings.push_back(std::to_string(negative) + " damping cube" + (negative == 1 ? " has" : "s have")
                           + " a negative coefficient (the first: damping cube " + std::to_string(first + 1) + " at ("
                           + std::to_string(c->x) + ", " + std::to_string(c->y) + ", " + std::to_string(c->z) + "), "
                           + NumberText::Of(value) + "): a negative coefficient feeds energy in, and the damping "
                           + "solver's field grows there without bound");
    }
    const Thinnest t = FindThinnest(model);
    // Runs of 1 to 3 cells warn; 0 means that no ordinary cube touches damping.
    if (t.cells > 0 && t.cells < thinCells)
        warnings.push_back("damping region only " + std::to_string(t.cells) + " cell" + (t.cells == 1 ? "" : "s")
                           + " thick along " + t.axis + " at cube (" + std::to_string(t.x) + ", " + std::to_string(t.y)
                           + ", " + std::to_string(t.z) + "): a thin damping region reflects much of what reaches it; "
                           + "make it " + std::to_string(2 * thinCells) + " or more cells thick");
    return warnings;
}

// Starting from 0 leaves out zero and negative coefficients, and the strict comparison keeps the
// first of equal ones. The index is signed so that -1 can stand for none.
int64_t DampingCheck::Strongest(const Model& model)
{
    int64_t strongest = -1;
    double largest = 0.0;
    for (uint64_t i = 0; i < model.cubes.DampingCubesCount(); ++i) {
        const double value = model.cubes.GetDampingCube(i)->damping;
        if (value > largest) {
            largest = value;
            strongest = int64_t(i);
        }
    }
    return strongest;
}

// The product grows with the exponent, so counting down from 40 makes the first fit the largest. A
// coefficient of 1 with a time step of 1e-7 s gives 10 at exponent 8 and 1 at 7, so the result is
// 7.
int DampingCheck::LargestExponent(const Model& model)
{
    const int64_t strongest = Strongest(model);
    if (strongest < 0)
        return 40;
    const double value = model.cubes.GetDampingCube(uint64_t(strongest))->damping;
    // The solver forms 10^K by squaring; the powers of ten here are exact enough for a comparison.
    for (int k = 40; k >= -40; --k)
        if (value * std::pow(10.0, k) * model.timeStep < largestEtaStep)
            return k;
    return -41;
}

// For a coefficient of 5, a time step of 1e-7 s and exponent 7, eta * dt is 5, so the message is
// built and names 6 as the largest exponent that fits. Reaching exactly 2 already counts as
// unstable.
std::string DampingCheck::SolverLimit(const Model& model, int exponent)
{
    const int64_t strongest = Strongest(model);
    if (strongest < 0)
        return {};
    const DampingCube* c = model.cubes.GetDampingCube(uint64_t(strongest));
    const double value = c->damping;
    const double etaStep = value * std::pow(10.0, exponent) * model.timeStep;
    if (etaStep < largestEtaStep)
        return {};
    const int largest = LargestExponent(model);
    return "with exponent " + std::to_string(exponent) + " damping cube " + std::to_string(strongest + 1) + " at ("
           + std::to_string(c->x) + ", " + std::to_string(c->y) + ", " + std::to_string(c->z)
           + ") gets eta * dt = " + NumberText::Of(value) + " x 10^" + std::to_string(exponent) + " /s x "
           + NumberText::Of(model.timeStep * 1e6) + " us = " + NumberText::Of(etaStep)
           + ", and the damped update is unstable from eta * dt = 2 on"
           + (largest >= -40 ? "; exponents up to " + std::to_string(largest) + " keep every cube below it"
                             : std::string("; no exponent keeps it below"));
}
