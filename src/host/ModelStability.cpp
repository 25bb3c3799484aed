#include "host/ModelStability.h"

#include <cmath>

#include "cuZEMRA3DReader/Checks/NumberText.h"
#include "cuZEMRA3DReader/Checks/StabilityReport.h"
#include "cuZEMRA3DReader/Model/Model.h"

namespace {
std::string microseconds(double seconds)
{
    return NumberText::Of(seconds * 1e6) + " us";
}
}  // namespace

ModelStability::ModelStability(const Model& model, const StableTimeStepInfo& found)
    : timeStep(model.timeStep), found(found), interiorMaterial(StabilityReport(model).LimitingMaterial())
{
}

bool ModelStability::Exceeded() const
{
    return Found() && timeStep > found.timeStep;
}

bool ModelStability::Close() const
{
    return Found() && !Exceeded() && timeStep > closeFraction * found.timeStep;
}

std::string ModelStability::Limits() const
{
    std::string text = microseconds(found.timeStep) + " of this model (from its own update, "
                       + std::to_string(found.iterations) + " iterations";
    if (!found.converged)
        text += ", known to " + NumberText::Of(50.0 * found.bound, 2) + " %";
    if (std::isfinite(found.interior) && found.interior > 0.0)
        text += "; inside " + interiorMaterial + " alone it would be " + microseconds(found.interior);
    return text + ")";
}

std::string ModelStability::ExceededText() const
{
    return "the time step " + microseconds(timeStep) + " exceeds the largest stable time step " + Limits();
}

std::string ModelStability::CloseText() const
{
    return "the time step " + microseconds(timeStep) + " is within " + NumberText::Of(100.0 * (1.0 - closeFraction))
           + " % of the largest stable time step " + Limits() + "; leave a margin (0.95 of it is safe)";
}

std::string ModelStability::Note() const
{
    if (Exceeded())
        return ExceededText();
    return "the time step " + microseconds(timeStep) + " is within the largest stable time step " + Limits();
}
