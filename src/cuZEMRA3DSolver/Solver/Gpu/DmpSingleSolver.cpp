#include "cuZEMRA3DSolver/Solver/Gpu/DmpSingleSolver.h"

#include <cstdlib>
#include <cstring>

#include "cuZEMRA3DSolver/Solver/Common/ElementType.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUDmpSingleSolver_kernel.h"
#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"

static_assert(DmpSingleSolver::BlockThreads == int32_t(GPUDmpKernels::Block));

DmpSingleSolver::DmpSingleSolver(int32_t exponent_, SolverState* progress_)
    : GPUStdSingleSolver(BlockThreads, BlockThreads, progress_, GPUDmpKernels::Launchers<float>().single,
                         GPUDmpKernels::Launchers<double>().single),
      exponent(exponent_)
{
}

DmpSingleSolver::~DmpSingleSolver() = default;

double DmpSingleSolver::Scale(int32_t k)
{
    double result = 1.0, power = 10.0;
    for (uint32_t bits = uint32_t(std::abs(k)); bits; bits >>= 1) {
        if (bits & 1u)
            result *= power;
        power *= power;
    }
    return k < 0 ? 1.0 / result : result;
}

void DmpSingleSolver::ComputeSizes()
{
    GPUStdSingleSolver::ComputeSizes();
    dampingSizes.etaArray = sizes.valueArray;
    dampingSizes.sumBuffer = 3 * sizes.valueArray;
}

void DmpSingleSolver::BuildIndexMapAndMaterials(MaterialRepository& materials)
{
    GPUStdSingleSolver::BuildIndexMapAndMaterials(materials);
    etaArray = AllocHostArray<uint8_t>(dampingSizes.etaArray, 0);
    const double scale = Scale(exponent);
    const uint16_t *x = translation.X(), *y = translation.Y(), *z = translation.Z();
    ForElementType(doublePrecision, [&](auto zero) {
        using T = decltype(zero);
        T* eta = reinterpret_cast<T*>(etaArray.get());
        for (uint64_t e = 0; e < sizes.entries; ++e) {
            const uint64_t bits = grid.Damping(x[e] + uint64_t(nx) * (y[e] + uint64_t(ny) * z[e]));
            double value;
            std::memcpy(&value, &bits, sizeof value);
            eta[e] = T(scale * value);
        }
    });
}
