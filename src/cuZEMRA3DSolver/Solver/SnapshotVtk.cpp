#include "cuZEMRA3DSolver/Solver/SnapshotVtk.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Results/VtkImage.h"
#include "cuZEMRA3DSolver/Solver/CellGrid.h"
#include "cuZEMRA3DSolver/Solver/DumpView.h"
#include "cuZEMRA3DSolver/Solver/OutputFile.h"
#include "cuZEMRA3DSolver/Solver/SolverMessages.h"

namespace {

constexpr const char* HeaderNames = "U0V0W0U1V1W1U2V2W2";
constexpr std::uint64_t DeviceChunkBytes = 1 << 24;

std::unique_ptr<std::uint8_t[]> Allocate(std::uint64_t bytes)
{
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[std::max<std::uint64_t>(bytes, 1)]);
    if (!block)
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    return block;
}

}  // namespace

void SnapshotVtk::Write(const std::string& fileName, int planeAxis, int planeCoordinate, const DumpView& view,
                        const CellGrid& grid, const std::string& codes, double cellSize)
{
    int lo[3] = {INT_MAX, INT_MAX, INT_MAX}, hi[3] = {INT_MIN, INT_MIN, INT_MIN};
    std::int16_t p[3];
    bool cube;
    for (std::uint32_t e = 0; e < view.entries; ++e) {
        if (!view.Selected(e, planeAxis, planeCoordinate, p[0], p[1], p[2], cube))
            continue;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min<int>(lo[a], p[a]);
            hi[a] = std::max<int>(hi[a], p[a]);
        }
    }
    // A plane that misses the model is a mistake of the caller, not an empty picture.
    if (lo[0] > hi[0])
        ZEMRA_THROW(SolverMessages::InvalidArgument);
    VtkImage image(lo, hi, cellSize);
    image.Add("f", VtkImage::UInt8, false);
    for (char c : codes)
        image.Add(std::string(HeaderNames + 2 * (c - '0'), 2), view.doublePrecision ? VtkImage::Float64 : VtkImage::Float32,
                  false);
    // A plane cuts through cubes: which layer it would show is a guess, so planes show only f.
    const bool cells = planeAxis == 0;
    if (cells)
        image.Add("material", VtkImage::UInt8, true);

    // Every snapshot has a name of its own: no older file is at stake, and waiting for the disk
    // would cost more than the snapshot itself.
    OutputFile out(fileName, OutputFile::Overwrite, true, false);
    out.Write(image.Head());
    std::size_t array = 0;

    // Where each entry goes in the image, found once with the cube flags: the bit tests cost more
    // than the copies.
    constexpr std::uint64_t None = ~std::uint64_t{0};
    std::unique_ptr<std::uint64_t[]> place(new (std::nothrow) std::uint64_t[std::max<std::uint32_t>(view.entries, 1)]);
    if (!place)
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    const std::uint32_t element = view.ElementSize();
    auto values = Allocate(image.Points() * element);
    std::memset(values.get(), 0, image.Points());
    for (std::uint32_t e = 0; e < view.entries; ++e) {
        place[e] = None;
        if (view.Selected(e, planeAxis, planeCoordinate, p[0], p[1], p[2], cube)) {
            place[e] = image.PointIndex(p[0], p[1], p[2]);
            values[place[e]] = cube ? 1 : 0;
        }
    }
    out.Write(image.BlockHead(array++));
    out.Write(values.get(), image.Points());

    std::unique_ptr<std::uint8_t[]> chunk;
    const std::uint64_t chunkEntries = DeviceChunkBytes / element;
    if (view.onDevice)
        chunk = Allocate(DeviceChunkBytes);
    for (char c : codes) {
        std::memset(values.get(), 0, image.Points() * element);
        const std::uint8_t* source = nullptr;
        for (std::uint32_t e = 0; e < view.entries; ++e) {
            const std::uint64_t offset = e % chunkEntries;
            if (offset == 0)
                source = view.Fetch(c - '0', e,
                                    static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkEntries, view.entries - e)),
                                    chunk.get());
            if (place[e] != None)
                std::memcpy(values.get() + place[e] * element, source + offset * element, element);
        }
        out.Write(image.BlockHead(array++));
        out.Write(values.get(), image.Points() * element);
    }
    values.reset();
    place.reset();

    if (cells) {
        // The cube of a cell is the one whose corner of largest coordinates is the cell's far node.
        auto materials = Allocate(image.Cells());
        std::memset(materials.get(), 0, image.Cells());
        for (int z = lo[2]; z < hi[2]; ++z)
            for (int y = lo[1]; y < hi[1]; ++y)
                for (int x = lo[0]; x < hi[0]; ++x) {
                    const int gx = x + 1 + view.offsetX, gy = y + 1 + view.offsetY, gz = z + 1 + view.offsetZ;
                    if (gx < grid.Nx() && gy < grid.Ny() && gz < grid.Nz() && gx >= 0 && gy >= 0 && gz >= 0)
                        materials[image.CellIndex(x, y, z)] = grid.Material(grid.Index(gx, gy, gz));
                }
        out.Write(image.BlockHead(array++));
        out.Write(materials.get(), image.Cells());
    }
    out.Write(VtkImage::Tail());
    out.Close();
}
