#include <gtest/gtest.h>

#include <cmath>

#include "MeshFiles.h"
#include "cudahost/HostRuntime.h"
#include "meshvox/Conversion/Engine.h"
#include "meshvox/Conversion/Grid.h"
#include "meshvox/Reader/BDFReader.h"
#include "meshvox/types/ConverterException.h"

namespace {

struct Voxels {
    CUDA_Dimensions dim;
    std::vector<uint8_t> cubes;
    uint64_t launches;
    uint8_t At(int i, int j, int k) const { return cubes[std::size_t(k) * dim.nxy + std::size_t(j) * dim.nx + i]; }
    std::size_t Filled() const { return cubes.size() - std::size_t(std::count(cubes.begin(), cubes.end(), 0)); }
};

class EngineRun : public ::testing::Test {
protected:
    void SetUp() override { zdev::HostRuntime::Declare(nullptr); }
    void TearDown() override
    {
        zdev::HostRuntime::ClearFailures();
        zdev::HostRuntime::Declare(nullptr);
    }

    Voxels Convert(const std::string& mesh, double dc, double limit = 0.01)
    {
        Grid grid;
        BDFReader::Read(dir.Write("mesh.bdf", mesh), grid);
        grid.ComputeBounds();
        grid.CheckReferences();
        Engine engine(dc, limit);
        engine.AllocateHost(grid);
        engine.AllocateDevice();
        engine.Execute(grid);
        EXPECT_EQ(zdev::HostRuntime::LiveAllocations(), 1u);
        Voxels v{engine.Dimensions(), engine.Cubes(), engine.Launches()};
        engine.Release();
        EXPECT_EQ(zdev::HostRuntime::LiveAllocations(), 0u);
        return v;
    }

    std::string Failure(const std::string& mesh, double dc)
    {
        try {
            Convert(mesh, dc);
        } catch (const ConverterException& e) {
            return e.what();
        }
        return "";
    }

