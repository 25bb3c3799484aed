#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BrokenInvariant.h"
#include "SolverFixtures.h"
#include "cuZEMRA3DSolver/Solver/Grid/CellGrid.h"
#include "cuZEMRA3DSolver/Solver/Grid/Neighbourhood.h"
#include "cuZEMRA3DSolver/Solver/Grid/Translation.h"

namespace {

// The neighbourhood rules written out position by position, as an independent reference.
struct Reference {
    int nx, ny, nz;
    std::vector<char> cells, calculated, all;
    Reference(int nx_, int ny_, int nz_, const std::vector<uint8_t>& m, int type)
        : nx(nx_), ny(ny_), nz(nz_), cells(size_t(nx_) * ny_ * nz_), calculated(cells.size()), all(cells.size())
    {
        auto mat = [&](int x, int y, int z) { return m[Idx(x, y, z)]; };
        for (int z = 0; z <= nz - 2; ++z)
            for (int y = 0; y <= ny - 2; ++y)
                for (int x = 0; x <= nx - 2; ++x)
                    cells[Idx(x, y, z)] = mat(x, y, z) != 0;
        auto around = [&](std::vector<char>& g, int x, int y, int z) {
            for (int c = -1; c <= 1; ++c)
                for (int b = -1; b <= 1; ++b)
                    for (int a = -1; a <= 1; ++a)
                        g[Idx(x + a, y + b, z + c)] = 1;
        };
        auto dilate = [&](const std::vector<char>& src, std::vector<char>& dst) {
            for (int z = 1; z <= nz - 2; ++z)
                for (int y = 1; y <= ny - 2; ++y)
                    for (int x = 1; x <= nx - 2; ++x)
                        if (src[Idx(x, y, z)])
                            around(dst, x, y, z);
        };
        if (type == 0) {
            for (int z = 1; z <= nz - 3; ++z)
                for (int y = 1; y <= ny - 3; ++y)
                    for (int x = 1; x <= nx - 3; ++x) {
                        bool hit = false;
                        for (int c = 0; c <= 1; ++c)
                            for (int b = 0; b <= 1; ++b)
                                for (int a = 0; a <= 1; ++a)
                                    hit = hit || mat(x + a, y + b, z + c) != 0;
                        calculated[Idx(x, y, z)] = hit;
                    }
            dilate(calculated, all);
        } else if (type == 1 || type == 2) {
            for (int z = 1; z <= nz - 3; ++z)
                for (int y = 1; y <= ny - 3; ++y)
                    for (int x = 1; x <= nx - 3; ++x)
                        if (mat(x, y, z))
                            around(calculated, x, y, z);
            dilate(calculated, all);
            if (type == 2) {
                calculated = all;
                dilate(calculated, all);
            }
        }
    }
    size_t Idx(int x, int y, int z) const { return size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z)); }
};

struct Built {
    CellGrid grid;
    Neighbourhood nb;
    Translation tr;
};

// One cube per entry of `cubes`, grid sized from the cubes' box and the margin of the type.
void BuildFrom(Built& b, const std::vector<uint8_t>& cubes, int16_t lo[3], int16_t hi[3], int type)
{
    const int margin = type == 2 ? 3 : (type == 0 || type == 1 ? 2 : 0);
    const int n[3] = {hi[0] - lo[0] + 1 + 2 * margin, hi[1] - lo[1] + 1 + 2 * margin, hi[2] - lo[2] + 1 + 2 * margin};
    b.grid.Build(n[0], n[1], n[2], margin - lo[0], margin - lo[1], margin - lo[2], cubes.data(), cubes.size() / 7,
                 nullptr, 25.0, nullptr, 0);
    b.nb.Build(n[0], n[1], n[2], b.grid.Materials(), type);
    b.tr.Build(b.nb, b.nb.CalculatedCount(), b.nb.AllCount());
}

