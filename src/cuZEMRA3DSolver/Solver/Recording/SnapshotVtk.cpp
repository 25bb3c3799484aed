/*
 * Turns scattered dump entries into a regular VTK image that spans the selected entries, and
 * writes it array by array. A first pass finds the bounds and a second turns each entry's position
 * into an image index, which all component arrays then share. Arrays are declared on the image
 * first and written later in the same order: the flag, the components, the vectors, the materials.
 * The output is opened only once the selection has proved not empty and the places are known.
 */
#include "cuZEMRA3DSolver/Solver/Recording/SnapshotVtk.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/MaterialRepository.h"
#include "cuZEMRA3DReader/Results/VtkImage.h"
#include "cuZEMRA3DSolver/Solver/Grid/CellGrid.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"
#include "cuZEMRA3DSolver/Solver/Recording/OutputFile.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

namespace {

// Two characters a code: code `4` starts at offset 8 and gives `V1`.
constexpr const char* HeaderNames = "U0V0W0U1V1W1U2V2W2";
constexpr uint64_t DeviceChunkBytes = 1 << 24;

std::unique_ptr<uint8_t[]> Allocate(uint64_t bytes)
{
    // At least one byte is asked for, and a failed allocation returns null here, so that it raises
    // the library's own error. The bytes are not initialised; the caller must clear or fill them.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[std::max<uint64_t>(bytes, 1)]);
    if (!block)
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    return block;
}

// Puts `count` values of `source` at their places in `target`; entries without a place are skipped.
template <typename T>
void Scatter(uint8_t* target, const uint8_t* source, const uint64_t* place, uint32_t count)
{
    // The mark for no place is all bits set. Points that no entry maps to keep what the caller put
    // there, here zero.
    for (uint32_t i = 0; i < count; ++i)
        if (place[i] != ~uint64_t{0})
            std::memcpy(target + place[i] * sizeof(T), source + uint64_t{i} * sizeof(T), sizeof(T));
}

}  // namespace

std::string SnapshotVtk::Codes(const char* fileName, const char* output, int planeAxis)
{
    // The pointers are tested before a string is built from them, and a plane axis may be 0 to 3.
    if (!fileName || !*fileName || !output || planeAxis < 0 || planeAxis > 3)
        ZEMRA_THROW(SolverMessages::InvalidArgument);
    const std::string components(output);
    if (components.empty() || components.size() % 2)
        ZEMRA_THROW(SolverMessages::InvalidArgument);
    // strchr would also match a terminating zero, but a string built from a C string holds none.
    // The pairs are a letter and a level, such as `u0w2`.
    for (std::size_t i = 0; i < components.size(); i += 2)
        if (!std::strchr("uvw", components[i]) || !std::strchr("012", components[i + 1]))
            ZEMRA_THROW(SolverMessages::InvalidArgument);
    return DumpView::Codes(components);
}

void SnapshotVtk::Write(const std::string& fileName, int planeAxis, int planeCoordinate, const DumpView& view,
                        const CellGrid& grid, const MaterialRepository& materials, const std::string& codes,
                        double cellSize)
{
    const int offset[3] = {view.offsetX, view.offsetY, view.offsetZ};
    Write(fileName, {DumpText::RowsOf(view, planeAxis, planeCoordinate)}, view.doublePrecision, grid, materials, offset,
          codes, cellSize);
}

