#include <gtest/gtest.h>

#include <set>

#include "ViewerFiles.h"
#include "viewer/SceneObject.h"

namespace {
const std::array<ViewState::Colour, 256> Palette = ViewState::Defaults(800, 600).colours;

// The face (index in emission order) of each facet, told by its normal.
std::vector<int> FaceOrder(const SceneObject& o)
{
    std::vector<int> order;
    for (uint64_t f = 0; f < o.FacetCount(); ++f)
        for (int k = 0; k < 6; ++k)
            if (o.Normals()[f * 12 + 0] == SceneObject::Faces[k].normal[0]
                && o.Normals()[f * 12 + 1] == SceneObject::Faces[k].normal[1]
                && o.Normals()[f * 12 + 2] == SceneObject::Faces[k].normal[2])
                order.push_back(k);
    return order;
}
}  // namespace

TEST(SceneObject, FaceTable)
{
    // Emission order -x, +x, +y, -y, -z, +z; each face's corners lie on its side of the cube and
    // wind counter-clockwise seen from outside (the normal of the first three corners).
    const int towards[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int f = 0; f < 6; ++f) {
        const auto& face = SceneObject::Faces[f];
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(face.towards[a], towards[f][a]);
            EXPECT_EQ(face.normal[a], float(towards[f][a]));
        }
        const auto& c = face.corners;
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a)
                if (towards[f][a] != 0) {
                    EXPECT_EQ(c[k][a], towards[f][a] > 0 ? 1 : 0) << f;
                }
        int e1[3], e2[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = c[1][a] - c[0][a];
            e2[a] = c[2][a] - c[1][a];
        }
        const int cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]};
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(cross[a], towards[f][a]) << "face " << f;
    }
    // The corners of +z as listed: (1,1,1) (0,1,1) (0,0,1) (1,0,1).
    EXPECT_EQ(SceneObject::Faces[5].corners[0], (std::array<int, 3>{1, 1, 1}));
    EXPECT_EQ(SceneObject::Faces[5].corners[3], (std::array<int, 3>{1, 0, 1}));
    EXPECT_EQ(SceneObject::Faces[0].corners[2], (std::array<int, 3>{0, 0, 0}));
}

TEST(SceneObject, OneCubeHasSixFaces)
{
    TempDir dir;
    const auto model = ReadCubes(dir, CubesSection({{5, 6, 7, 3}}));
    const SceneObject o(*model, false, Palette);
    EXPECT_EQ(o.FacetCount(), 6u);
    EXPECT_EQ(FaceOrder(o), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(o.Size(0), 3);
    EXPECT_EQ(o.Offset(0), -4);
    EXPECT_EQ(o.Offset(2), -6);
    EXPECT_EQ(o.Box().minX, 4);
    EXPECT_EQ(o.Box().maxX, 6);
    // Centred: the grid of 3 cells spans -1.5 ... 1.5 and the cube is the middle one.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (std::size_t v = 0; v < o.Vertices().size() / 3; ++v)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], o.Vertices()[v * 3 + a]);
            hi[a] = std::max(hi[a], o.Vertices()[v * 3 + a]);
        }
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(lo[a], -0.5f);
        EXPECT_EQ(hi[a], 0.5f);
    }
    // The -x face: corners (0,1,1) (0,1,0) (0,0,0) (0,0,1) of grid cell (1,1,1), minus 1.5.
    const std::vector<float> minusX(o.Vertices().begin(), o.Vertices().begin() + 12);
    EXPECT_EQ(minusX,
              (std::vector<float>{-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0.5f}));
    for (std::size_t i = 0; i < o.Indices().size(); ++i)
        EXPECT_EQ(o.Indices()[i], i);
    for (std::size_t i = 0; i < o.Colours().size(); i += 3)
        EXPECT_EQ(o.Colours()[i + 1], 64);  // material 3: (20, 64, 20)
    EXPECT_TRUE(o.Present()[3]);
    EXPECT_FALSE(o.Present()[1]);
    EXPECT_EQ(o.MaterialAt(1, 1, 1), 3);
    EXPECT_EQ(o.MaterialAt(0, 1, 1), 0);
}

