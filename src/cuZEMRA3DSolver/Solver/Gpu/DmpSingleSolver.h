#pragma once
#include <cstdint>
#include <memory>

#include "cuZEMRA3DSolver/Solver/Gpu/GPUStdSingleSolver.h"

// The frame of the damped scheme: the sizes of its extra arrays and the damping coefficient eta
// of every entry, 10^exponent times the damping value of the entry's cell. It builds on the
// single-device solver, whose device handling it shares; the update is the concrete solver's.
class DmpSingleSolver : public GPUStdSingleSolver {
public:
    // Byte sizes.
    struct DampingSizes {
        uint64_t etaArray = 0;   // a16(E sizeof T)
        uint64_t sumBuffer = 0;  // one buffer of x, y, z sums: 3 a16(E sizeof T)
    };

    // The damping solver's kernels all run in blocks of this many threads.
    static constexpr int32_t BlockThreads = 256;

    // `exponent` in -40..40 (solver selection checks it).
    DmpSingleSolver(int32_t exponent, SolverState* progress);
    // The damping cubes are this solver's absorber; an ABSORBING section is the standard solvers'.
    bool AppliesAbsorbingLayer() const override { return false; }
    ~DmpSingleSolver() override;

    void ComputeSizes() override;
    void BuildIndexMapAndMaterials(MaterialRepository& materials) override;

    // 10^k by repeated squaring of 10 over the bits of |k|, inverted for k < 0.
    static double Scale(int32_t k);

    int32_t Exponent() const { return exponent; }
    const DampingSizes& GetDampingSizes() const { return dampingSizes; }
    // eta of every entry in the element type.
    template <typename T>
    const T* Eta() const
    {
        return reinterpret_cast<const T*>(etaArray.get());
    }

protected:
    int32_t exponent;
    DampingSizes dampingSizes;
    std::unique_ptr<uint8_t[]> etaArray;
};
