#pragma once
#include <string>

#include "cuZEMRA3DReader/ReaderExport.h"

// One material: its wave velocities, density and Lame constants, or for a temperature-dependent
// material the quadratic coefficients (T^2, T, 1) of density, Young's modulus and Poisson's ratio.
class READER_API Material {
public:
    Material();
    explicit Material(const std::string& name);
    // The constant material that a temperature-dependent one becomes at temperature T.
    Material(const Material& m, double T);
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;
    ~Material() = default;

    void SetFormat0(double density, double cL, double cT);
    void SetFormat1(double density, double young, double poisson);
    void SetFormat2(const double densityCoefficients[3], const double youngCoefficients[3],
                    const double poissonCoefficients[3]);

    std::string name;
    bool temperatureDependent = false;
    double longitudinalVelocity = 0.0;
    double transverseVelocity = 0.0;
    double density = 0.0;
    double mu = 0.0;
    double lambda = 0.0;
    double densityCoefficients[3] = {0.0, 0.0, 0.0};
    double youngCoefficients[3] = {0.0, 0.0, 0.0};
    double poissonCoefficients[3] = {0.0, 0.0, 0.0};
};
