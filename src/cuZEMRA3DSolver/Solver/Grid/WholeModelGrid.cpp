/*
 * Builds the grid data of the whole model and records which parts hold each point. Build goes from
 * cells to calculated set to slice counts, each step reading the one before, and leaves the part
 * map unclaimed. Claim then fills that map, and FindPiezoParts must run after the claims because
 * it hands the map to the piezos.
 */
#include "cuZEMRA3DSolver/Solver/Grid/WholeModelGrid.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Model/Piezo.h"
#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

void WholeModelGrid::Build(bool doublePrecision_, int32_t neighbourhood, Model& model)
{
    doublePrecision = doublePrecision_;
    mode = neighbourhood;
    const Bounds& b = model.bounds;
    offset[0] = b.offsetX;
    offset[1] = b.offsetY;
    offset[2] = b.offsetZ;
    const Cubes& cubes = model.cubes;
    // The bounds' maxima are inclusive, so a maximum of 9 means 10 positions.
    cells.Build(int32_t(b.maxX) + 1, int32_t(b.maxY) + 1, int32_t(b.maxZ) + 1, offset[0], offset[1], offset[2],
                cubes.CubesPtr(), cubes.CubesCount(), cubes.TemperaturesPtr(), model.roomTemperature,
                cubes.DampingCubesPtr(), cubes.DampingCubesCount());
    // Only now may the list go: cells.Build has read the cube pointers and filled its own arrays.
    model.cubes.Free();
    calculated.Build(Nx(), Ny(), Nz(), cells.Materials(), mode);
    const int32_t size[3] = {Nx(), Ny(), Nz()};
    layer = AbsorbingLayer::ForModel(model, size, mode == 0 || mode == 1 ? 2 : mode == 2 ? 3 : 0);
    facets.Build(calculated);
    partMap = AllocHostArray<uint16_t>(Points(), 0xFF);

    piezos.clear();
    for (const Piezo* piezo : model.piezos) {
        piezos.push_back(PiezoInterpolation::Prepare(*piezo));
        piezos.back()->Place(Nx(), Ny(), Nz(), offset[0], offset[1], offset[2], piezo->x, piezo->y, piezo->z,
                             PiezoInterpolation::NormalOf(piezo->directionX, piezo->directionY));
    }
}

uint64_t WholeModelGrid::HostBytes() const
{
    const uint64_t n = Points();
    // Per point: 1 byte of material, 8 each for optional temperature and damping, 2 for the part
    // word. The three bit-grids and 4 bytes per slice count come on top.
    return n + (cells.HasTemperatures() ? 8 * n : 0) + (cells.HasDamping() ? 8 * n : 0) + 3 * calculated.BitGridSize()
           + 2 * n + 4 * uint64_t(Nx() + Ny() + Nz());
}

// Claims by parts 2 and 5 turn 0xFFFF into 0xFF02 and then 0x0502. Part number 0xFF must not be
// used, as it marks a free byte.
void WholeModelGrid::Claim(uint64_t index, uint8_t part)
{
    uint16_t& word = partMap[index];
    if (word == NoPart)
        word = uint16_t(0xFF00u | part);
    else if ((word >> 8) == 0xFF)
        word = uint16_t((word & 0xFFu) | (unsigned(part) << 8));
    else
        ZEMRA_THROW(SolverMessages::SplitFailed);
}

uint16_t WholeModelGrid::OwnerAndSecond(int64_t x, int64_t y, int64_t z) const
{
    // Checked per axis, since an x past the row's end would otherwise index a point of the next
    // row.
    if (x < 0 || y < 0 || z < 0 || x >= Nx() || y >= Ny() || z >= Nz())
        return NoPart;
    return partMap[Index(int32_t(x), int32_t(y), int32_t(z))];
}

void WholeModelGrid::FindPiezoParts()
{
    for (auto& piezo : piezos)
        piezo->FindParts(partMap.get(), int64_t(Points()));
}
