#pragma once
#include <string>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverTypes.h"

class Model;

// The time step of an analysis against the largest stable one of the model itself, which the
// library finds from the model's own update (free faces, thin plates and material contrasts lower
// it below the interior limit of the materials), and, for orientation, against the interior limit
// of the most demanding material.
class ModelStability {
public:
    // Closer to the limit than this fraction warns: the iteration's tolerance and the rounding of
    // other precisions and devices leave no margin there.
    static constexpr double closeFraction = 0.98;

    ModelStability(const Model& model, const StableTimeStepInfo& found);

    double Limit() const { return found.timeStep; }  // seconds
    bool Found() const { return found.timeStep > 0.0; }
    bool Exceeded() const;
    bool Close() const;  // within closeFraction, not above
    // "the time step 0.4 us exceeds the largest stable time step 0.35 us of this model (...)"
    std::string ExceededText() const;
    std::string CloseText() const;
    // The time step against the limit, either way.
    std::string Note() const;

private:
    std::string Limits() const;  // "0.35 us of this model (its own update; ...)"

    double timeStep;
    StableTimeStepInfo found;
    std::string interiorMaterial;
};