void SnapshotVtk::Write(const std::string& fileName, const std::vector<DumpText::Rows>& runs, bool doublePrecision,
                        const CellGrid& grid, const MaterialRepository& materials, const int offset[3],
                        const std::string& codes, double cellSize)
{
    // Where each entry goes in the image is found once, in one pass of bit tests (they cost more
    // than the copies): first its model position and cube flag, packed, then its image index.
    constexpr uint64_t None = ~uint64_t{0};
    // Summed in 64 bits, since each run has a 32-bit count of its own.
    uint64_t entries = 0;
    for (const DumpText::Rows& run : runs)
        entries += run.count;
    std::unique_ptr<uint64_t[]> place(new (std::nothrow) uint64_t[std::max<uint64_t>(entries, 1)]);
    if (!place)
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    // The bounds start inside out, so lo stays above hi exactly when no entry was selected.
    int lo[3] = {INT_MAX, INT_MAX, INT_MAX}, hi[3] = {INT_MIN, INT_MIN, INT_MIN};
    int16_t p[3];
    bool cube;
    uint64_t* next = place.get();
    for (const DumpText::Rows& run : runs)
        for (uint32_t e = 0; e < run.count; ++e, ++next) {
            *next = None;
            // An entry that is not selected keeps the None mark, which the later passes skip.
            if (!run.selected(e, p[0], p[1], p[2], cube))
                continue;
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min<int>(lo[a], p[a]);
                hi[a] = std::max<int>(hi[a], p[a]);
            }
            *next = uint64_t(uint16_t(p[0])) | uint64_t(uint16_t(p[1])) << 16 | uint64_t(uint16_t(p[2])) << 32
                    | uint64_t(cube ? 1 : 0) << 48;
        }
    // A plane that misses the model is a mistake of the caller, not an empty picture.
    if (lo[0] > hi[0])
        ZEMRA_THROW(SolverMessages::InvalidArgument);
    VtkImage image(lo, hi, cellSize);
    // The order of the Add calls is the order in which BlockHead is asked for the arrays below; a
    // new array must be added at the same place in both.
    image.Add("f", VtkImage::UInt8, false);
    for (char c : codes)
        image.Add(std::string(HeaderNames + 2 * (c - '0'), 2), doublePrecision ? VtkImage::Float64 : VtkImage::Float32,
                  false);
    // A level whose u, v and w are all asked for is also one vector, which ParaView warps by.
    int vectorOf[3][3];
    std::vector<int> levels;
    for (int level = 0; level < 3; ++level) {
        bool whole = true;
        for (int k = 0; k < 3; ++k) {
            // Level 1 with k = 2 looks for code `5`, which is W1. If a code is repeated, the first
            // one found serves the vector.
            const auto at = codes.find(char('0' + 3 * level + k));
            vectorOf[level][k] = at == std::string::npos ? -1 : int(at);
            whole = whole && at != std::string::npos;
        }
        if (whole) {
            levels.push_back(level);
            image.Add(level ? "displacement" + std::to_string(level) : "displacement",
                      doublePrecision ? VtkImage::Float64 : VtkImage::Float32, false, 3);
        }
    }
    image.Add("material", VtkImage::UInt8, true);

    const uint32_t element = doublePrecision ? 8 : 4;
    // Sized for a full component although the flags need one byte a point, so that the first
    // component can use the same block.
    auto values = Allocate(image.Points() * element);
    std::memset(values.get(), 0, image.Points());
    for (uint64_t e = 0; e < entries; ++e) {
        // Bits 0 to 15 hold x, 16 to 31 y, 32 to 47 z and bit 48 the cube flag. The casts to
        // int16_t bring negative positions back: 0xFFFF is -1. The bits above 48 are zero, so no
        // packed entry can equal None.
        const uint64_t packed = place[e];
        if (packed == None)
            continue;
        place[e] =
            image.PointIndex(int16_t(packed & 0xFFFF), int16_t(packed >> 16 & 0xFFFF), int16_t(packed >> 32 & 0xFFFF));
        values[place[e]] = uint8_t(packed >> 48);
    }

    // Every snapshot has a name of its own: no older file is at stake, and waiting for the disk
    // would cost more than the snapshot itself.
    OutputFile out(fileName, OutputFile::Overwrite, true, false);
    out.Write(image.Head());
    std::size_t array = 0;
    out.Write(image.BlockHead(array++));
    out.Write(values.get(), image.Points());

    // Host arrays are read in place, device arrays a chunk at a time. The components of a vector
    // are kept until the vector is written.
    auto chunk = Allocate(DeviceChunkBytes);
    // Whole entries only: 2097152 doubles or 4194304 floats fill the chunk.
    const uint64_t chunkEntries = DeviceChunkBytes / element;
    std::vector<std::unique_ptr<uint8_t[]>> kept(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const char c = codes[i];
        // The block is gone if the previous component was kept for a vector; otherwise it is used
        // again.
        if (!values)
            values = Allocate(image.Points() * element);
        // Points without an entry must read zero, not the previous component's value.
        std::memset(values.get(), 0, image.Points() * element);
        // Moves on by each run's full count, so the runs must come in the same order as in the
        // pass that filled the places.
        const uint64_t* runPlace = place.get();
        for (const DumpText::Rows& run : runs) {
            for (uint64_t first = 0; first < run.count; first += chunkEntries) {
                const auto count = static_cast<uint32_t>(std::min<uint64_t>(chunkEntries, run.count - first));
                const uint8_t* source = run.fetch(c - '0', static_cast<uint32_t>(first), count, chunk.get());
                if (doublePrecision)
                    Scatter<double>(values.get(), source, runPlace + first, count);
                else
                    Scatter<float>(values.get(), source, runPlace + first, count);
            }
            runPlace += run.count;
        }
        out.Write(image.BlockHead(array++));
        out.Write(values.get(), image.Points() * element);
        // Compares positions, not codes, so a repeated component is kept only once.
        const bool inVector = std::any_of(levels.begin(), levels.end(), [&](int level) {
            return vectorOf[level][0] == int(i) || vectorOf[level][1] == int(i) || vectorOf[level][2] == int(i);
        });
        if (inVector)
            kept[i] = std::move(values);
    }
    // The vectors need only the kept components, so the work block and the places are freed before
    // they are written.
    values.reset();
    place.reset();
    for (int level : levels) {
        const uint8_t* parts[3] = {kept[vectorOf[level][0]].get(), kept[vectorOf[level][1]].get(),
                                   kept[vectorOf[level][2]].get()};
        out.Write(image.BlockHead(array++));
        // A point takes three values here, so a chunk holds 699050 points in double precision.
        const uint64_t pointsPerChunk = DeviceChunkBytes / (3 * element);
        for (uint64_t first = 0; first < image.Points(); first += pointsPerChunk) {
            const uint64_t count = std::min<uint64_t>(pointsPerChunk, image.Points() - first);
            // Interleaves the three separate components into u, v, w for each point.
            for (uint64_t p = 0; p < count; ++p)
                for (int k = 0; k < 3; ++k)
                    std::memcpy(chunk.get() + (3 * p + k) * element, parts[k] + (first + p) * element, element);
            out.Write(chunk.get(), count * 3 * element);
        }
    }
    kept.clear();

    // The analysis file's material numbers of the cubes, by model coordinates.
    auto cells = Allocate(image.Cells());
    image.FillCells(cells.get(), [&](int x, int y, int z) -> uint8_t {
        // The offset leads from model coordinates to grid coordinates. The range is tested before
        // Index is called, and cubes outside the grid get material 0.
        const int gx = x + offset[0], gy = y + offset[1], gz = z + offset[2];
        if (gx < 0 || gy < 0 || gz < 0 || gx >= grid.Nx() || gy >= grid.Ny() || gz >= grid.Nz())
            return 0;
        return uint8_t(materials.Vec2File(grid.Material(grid.Index(gx, gy, gz))));
    });
    out.Write(image.BlockHead(array++));
    out.Write(cells.get(), image.Cells());
    out.Write(VtkImage::Tail());
    // Without this call the destructor would remove the unfinished output.
    out.Close();
}