bool InBox(int x, int y, int z, int lo, int hi)
{
    return x >= lo && x <= hi && y >= lo && y <= hi && z >= lo && z <= hi;
}

}  // namespace

TEST(Neighbourhood, OneCubePerType)
{
    struct Case {
        int type, n, calcLo, calcHi, allLo, allHi;
    };
    const Case cases[] = {
        {0, 5, 1, 2, 0, 3},
        {1, 5, 1, 3, 0, 4},
        {2, 7, 1, 5, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<uint8_t> cubes;
        AppendCube(cubes, 0, 0, 0, 1);
        int16_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        Built b;
        BuildFrom(b, cubes, lo, hi, c.type);
        ASSERT_EQ(b.grid.Nx(), c.n);
        ASSERT_EQ(b.grid.Nz(), c.n);
        EXPECT_EQ(b.nb.CellCount(), 1u);
        const int calcEdge = c.calcHi - c.calcLo + 1, allEdge = c.allHi - c.allLo + 1;
        EXPECT_EQ(b.nb.CalculatedCount(), uint64_t(calcEdge * calcEdge * calcEdge));
        EXPECT_EQ(b.nb.AllCount(), uint64_t(allEdge * allEdge * allEdge));
        for (int z = 0; z < c.n; ++z)
            for (int y = 0; y < c.n; ++y)
                for (int x = 0; x < c.n; ++x) {
                    EXPECT_EQ(b.nb.Test(Neighbourhood::Calculated, x, y, z), InBox(x, y, z, c.calcLo, c.calcHi));
                    EXPECT_EQ(b.nb.Test(Neighbourhood::All, x, y, z), InBox(x, y, z, c.allLo, c.allHi));
                }
    }
}

TEST(Neighbourhood, OtherTypeLeavesNodesEmpty)
{
    std::vector<uint8_t> cubes;
    AppendCube(cubes, 0, 0, 0, 1);
    AppendCube(cubes, 3, 3, 3, 1);
    int16_t lo[3] = {0, 0, 0}, hi[3] = {3, 3, 3};
    Built b;
    b.grid.Build(4, 4, 4, 0, 0, 0, cubes.data(), 2, nullptr, 25.0, nullptr, 0);
    b.nb.Build(4, 4, 4, b.grid.Materials(), 7);
    (void)lo;
    (void)hi;
    EXPECT_EQ(b.nb.CellCount(), 1u);  // the cube at n-1 lies outside the cells range
    EXPECT_EQ(b.nb.CalculatedCount(), 0u);
    EXPECT_EQ(b.nb.AllCount(), 0u);
}

TEST(Neighbourhood, MatchesPositionByPositionRulesOnRandomModels)
{
    const unsigned seed = 12345;
    std::mt19937 rng(seed);
    SCOPED_TRACE(seed);
    // Widths around byte boundaries of the bit rows.
    const int widths[][3] = {{1, 1, 1}, {2, 3, 1}, {9, 4, 3}, {8, 8, 8}, {17, 5, 6}, {31, 3, 2}, {33, 2, 4}};
    for (const auto& w : widths)
        for (int type = 0; type <= 2; ++type) {
            SCOPED_TRACE(testing::Message() << w[0] << "x" << w[1] << "x" << w[2] << " type " << type);
            std::vector<uint8_t> cubes;
            std::bernoulli_distribution occupied(0.15);
            for (int z = 0; z < w[2]; ++z)
                for (int y = 0; y < w[1]; ++y)
                    for (int x = 0; x < w[0]; ++x)
                        if (occupied(rng))
                            AppendCube(cubes, int16_t(x - 4), int16_t(y + 10), int16_t(z), uint8_t(1 + x % 3));
            AppendCube(cubes, -4, 10, 0, 2);
            int16_t lo[3] = {-4, 10, 0}, hi[3] = {int16_t(w[0] - 5), int16_t(w[1] + 9), int16_t(w[2] - 1)};
            Built b;
            BuildFrom(b, cubes, lo, hi, type);
            const int nx = b.grid.Nx(), ny = b.grid.Ny(), nz = b.grid.Nz();
            std::vector<uint8_t> m(b.grid.Materials(), b.grid.Materials() + b.grid.Positions());
            Reference ref(nx, ny, nz, m, type);
            uint64_t counts[3] = {0, 0, 0};
            for (int z = 0; z < nz; ++z)
                for (int y = 0; y < ny; ++y)
                    for (int x = 0; x < nx; ++x) {
                        const size_t i = ref.Idx(x, y, z);
                        ASSERT_EQ(b.nb.Test(Neighbourhood::Cells, x, y, z), bool(ref.cells[i])) << x << y << z;
                        ASSERT_EQ(b.nb.Test(Neighbourhood::Calculated, x, y, z), bool(ref.calculated[i]));
                        ASSERT_EQ(b.nb.Test(Neighbourhood::All, x, y, z), bool(ref.all[i]));
                        counts[0] += ref.cells[i];
                        counts[1] += ref.calculated[i];
                        counts[2] += ref.all[i];
                    }
            EXPECT_EQ(b.nb.CellCount(), counts[0]);
            EXPECT_EQ(b.nb.CalculatedCount(), counts[1]);
            EXPECT_EQ(b.nb.AllCount(), counts[2]);
            // Padding bits past nx stay clear, so whole-byte population counts are exact.
            for (int k = 0; k < 3; ++k)
                for (uint64_t r = 0; r < b.nb.BitGridSize(); r += b.nb.RowSize()) {
                    const uint8_t last = b.nb.Bits(Neighbourhood::Kind(k))[r + b.nb.RowSize() - 1];
                    const int used = nx % 8 == 0 ? 8 : nx % 8;
                    EXPECT_EQ(last & (0xFFu >> used), 0u);
                }
        }
}

TEST(Neighbourhood, BitLayoutIsMostSignificantBitFirst)
{
    // A row of 9 positions takes 2 bytes; x = 8 is bit 0x80 of the second byte.
    std::vector<uint8_t> m(9 * 3 * 2, 0);
    m[8 + 9 * (1 + 3 * 0)] = 1;  // (8, 1, 0): outside the cells range (x <= nx-2 = 7)
    m[7 + 9 * (1 + 3 * 0)] = 1;  // (7, 1, 0)
    m[0 + 9 * (0 + 3 * 0)] = 1;  // (0, 0, 0)
    Neighbourhood nb;
    nb.Build(9, 3, 2, m.data(), 5);
    EXPECT_EQ(nb.RowSize(), 2u);
    EXPECT_EQ(nb.LayerSize(), 6u);
    EXPECT_EQ(nb.BitGridSize(), 12u);
    const uint8_t* cells = nb.Bits(Neighbourhood::Cells);
    EXPECT_EQ(cells[0], 0x80);
    EXPECT_EQ(cells[2], 0x01);  // x = 7 of row y = 1
    EXPECT_EQ(cells[3], 0x00);
    nb.Set(Neighbourhood::Cells, 8, 2, 1);
    EXPECT_EQ(nb.Bits(Neighbourhood::Cells)[6 + 4 + 1], 0x80);
    EXPECT_TRUE(nb.Test(Neighbourhood::Cells, 8, 2, 1));
    EXPECT_FALSE(nb.Test(Neighbourhood::Cells, 7, 2, 1));
}

TEST(CellGrid, LaterCubeWinsAndDampingCubesOverwrite)
{
    std::vector<uint8_t> cubes, damping;
    AppendCube(cubes, 1, 1, 1, 3);
    AppendCube(cubes, 1, 1, 1, 4);
    AppendCube(cubes, 0, 0, 0, 2);
    AppendDampingCube(damping, 0, 0, 0, 5, 0.75);
    const double temps[3] = {100.0, 200.0, 300.0};
    CellGrid g;
    g.Build(3, 3, 3, 0, 0, 0, cubes.data(), 3, temps, 25.0, damping.data(), 1);
    EXPECT_EQ(g.Material(g.Index(1, 1, 1)), 4);
    EXPECT_EQ(g.Material(g.Index(0, 0, 0)), 5);
    EXPECT_EQ(g.Material(g.Index(2, 2, 2)), 0);
    ASSERT_TRUE(g.HasTemperatures());
    EXPECT_EQ(g.Temperatures()[g.Index(1, 1, 1)], 200.0);
    EXPECT_EQ(g.Temperatures()[g.Index(2, 1, 1)], 25.0);
    uint64_t bits;
    const double coefficient = 0.75;
    std::memcpy(&bits, &coefficient, 8);
    EXPECT_EQ(g.Damping(g.Index(0, 0, 0)), bits);
    EXPECT_EQ(g.Damping(g.Index(1, 1, 1)), 0u);
}

TEST(CellGrid, WithoutTemperaturesOrDampingNothingIsAllocated)
{
    std::vector<uint8_t> cubes;
    AppendCube(cubes, -3, 5, 7, 9);
    CellGrid g;
    g.Build(5, 5, 5, 5, -3, -5, cubes.data(), 1, nullptr, 25.0, nullptr, 0);
    EXPECT_FALSE(g.HasTemperatures());
    EXPECT_FALSE(g.HasDamping());
    EXPECT_EQ(g.Material(g.Index(2, 2, 2)), 9);
    EXPECT_EQ(g.Damping(g.Index(2, 2, 2)), 0u);
}

TEST(CellGrid, CubeOutsideTheGridBreaksAnInvariant)
{
    // Bounds that do not enclose every cube: x = 5 in a grid 5 wide, then a damping cube at y = -1.
    std::vector<uint8_t> cubes, damping;
    AppendCube(cubes, 5, 0, 0, 1);
    CellGrid g;
    EXPECT_INVARIANT_BROKEN(g.Build(5, 5, 5, 0, 0, 0, cubes.data(), 1, nullptr, 25.0, nullptr, 0), "CellGrid.cpp",
                            "x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz");
    cubes.clear();
    AppendCube(cubes, 0, 0, 0, 1);
    AppendDampingCube(damping, 0, -1, 0, 2, 0.5);
    EXPECT_INVARIANT_BROKEN(g.Build(5, 5, 5, 0, 0, 0, cubes.data(), 1, nullptr, 25.0, damping.data(), 1),
                            "CellGrid.cpp", "x >= 0 && y >= 0");
}

TEST(Translation, CalculatedEntriesFirstThenHaloInScanOrder)
{
    // Two cubes side by side along x, type 0.
    std::vector<uint8_t> cubes;
    AppendCube(cubes, 0, 0, 0, 1);
    AppendCube(cubes, 1, 0, 0, 1);
    int16_t lo[3] = {0, 0, 0}, hi[3] = {1, 0, 0};
    Built b;
    BuildFrom(b, cubes, lo, hi, 0);
    const uint64_t D = b.nb.CalculatedCount(), E = b.nb.AllCount();
    EXPECT_EQ(D, 12u);       // x 1..3, y 1..2, z 1..2
    EXPECT_EQ(E, 5u * 16u);  // x 0..4, y 0..3, z 0..3
    const Translation& t = b.tr;
    int64_t lastCalc = -1, lastHalo = -1;
    uint64_t seenCalc = 0, seenHalo = 0;
    for (int z = 0; z < b.grid.Nz(); ++z)
        for (int y = 0; y < b.grid.Ny(); ++y)
            for (int x = 0; x < b.grid.Nx(); ++x) {
                const int32_t e = t.Entry(x, y, z);
                const bool calc = b.nb.Test(Neighbourhood::Calculated, x, y, z);
                const bool all = b.nb.Test(Neighbourhood::All, x, y, z);
                if (!all) {
                    EXPECT_EQ(e, -1);
                    continue;
                }
                ASSERT_GE(e, 0);
                EXPECT_EQ(t.X()[e], x);
                EXPECT_EQ(t.Y()[e], y);
                EXPECT_EQ(t.Z()[e], z);
                if (calc) {
                    EXPECT_EQ(e, lastCalc + 1);
                    lastCalc = e;
                    ++seenCalc;
                } else {
                    EXPECT_EQ(e, lastHalo < 0 ? int64_t(D) : lastHalo + 1);
                    lastHalo = e;
                    ++seenHalo;
                }
            }
    EXPECT_EQ(seenCalc, D);
    EXPECT_EQ(seenCalc + seenHalo, E);
    EXPECT_EQ(t.Entry(1, 1, 1), 0);
    EXPECT_EQ(t.Entry(0, 0, 0), int32_t(D));
}

TEST(Translation, LookupOutsideTheGridOrWithoutEntry)
{
    std::vector<uint8_t> cubes;
    AppendCube(cubes, 0, 0, 0, 1);
    int16_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    Built b;
    BuildFrom(b, cubes, lo, hi, 0);
    // Model (0,0,0) is grid (2,2,2): calculated.
    EXPECT_GE(b.tr.EntryOfModelPosition(0, 0, 0, 2, 2, 2), 0);
    // Model (2,2,2) is grid (4,4,4): inside the margin, no entry.
    EXPECT_EQ(b.tr.EntryOfModelPosition(2, 2, 2, 2, 2, 2), -1);
    // Past the end of a row: must not wrap onto (0, 1, 1), which has an entry.
    ASSERT_GE(b.tr.Entry(0, 1, 1), 0);
    EXPECT_EQ(b.tr.Entry(5, 0, 1), -1);
    EXPECT_EQ(b.tr.Entry(-1, 1, 1), -1);
    EXPECT_EQ(b.tr.Entry(0, 0, 5), -1);
    EXPECT_EQ(b.tr.EntryOfModelPosition(-32768, 0, 0, 2, 2, 2), -1);
}

TEST(Translation, ModelPartFormFromFlags)
{
    // 3 x 2 x 1 part: flags in scan order.
    const uint8_t flags[6] = {2, 1, 0, 3, 2, 1};
    Translation t;
    t.BuildFromFlags(flags, 3, 2, 1, 3, 5);
    EXPECT_EQ(t.Entry(1, 0, 0), 0);
    EXPECT_EQ(t.Entry(0, 1, 0), 1);  // 3: bit 0 set, calculated
    EXPECT_EQ(t.Entry(2, 1, 0), 2);
    EXPECT_EQ(t.Entry(0, 0, 0), 3);  // halo entries follow in scan order
    EXPECT_EQ(t.Entry(1, 1, 0), 4);
    EXPECT_EQ(t.Entry(2, 0, 0), -1);
    EXPECT_EQ(t.X()[4], 1);
    EXPECT_EQ(t.Y()[4], 1);
    EXPECT_EQ(t.Z()[4], 0);

    struct Bad {
        uint64_t calc, all;
    };
    for (const Bad& bad : {Bad{2, 5}, Bad{3, 6}, Bad{3, 4}}) {
        Translation u;
        try {
            u.BuildFromFlags(flags, 3, 2, 1, bad.calc, bad.all);
            ADD_FAILURE() << bad.calc << " " << bad.all;
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 14);
        }
    }
}

TEST(Translation, CountsThatDisagreeWithTheNeighbourhoodFail)
{
    std::vector<uint8_t> cubes;
    AppendCube(cubes, 0, 0, 0, 1);
    int16_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    Built b;
    BuildFrom(b, cubes, lo, hi, 0);
    for (auto counts : {std::pair<uint64_t, uint64_t>{7, 64}, {8, 63}, {8, 65}}) {
        Translation t;
        try {
            t.Build(b.nb, counts.first, counts.second);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), 14);
        }
    }
}
