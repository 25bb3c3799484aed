/*
 * Evaluates the step limit in closed form, after refusing constants that no step suits.
 */
#include "cuZEMRA3DReader/Checks/StabilityLimit.h"

#include <cmath>

double StabilityLimit::MaxTimeStep(double cellSize, double density, double lambda, double mu)
{
    // The negated comparisons also catch NaN.
    if (!(density > 0.0) || !(mu >= 0.0) || !(lambda + 2.0 * mu / 3.0 > 0.0) || !std::isfinite(density * lambda * mu))
        return 0.0;
    double mMax;
    // At lambda = 2 mu both branches give 24 mu, so the limit has no jump.
    if (lambda <= 2.0 * mu)
        mMax = 4.0 * (lambda + 4.0 * mu);
    else
        mMax = 4.5 * (lambda + 2.0 * mu) * (lambda + 2.0 * mu) / (lambda + mu);
    if (!(mMax > 0.0) || !(density > 0.0))
        return 0.0;
    return 2.0 * cellSize * std::sqrt(density / mMax);
}
