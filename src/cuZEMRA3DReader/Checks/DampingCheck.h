#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/ReaderExport.h"

class Model;

// What the damping cubes of a model tell before a run: how thick the damping regions are where
// waves enter them (from every ordinary cube face to face with a damping cube, the run of damping
// cubes straight on along that axis; a region only a few cells thick reflects much of what reaches
// it), negative coefficients, and the exponents the damping solver's update is stable with.
class READER_API DampingCheck {
public:
    // Runs thinner than this many cells are warned about.
    static constexpr int thinCells = 4;

    struct Thinnest {
        int cells = 0;            // 0: no ordinary cube touches a damping cube
        int x = 0, y = 0, z = 0;  // the first damping cube of the thinnest run
        char axis = 'x';
    };
    static Thinnest FindThinnest(const Model& model);
    // A line about damping cubes with a negative coefficient, and one when the thinnest run is below
    // thinCells; empty otherwise.
    static std::vector<std::string> Warnings(const Model& model);

    // The damped update of one node is stable only while eta * dt < 2 (eta = coefficient x 10^K):
    // at 2 its own recurrence has the root -1, beyond it grows at every step.
    static constexpr double largestEtaStep = 2.0;
    // The largest exponent K that keeps every damping cube below largestEtaStep (-41 when none does,
    // 40 when all coefficients are 0).
    static int LargestExponent(const Model& model);
    // Empty when the damping solver with exponent K keeps every cube below largestEtaStep, else why
    // not, naming the cube with the largest eta * dt and the largest exponent that would do.
    static std::string SolverLimit(const Model& model, int exponent);

private:
    // The damping cube with the largest coefficient (its index), or -1 without any above 0.
    static int64_t Strongest(const Model& model);
};
