#include "cuZEMRA3DReader/Model/Material.h"

#include <cmath>

namespace {

double Quadratic(const double c[3], double T)
{
    return c[0] * T * T + c[1] * T + c[2];
}

}  // namespace

Material::Material() : name("<unknown>") {}

Material::Material(const std::string& materialName) : name(materialName) {}

Material::Material(const Material& m, double T)
{
    SetFormat1(Quadratic(m.densityCoefficients, T), Quadratic(m.youngCoefficients, T),
               Quadratic(m.poissonCoefficients, T));
}

void Material::SetFormat0(double rho, double cL, double cT)
{
    temperatureDependent = false;
    density = rho;
    longitudinalVelocity = cL;
    transverseVelocity = cT;
    mu = rho * (cT * cT);
    lambda = rho * (cL * cL - 2.0 * (cT * cT));
}

void Material::SetFormat1(double rho, double young, double poisson)
{
    temperatureDependent = false;
    density = rho;
    longitudinalVelocity = std::sqrt(young * (1.0 - poisson) / ((1.0 + poisson) * (1.0 - 2.0 * poisson) * rho));
    mu = young / (2.0 * (1.0 + poisson));
    transverseVelocity = std::sqrt(mu / rho);
    lambda = rho * (longitudinalVelocity * longitudinalVelocity - 2.0 * (transverseVelocity * transverseVelocity));
}

void Material::SetFormat2(const double rhoC[3], const double youngC[3], const double poissonC[3])
{
    temperatureDependent = true;
    for (int i = 0; i < 3; ++i) {
        densityCoefficients[i] = rhoC[i];
        youngCoefficients[i] = youngC[i];
        poissonCoefficients[i] = poissonC[i];
    }
}
