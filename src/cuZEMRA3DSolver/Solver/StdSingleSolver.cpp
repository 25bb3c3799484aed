#include "cuZEMRA3DSolver/Solver/StdSingleSolver.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/ElementType.h"
#include "cuZEMRA3DSolver/Solver/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Invariant.h"

StdSingleSolver::StdSingleSolver(SolverState* progress_) : SingleSolver(progress_) {}

StdSingleSolver::~StdSingleSolver() = default;

void StdSingleSolver::ComputeSizes()
{
    sizes.elementSize = doublePrecision ? 8 : 4;
    sizes.gridPositions = uint64_t(nx) * uint64_t(ny) * uint64_t(nz);
    sizes.temperatureGrid = grid.HasTemperatures() ? sizes.gridPositions * 8 : 0;
    sizes.bitGrid = neighbourhood.BitGridSize();
    sizes.calculated = neighbourhood.CalculatedCount();
    sizes.entries = neighbourhood.AllCount();
    sizes.coordinateArray = RoundUp16(sizes.entries * 2);
    sizes.indexMap = sizes.gridPositions * 4;
    sizes.valueArray = RoundUp16(sizes.entries * sizes.elementSize);
    sizes.materialBlock = 3 * sizes.valueArray;
    sizes.displacementBlock = 9 * sizes.valueArray;
    sizes.sensorBuffer = SensorBufferBytes;
    sizes.setBuffer = model->sets.empty() ? 0 : SetBufferBytes;
}

void StdSingleSolver::BuildIndexMapAndMaterials(MaterialRepository& materials)
{
    BuildIndexMap(sizes.calculated, sizes.entries);
    materialBlock = AllocHostArray<uint8_t>(sizes.materialBlock, 0);
    ForElementType(doublePrecision, [&](auto zero) { FillMaterials<decltype(zero)>(materials); });
}

template <typename T>
void StdSingleSolver::FillMaterials(MaterialRepository& materials)
{
    materials.ClearTemperaturesInfo();
    T* rho = MutableRho<T>();
    T* mu = MutableMu<T>();
    T* lambda = MutableLambda<T>();
    const double* temperatures = grid.Temperatures();
    const int count = materials.Count();
    const uint16_t *xs = translation.X(), *ys = translation.Y(), *zs = translation.Z();
    for (uint64_t i = 0; i < sizes.entries; ++i) {
        const uint64_t g = grid.Index(xs[i], ys[i], zs[i]);
        const int m = grid.Material(g);
        // The reader only stores indices of defined materials.
        ZEMRA_INVARIANT(m < count);
        const Material& material = materials[m];
        if (material.temperatureDependent) {
            double t = model->roomTemperature;
            if (temperatures)
                t = temperatures[g];
            else
                materials.SetTempMissing(m);
            const Material atT(material, t);
            rho[i] = T(atT.density);
            mu[i] = T(atT.mu);
            lambda[i] = T(atT.lambda);
        } else {
            rho[i] = T(material.density);
            mu[i] = T(material.mu);
            lambda[i] = T(material.lambda);
            if (temperatures)
                materials.SetTempIgnored(m);
        }
    }
    materials.PrepareWarnings(model->roomTemperature);
}
