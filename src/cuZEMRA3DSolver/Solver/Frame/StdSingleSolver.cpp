#include "cuZEMRA3DSolver/Solver/Frame/StdSingleSolver.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"
#include "cuZEMRA3DSolver/Solver/Common/ElementType.h"
#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"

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
    ForElementType(doublePrecision, [&](auto zero) {
        using T = decltype(zero);
        FillMaterials<T>(materials, MutableRho<T>(), MutableMu<T>(), MutableLambda<T>(), sizes.entries);
    });
}

void StdSingleSolver::DescribeGrid(DumpView& view) const
{
    view.doublePrecision = doublePrecision;
    view.entries = uint32_t(sizes.entries);
    view.arrayBytes = sizes.valueArray;
    view.calculatedBits = neighbourhood.Bits(Neighbourhood::Calculated);
    view.cellBits = neighbourhood.Bits(Neighbourhood::Cells);
    view.rowSize = neighbourhood.RowSize();
    view.layerSize = neighbourhood.LayerSize();
    view.x = translation.X();
    view.y = translation.Y();
    view.z = translation.Z();
    view.offsetX = int16_t(offset[0]);
    view.offsetY = int16_t(offset[1]);
    view.offsetZ = int16_t(offset[2]);
}
