#include <gtest/gtest.h>

#include <cmath>

#include "ViewerFiles.h"
#include "cuZEMRA3DReader/Reader/ResultsReader.h"
#include "viewer/Scene.h"

namespace {
std::unique_ptr<Results> ReadDump(const TempDir& dir, const std::string& text)
{
    return std::unique_ptr<Results>(ResultsReader(dir.Write("dump.txt", text)).Execute());
}

// One cube (0, 0, 0): its corner points are (-1 ... 0) on each axis.
std::vector<DumpRow> CornerRows(double (*u)(int, int, int))
{
    std::vector<DumpRow> rows;
    for (int x = -1; x <= 0; ++x)
        for (int y = -1; y <= 0; ++y)
            for (int z = -1; z <= 0; ++z)
                rows.push_back({x, y, z, u(x, y, z), 3.0, 4.0});
    return rows;
}

std::array<int8_t, 3> VertexColour(const SceneObject& o, int vertex)
{
    return {o.Colours()[vertex * 3], o.Colours()[vertex * 3 + 1], o.Colours()[vertex * 3 + 2]};
}

struct SceneFixture : ::testing::Test {
    TempDir dir;
    ViewState state = ViewState::Defaults(800, 600);
    ColorScale scale;

    std::unique_ptr<Scene> Make(const std::string& cubes, const std::string& dump, Scene::Columns columns = {})
    {
        auto scene =
            std::make_unique<Scene>(ReadCubes(dir, cubes), dump.empty() ? nullptr : ReadDump(dir, dump), columns);
        scene->Build(state, nullptr, nullptr);
        return scene;
    }
};
}  // namespace

TEST_F(SceneFixture, DumpColumnsColourEachVertex)
{
    // U grows with x: the points at x = -1 have 0, at x = 0 have 8.
    auto scene =
        Make(CubesSection({{0, 0, 0, 1}}), DumpText(CornerRows([](int x, int, int) { return (x + 1) * 8.0; })));
    ASSERT_FALSE(scene->DumpMismatch());
    ASSERT_TRUE(scene->Colour('U', state));
    EXPECT_EQ(state.origin, 0.0);
    EXPECT_EQ(state.step, 8.0 / 1024);
    const SceneObject& o = scene->Shown();
    // The -x face (first) lies at x = -1 throughout; the +x face (second) at x = 0.
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(VertexColour(o, v), scale.Display(0));
        EXPECT_EQ(VertexColour(o, 4 + v), scale.Display(1023));
    }
    // The +y face spans both: corners (1,1,1) (1,1,0) (0,1,0) (0,1,1).
    EXPECT_EQ(VertexColour(o, 8), scale.Display(1023));
    EXPECT_EQ(VertexColour(o, 10), scale.Display(0));

    // V and W are uniform: step 0, colour 0 everywhere.
    ASSERT_TRUE(scene->Colour('W', state));
    EXPECT_EQ(state.origin, 4.0);
    EXPECT_EQ(state.step, 0.0);
    for (int v = 0; v < 24; ++v)
        EXPECT_EQ(VertexColour(o, v), scale.Display(0));
}

TEST_F(SceneFixture, MagnitudeAndFixedScale)
{
    auto scene =
        Make(CubesSection({{0, 0, 0, 1}}), DumpText(CornerRows([](int x, int, int) { return x == 0 ? 12.0 : 0.0; })));
    ASSERT_TRUE(scene->Colour('M', state));
    // Magnitudes 5 (0, 3, 4) and 13 (12, 3, 4).
    EXPECT_EQ(state.origin, 5.0);
    EXPECT_EQ(state.step, 8.0 / 1024);
    EXPECT_EQ(VertexColour(scene->Shown(), 0), scale.Display(0));
    EXPECT_EQ(VertexColour(scene->Shown(), 4), scale.Display(1023));
    // A fixed scale from a state file is used as it is.
    state.autoScale = false;
    state.origin = 0;
    state.step = 1;
    ASSERT_TRUE(scene->Colour('M', state));
    EXPECT_EQ(state.origin, 0.0);
    EXPECT_EQ(VertexColour(scene->Shown(), 0), scale.Display(5));
    EXPECT_EQ(VertexColour(scene->Shown(), 4), scale.Display(13));
}