TEST(SceneObject, TwoAdjacentCubesHaveTen)
{
    TempDir dir;
    const std::vector<std::vector<TestCube>> pairs = {
        {{0, 0, 0, 1}, {1, 0, 0, 2}}, {{0, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 0, 1}, {0, 0, 1, 1}}};
    for (const auto& cubes : pairs)
        EXPECT_EQ(SceneObject(*ReadCubes(dir, CubesSection(cubes)), false, Palette).FacetCount(), 10u);
    // Touching only along an edge hides nothing.
    EXPECT_EQ(SceneObject(*ReadCubes(dir, CubesSection({{0, 0, 0, 1}, {1, 1, 0, 1}})), false, Palette).FacetCount(),
              12u);
    // x outermost: the cube at x = 0 comes first, without its +x face.
    const SceneObject o(*ReadCubes(dir, CubesSection({{1, 0, 0, 2}, {0, 0, 0, 1}})), false, Palette);
    EXPECT_EQ(FaceOrder(o), (std::vector<int>{0, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
    EXPECT_EQ(o.Colours()[0], 64);       // material 1 first
    EXPECT_EQ(o.Colours()[5 * 12], 20);  // then material 2: (20, 20, 64)
}

TEST(SceneObject, HollowBlockShowsItsInnerFaces)
{
    // A 3 x 3 x 3 block without its centre: 54 outer faces and 6 facing the hole.
    std::vector<TestCube> cubes;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 3; ++z)
                if (x != 1 || y != 1 || z != 1)
                    cubes.push_back({x, y, z, 1});
    TempDir dir;
    EXPECT_EQ(SceneObject(*ReadCubes(dir, CubesSection(cubes)), false, Palette).FacetCount(), 60u);
}

TEST(SceneObject, ProgressReachesTheTotals)
{
    TempDir dir;
    BuildProgress progress;
    const SceneObject o(*ReadCubes(dir, CubesSection({{0, 0, 0, 1}, {3, 2, 1, 1}})), false, Palette, &progress);
    EXPECT_EQ(progress.cells.load(), 4u * 3 * 2);
    EXPECT_EQ(progress.cellsExamined.load(), progress.cells.load());
    EXPECT_EQ(progress.facets.load(), 12u);
    EXPECT_EQ(progress.facetsPrepared.load(), 12u);
    EXPECT_TRUE(progress.preparing.load());
}

TEST(SceneObject, TemperatureColours)
{
    TempDir dir;
    auto model = ReadCubes(dir, CubesSection({{0, 0, 0, 1, 10.0}, {5, 0, 0, 1, 30.0}, {9, 0, 0, 1, 20.0}}, true));
    SceneObject o(*model, false, Palette);
    ASSERT_TRUE(o.HasTemperatures());
    EXPECT_EQ(o.TemperatureMin(), 10.0);
    EXPECT_EQ(o.TemperatureMax(), 30.0);
    const ColorScale scale;
    o.ColourByTemperatures(scale);
    // Faces of the first cube: index 0; of the second: the top; of the third: 20 is half-way.
    const auto colourOf = [&](int facet) {
        return std::array<int8_t, 3>{o.Colours()[facet * 12], o.Colours()[facet * 12 + 1], o.Colours()[facet * 12 + 2]};
    };
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(colourOf(k), scale.Display(0));
        EXPECT_EQ(colourOf(6 + k), scale.Display(1023));
        EXPECT_EQ(colourOf(12 + k), scale.Display(512));
    }
    // All four vertices of a face alike.
    for (int v = 1; v < 4; ++v)
        EXPECT_EQ(o.Colours()[12 * 12 + v * 3], o.Colours()[12 * 12]);
    o.ColourByMaterials();
    EXPECT_EQ(colourOf(6)[0], 64);
    EXPECT_FALSE(o.HasDampings());
}

TEST(SceneObject, DampingObjectHoldsBothLists)
{
    TempDir dir;
    const auto model =
        ReadCubes(dir, CubesSection({{1, 0, 0, 1}}) + DampingSection({{0, 0, 0, 2, 0.5}, {2, 0, 0, 2, 1.5}}));
    const SceneObject cubesOnly(*model, false, Palette);
    EXPECT_EQ(cubesOnly.FacetCount(), 6u);
    EXPECT_FALSE(cubesOnly.HasDampings());
    SceneObject both(*model, true, Palette);
    EXPECT_EQ(both.FacetCount(), 14u);  // a row of three
    ASSERT_TRUE(both.HasDampings());
    EXPECT_EQ(both.DampingMin(), 0.5);
    EXPECT_EQ(both.DampingMax(), 1.5);
    EXPECT_TRUE(both.Present()[1]);
    EXPECT_TRUE(both.Present()[2]);
    const ColorScale scale;
    both.ColourByDampings(scale);
    // First the damping cube at x = 0 (value 0.5: colour 0), last the one at x = 2 (the top).
    EXPECT_EQ(both.Colours()[0], scale.Display(0)[0]);
    EXPECT_EQ(both.Colours()[2], scale.Display(0)[2]);
    EXPECT_EQ(both.Colours()[13 * 12], scale.Display(1023)[0]);
}

TEST(SceneObject, PointColoursFollowTheCorners)
{
    TempDir dir;
    SceneObject o(*ReadCubes(dir, CubesSection({{4, 7, -0 + 2, 1}})), false, Palette);
    const ColorScale scale;
    // Each vertex names its point: the cube's lower corner is point (3, 6, 1), the upper (4, 7, 2).
    std::set<std::array<int, 3>> seen;
    o.ColourByPoints(scale, 0.0, 1.0, [&](int x, int y, int z) {
        seen.insert({x, y, z});
        return (x - 3) * 1.0 + (y - 6) * 2.0 + (z - 1) * 4.0;
    });
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_TRUE(seen.count({3, 6, 1}));
    EXPECT_TRUE(seen.count({4, 7, 2}));
    // The -x face's first corner (0, 1, 1) is point (3, 7, 2): value 6.
    EXPECT_EQ(o.Colours()[0], scale.Display(6)[0]);
    EXPECT_EQ(o.Colours()[2], scale.Display(6)[2]);
}

TEST(SceneObject, MemoryExhaustionIsReported)
{
    // Cubes at opposite corners of the coordinate range: a grid of 32,769^3 cells.
    TempDir dir;
    const auto model = ReadCubes(dir, CubesSection({{0, 0, 0, 1}, {32767, 32767, 32767, 1}}));
    EXPECT_THROW(SceneObject(*model, false, Palette), std::bad_alloc);
}
