#pragma once
#include <cstdint>
#include <memory>

#include "cuZEMRA3DSolver/Solver/Frame/SingleSolver.h"

struct DumpView;

// The frame of the standard (undamped) scheme: array sizes, index map and materials with their
// temperatures.
class StdSingleSolver : public SingleSolver {
public:
    // Byte sizes unless said otherwise.
    struct Sizes {
        uint64_t elementSize = 0;
        uint64_t gridPositions = 0;  // count
        uint64_t temperatureGrid = 0;
        uint64_t bitGrid = 0;
        uint64_t calculated = 0;  // D, count
        uint64_t entries = 0;     // E, count
        uint64_t coordinateArray = 0;
        uint64_t indexMap = 0;
        uint64_t valueArray = 0;
        uint64_t materialBlock = 0;
        uint64_t displacementBlock = 0;
        uint64_t sensorBuffer = 0;
        uint64_t setBuffer = 0;
    };

    static constexpr uint64_t SensorBufferBytes = 1048576;
    static constexpr uint64_t SetBufferBytes = 4194304;

    explicit StdSingleSolver(SolverState* progress);
    ~StdSingleSolver() override;

    void ComputeSizes() override;
    void BuildIndexMapAndMaterials(MaterialRepository& materials) override;

    const Sizes& GetSizes() const { return sizes; }
    // rho, mu, lambda: E values each of the element type, one value array apart.
    const uint8_t* MaterialBlock() const { return materialBlock.get(); }
    template <typename T>
    const T* Rho() const
    {
        return reinterpret_cast<const T*>(materialBlock.get());
    }
    template <typename T>
    const T* Mu() const
    {
        return reinterpret_cast<const T*>(materialBlock.get() + sizes.valueArray);
    }
    template <typename T>
    const T* Lambda() const
    {
        return reinterpret_cast<const T*>(materialBlock.get() + 2 * sizes.valueArray);
    }

protected:
    // The grid and precision part of a dump view, the same for every standard solver; the
    // displacements and where they live are each solver's own.
    void DescribeGrid(DumpView& view) const;

    template <typename T>
    T* MutableRho()
    {
        return reinterpret_cast<T*>(materialBlock.get());
    }
    template <typename T>
    T* MutableMu()
    {
        return reinterpret_cast<T*>(materialBlock.get() + sizes.valueArray);
    }
    template <typename T>
    T* MutableLambda()
    {
        return reinterpret_cast<T*>(materialBlock.get() + 2 * sizes.valueArray);
    }

    Sizes sizes;
    std::unique_ptr<uint8_t[]> materialBlock;
};
