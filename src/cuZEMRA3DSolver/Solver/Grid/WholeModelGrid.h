#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Grid/CellGrid.h"
#include "cuZEMRA3DSolver/Solver/Scheme/AbsorbingLayer.h"
#include "cuZEMRA3DSolver/Solver/Grid/FacetCells.h"
#include "cuZEMRA3DSolver/Solver/Grid/Neighbourhood.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoInterpolation.h"

class Model;

// The grid of the whole model that the multi-device solver divides: materials, temperatures,
// the calculated set, the slice counts and, once the parts exist, which parts hold each point.
class WholeModelGrid {
public:
    static constexpr uint16_t NoPart = 0xFFFF;
    static constexpr uint8_t NoOwner = 0xFF;

    // The model's bounds must already be widened and normalised. Releases the model's cube list
    // and places every piezo on the grid.
    void Build(bool doublePrecision, int32_t neighbourhood, Model& model);

    bool DoublePrecision() const { return doublePrecision; }
    int32_t Neighbourhood() const { return mode; }
    int32_t Nx() const { return cells.Nx(); }
    int32_t Ny() const { return cells.Ny(); }
    int32_t Nz() const { return cells.Nz(); }
    int32_t Size(int axis) const { return axis == 0 ? Nx() : axis == 1 ? Ny() : Nz(); }
    const int32_t* Offset() const { return offset; }
    uint64_t Points() const { return cells.Positions(); }
    uint64_t CalculatedCount() const { return calculated.CalculatedCount(); }
    uint64_t Index(int32_t x, int32_t y, int32_t z) const { return cells.Index(x, y, z); }
    bool Calculated(int32_t x, int32_t y, int32_t z) const
    {
        return calculated.Test(::Neighbourhood::Calculated, x, y, z);
    }
    const CellGrid& Cells() const { return cells; }
    const FacetCells& Facets() const { return facets; }
    // The model's absorbing layer on the whole grid (inactive without one).
    const AbsorbingLayer& Layer() const { return layer; }
    const std::vector<std::unique_ptr<PiezoInterpolation>>& Piezos() const { return piezos; }
    // Host bytes held, for the analysis information.
    uint64_t HostBytes() const;

    // Records part `part` as holding grid point `index`: the first part becomes the owner, the
    // second the second holder; a third raises 36.
    void Claim(uint64_t index, uint8_t part);
    // The part word of a grid point (low byte owner, high byte second holder or 0xFF), NoPart
    // outside the grid or where no part holds it.
    uint16_t OwnerAndSecond(int64_t x, int64_t y, int64_t z) const;
    // The owning part, or NoOwner.
    uint8_t Owner(int64_t x, int64_t y, int64_t z) const { return uint8_t(OwnerAndSecond(x, y, z) & 0xFF); }
    const uint16_t* PartMap() const { return partMap.get(); }
    // Gives every piezo point its part word (33 for a point no part holds).
    void FindPiezoParts();

private:
    bool doublePrecision = false;
    int32_t mode = 0;
    int32_t offset[3] = {0, 0, 0};
    CellGrid cells;
    ::Neighbourhood calculated;
    FacetCells facets;
    AbsorbingLayer layer;
    std::unique_ptr<uint16_t[]> partMap;
    std::vector<std::unique_ptr<PiezoInterpolation>> piezos;
};