TEST_F(SceneFixture, PointsMissingFromTheDumpTakeTheOrigin)
{
    // Only the plane z = 0 is in the dump (a plane dump), with U from 2 to 6.
    std::vector<DumpRow> rows;
    for (int x = -1; x <= 0; ++x)
        for (int y = -1; y <= 0; ++y)
            rows.push_back({x, y, 0, 2.0 + 4.0 * (x + 1), 0, 0});
    auto scene = Make(CubesSection({{0, 0, 0, 1}}), DumpText(rows));
    ASSERT_FALSE(scene->DumpMismatch());
    ASSERT_TRUE(scene->Colour('U', state));
    EXPECT_EQ(state.origin, 2.0);
    // The -z face (fifth) lies at z = -1: no data there, colour 0.
    for (int v = 16; v < 20; ++v)
        EXPECT_EQ(VertexColour(scene->Shown(), v), scale.Display(0));
}

TEST_F(SceneFixture, ColouringsNeedTheirData)
{
    auto scene = Make(CubesSection({{0, 0, 0, 1}}), "");
    for (char mode : {'U', 'V', 'W', 'M', 'R', 'D'})
        EXPECT_FALSE(scene->Colour(mode, state)) << mode;
    EXPECT_TRUE(scene->Colour('C', state));
    EXPECT_FALSE(scene->Colour('X', state));
    EXPECT_FALSE(scene->DumpMismatch());
}

TEST_F(SceneFixture, DampingModeShowsTheDampingObject)
{
    auto scene = Make(CubesSection({{1, 0, 0, 1}}) + DampingSection({{0, 0, 0, 2, 0.5}}), "");
    ASSERT_TRUE(scene->HasDampingObject());
    EXPECT_EQ(scene->Shown().FacetCount(), 6u);
    ASSERT_TRUE(scene->Colour('D', state));
    EXPECT_EQ(scene->Shown().FacetCount(), 10u);
    ASSERT_TRUE(scene->Colour('C', state));
    EXPECT_EQ(scene->Shown().FacetCount(), 6u);
}

TEST_F(SceneFixture, DumpsThatDoNotFitTheModel)
{
    const std::string cube = CubesSection({{0, 0, 0, 1}});
    // Far away from the model.
    auto far = Make(cube, DumpText({{50, 50, 50, 1, 2, 3}}));
    ASSERT_TRUE(far->DumpMismatch());
    EXPECT_NE(far->DumpMismatch()->find("holds no point of the model."), std::string::npos) << *far->DumpMismatch();
    // A sensor file: no coordinates.
    auto sensor = Make(cube, "U\tV\tW\n1\t2\t3\n");
    ASSERT_TRUE(sensor->DumpMismatch());
    EXPECT_NE(sensor->DumpMismatch()->find("has no rows with x, y, z coordinates."), std::string::npos);
    // A header without rows.
    EXPECT_TRUE(Make(cube, "x\ty\tz\tf\tU0\tV0\tW0\n")->DumpMismatch());
    // Columns the dump does not have.
    auto columns = Make(cube, DumpText({{0, 0, 0, 1, 2, 3}}), Scene::Columns{0, 1, 5});
    ASSERT_TRUE(columns->DumpMismatch());
    EXPECT_NE(columns->DumpMismatch()->find("has no value column 5 (it has 3)."), std::string::npos)
        << *columns->DumpMismatch();
    EXPECT_FALSE(Make(cube, DumpText({{0, 0, 0, 1, 2, 3}}), Scene::Columns{2, 1, 0})->DumpMismatch());
}
