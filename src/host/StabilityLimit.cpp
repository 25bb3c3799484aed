#include "host/StabilityLimit.h"

#include <cmath>

double StabilityLimit::maxTimeStep(double cellSize, double density, double lambda, double mu)
{
    double mMax;
    if (lambda + mu < 0.0)
        mMax = 12.0 * mu;
    else if (lambda <= 2.0 * mu)
        mMax = 4.0 * (lambda + 4.0 * mu);
    else
        mMax = 4.5 * (lambda + 2.0 * mu) * (lambda + 2.0 * mu) / (lambda + mu);
    if (!(mMax > 0.0) || !(density > 0.0))
        return 0.0;
    return 2.0 * cellSize * std::sqrt(density / mMax);
}
