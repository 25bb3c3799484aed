#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/Model/MaterialRepository.h"
#include "cuZEMRA3DSolver/Solver/Common/Invariant.h"

// Density and Lamé constants of the entry whose cube holds material `m` at grid position `g`:
// at the cube's temperature when the material depends on it (room temperature, noted as missing,
// when the model has no temperatures), else the material's own values (a temperature field it
// does not use is noted as ignored). Every solver fills its material arrays through this.
// `stiffness` scales mu and lambda (an absorbing layer's cells; 1 leaves every bit as it is).
template <typename T>
void EntryMaterial(MaterialRepository& materials, int m, const double* temperatures, uint64_t g, double roomTemperature,
                   T& rho, T& mu, T& lambda, double stiffness = 1.0)
{
    // The reader only stores indices of defined materials.
    ZEMRA_INVARIANT(m < materials.Count());
    const Material& material = materials[m];
    if (material.temperatureDependent) {
        double t = roomTemperature;
        if (temperatures)
            t = temperatures[g];
        else
            materials.SetTempMissing(m);
        const Material atT(material, t);
        rho = T(atT.density);
        mu = T(atT.mu * stiffness);
        lambda = T(atT.lambda * stiffness);
    } else {
        rho = T(material.density);
        mu = T(material.mu * stiffness);
        lambda = T(material.lambda * stiffness);
        if (temperatures)
            materials.SetTempIgnored(m);
    }
}