    TempDir dir;
};

TEST_F(EngineRun, GridDimensionsFromTheBoundingBox)
{
    const std::string corners = Grid8(1, "0.0", "0.0", "0.0") + Grid8(2, "10.0", "10.0", "10.0");
    const Voxels v = Convert(corners, 1.0);
    EXPECT_EQ(v.dim.nx, 12);
    EXPECT_EQ(v.dim.ny, 12);
    EXPECT_EQ(v.dim.nz, 12);
    EXPECT_EQ(v.dim.nxy, 144);
    EXPECT_EQ(v.dim.total, 1728);
    EXPECT_EQ(v.Filled(), 0u);
    // Truncation of the quotient, then plus 2 per axis: 10 / 3 -> 3 + 2, 7 / 3 -> 2 + 2.
    const Voxels w = Convert(Grid8(1, "-3.0", "0.0", "1.0") + Grid8(2, "7.0", "7.0", "1.0"), 3.0);
    EXPECT_EQ(w.dim.nx, 5);
    EXPECT_EQ(w.dim.ny, 4);
    EXPECT_EQ(w.dim.nz, 2);
}

// Cube centres are integer points here: the tetrahedron holds those with i + j + k <= 4.
TEST_F(EngineRun, SingleTetraMarksTheCentresInside)
{
    const Voxels v = Convert(CornerTetraPoints() + Tetra(1, 3, 1, 2, 3, 4), 1.0);
    ASSERT_EQ(v.dim.total, 6 * 6 * 6);
    EXPECT_EQ(v.launches, 1u);
    for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(v.At(i, j, k), i + j + k <= 4 ? 3 : 0) << i << " " << j << " " << k;
    EXPECT_EQ(v.Filled(), 35u);
}

// With edge 1.1 the centres with i + j + k = 4 lie at x + y + z = 4.4, where the ratio sum is
// 4.4 / 4 + 0.4 / 4 = 1.2: outside for the default limit, inside for 0.3.
TEST_F(EngineRun, ToleranceDecidesCentresNearTheFaces)
{
    const std::string mesh = CornerTetraPoints() + Tetra(1, 3, 1, 2, 3, 4);
    EXPECT_EQ(Convert(mesh, 1.1).Filled(), 20u);       // i + j + k <= 3
    EXPECT_EQ(Convert(mesh, 1.1, 0.3).Filled(), 35u);  // i + j + k <= 4
    EXPECT_EQ(Convert(mesh, 1.1, 0.19).Filled(), 20u);
}

TEST_F(EngineRun, OverlappingTetrahedraKeepTheLowestElementsMaterial)
{
    // Element 2 comes first in the file; element 1 still claims the shared cubes.
    const std::string mesh =
        CornerTetraPoints() + Grid8(5, "4.0", "4.0", "4.0") + Tetra(2, 6, 2, 3, 4, 5) + Tetra(1, 5, 1, 2, 3, 4);
    const Voxels v = Convert(mesh, 1.0);
    EXPECT_EQ(v.At(0, 0, 4), 5);  // a shared vertex
    EXPECT_EQ(v.At(2, 1, 1), 5);  // a shared face point: x + y + z = 4
    EXPECT_EQ(v.At(1, 1, 1), 5);  // element 1 only
    EXPECT_EQ(v.At(2, 2, 2), 6);  // element 2 only
    EXPECT_EQ(v.At(0, 0, 0), 5);
    EXPECT_EQ(v.At(4, 4, 4), 6);
    EXPECT_EQ(v.launches, 2u);
}

TEST_F(EngineRun, MaterialIsThePropertyModulo256)
{
    EXPECT_EQ(Convert(CornerTetraPoints() + Tetra(1, 256, 1, 2, 3, 4), 1.0).Filled(), 0u);
    const Voxels v = Convert(CornerTetraPoints() + Tetra(1, 259, 1, 2, 3, 4), 1.0);
    EXPECT_EQ(v.At(0, 0, 0), 3);
    EXPECT_EQ(v.Filled(), 35u);
}

TEST_F(EngineRun, FlatTetraMarksNothing)
{
    const std::string mesh = CornerTetraPoints() + Grid8(5, "4.0", "4.0", "0.0") + Tetra(1, 1, 1, 2, 3, 5);
    EXPECT_EQ(Convert(mesh, 1.0).Filled(), 0u);
}

// Far from the origin a float vertex may lie a rounding step outside the double bounding box:
// the index box stays inside the grid (the sanitizer build would see a stray write).
TEST_F(EngineRun, IndexBoxStaysInsideTheGridFarFromTheOrigin)
{
    // Above 2^24 floats are 2 apart: 30000001 becomes 30000000, 100 cubes below the box's origin.
    const std::string mesh = Grid8(1, "30000001", "0.0", "0.0") + Grid8(2, "30000002", "0.0", "0.0")
                             + Grid8(3, "30000001", "1.0", "0.0") + Grid8(4, "30000001", "0.0", "1.0")
                             + Tetra(1, 1, 1, 2, 3, 4);
    const Voxels v = Convert(mesh, 0.01);
    EXPECT_GE(v.dim.nx, 101);
    EXPECT_LE(v.dim.nx, 102);
    EXPECT_GT(v.Filled(), 0u);
}

TEST_F(EngineRun, GridsBeyondTheReadersRangeFailBeforeAllocating)
{
    const std::string mesh = CornerTetraPoints() + Tetra(1, 1, 1, 2, 3, 4);
    // 4 / 2^-13 + 2 = 32770 cubes along each axis: indices above the largest 32767.
    EXPECT_EQ(
        Failure(mesh, 1.0 / 8192),
        "Cube edge length too small: the grid would need 32770 cubes along X, above the largest cube index 32767.");
    // 16386 along each axis fits the index range but not 32-bit cube numbers.
    EXPECT_EQ(Failure(mesh, 1.0 / 4096),
              "Cube edge length too small: the grid of 16386 x 16386 x 16386 cubes exceeds 2147483647 cubes.");
    EXPECT_EQ(Failure(mesh, 1e-300).substr(0, 30), "Cube edge length too small: th");
    EXPECT_EQ(zdev::HostRuntime::LiveAllocations(), 0u);
    // The largest index still read back: 32768 cubes along X.
    const std::string line = Grid8(1, "0.0", "0.0", "0.0") + Grid8(2, "32766.", "0.0", "0.0");
    const Voxels v = Convert(line, 1.0);
    EXPECT_EQ(v.dim.nx, 32768);
    EXPECT_EQ(Failure(Grid8(1, "0.0", "0.0", "0.0") + Grid8(2, "32767.", "0.0", "0.0"), 1.0).substr(0, 30),
              "Cube edge length too small: th");
}

TEST_F(EngineRun, DeviceFailuresGiveTheirMessages)
{
    const std::string mesh = CornerTetraPoints() + Tetra(1, 3, 1, 2, 3, 4);
    const struct {
        zdev::HostRuntime::Operation operation;
        int nth;
        const char* message;
    } cases[] = {
        {zdev::HostRuntime::Operation::Allocation, 1, "Out of memory on CUDA device."},
        {zdev::HostRuntime::Operation::Copy, 1, "CPU-to-CUDA memory transfer failed."},
        {zdev::HostRuntime::Operation::Launch, 1, "CUDA kernel execution failed."},
        {zdev::HostRuntime::Operation::Copy, 2, "CUDA-to-CPU memory transfer failed."},
    };
    for (const auto& c : cases) {
        zdev::HostRuntime::InjectFailure(c.operation, c.nth);
        EXPECT_EQ(Failure(mesh, 1.0), c.message);
        zdev::HostRuntime::ClearFailures();
        EXPECT_EQ(zdev::HostRuntime::LiveAllocations(), 0u) << c.message;
    }
    // A device too small for the grid.
    zdev::HostRuntime::Declare("Small:7.5:1:1000000:1:65536:1024");
    EXPECT_EQ(Failure(Grid8(1, "0.0", "0.0", "0.0") + Grid8(2, "200.", "200.", "200."), 1.0),
              "Out of memory on CUDA device.");
}

}  // namespace
