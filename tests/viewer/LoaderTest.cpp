#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ViewerFiles.h"
#include "viewer/Loader.h"

namespace {
struct LoaderFixture : ::testing::Test {
    TempDir dir;
    ViewState state = ViewState::Defaults(800, 600);

    Options WithModel(const std::string& text)
    {
        Options o;
        o.modelPath = dir.Write("model.txt", text);
        return o;
    }
    Options WithDump(Options o, const std::string& text)
    {
        o.dumpPath = dir.Write("dump.txt", text);
        o.dumpGiven = true;
        return o;
    }
};

// Two cubes along x; U is 1 at x = -1 and 3 beyond, so U and the magnitude differ.
std::string TwoCubes()
{
    return CubesSection({{0, 0, 0, 1, 5.0}, {1, 0, 0, 2, 7.0}}, true);
}
std::string TwoCubesDump()
{
    std::vector<DumpRow> rows;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 0; ++y)
            for (int z = -1; z <= 0; ++z)
                rows.push_back({x, y, z, x < 0 ? 1.0 : 3.0, 0.0, -4.0});
    return DumpText(rows);
}
}  // namespace

TEST_F(LoaderFixture, LoadsModelAndDump)
{
    Loader loader(WithDump(WithModel(TwoCubes()), TwoCubesDump()), state);
    loader.Start();
    loader.Wait();
    ASSERT_TRUE(loader.Ended());
    ASSERT_TRUE(loader.Shown()) << loader.Failure();
    EXPECT_EQ(loader.Failure(), "");
    EXPECT_EQ(loader.TheScene().Shown().FacetCount(), 10u);
    // No state: coloured by the magnitude, whose scale is kept (sqrt(17) ... 5).
    EXPECT_DOUBLE_EQ(loader.Result().origin, std::sqrt(17.0));
    EXPECT_DOUBLE_EQ(loader.Result().step, (5.0 - std::sqrt(17.0)) / 1024);
    EXPECT_TRUE(loader.Result().present[1]);
    EXPECT_TRUE(loader.Result().present[2]);
    EXPECT_FALSE(loader.Result().present[3]);
    // Every bar full at the end.
    const auto lines = loader.StatusLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Loading model: '" + dir.Path("model.txt") + "' file... [####################]");
    EXPECT_EQ(lines[1], "Loading dump: '" + dir.Path("dump.txt") + "' file... [####################]");
    EXPECT_EQ(lines[2], "Counting facets... [####################]");
    EXPECT_EQ(lines[3], "Preparing facets... [####################]");
}

TEST_F(LoaderFixture, FirstColouringFollowsTheState)
{
    const struct {
        bool dump;
        bool loaded;
        char mode;
        double origin;  // the scale the dump colouring leaves, or the state's own
        bool materialColours;
    } cases[] = {
        {true, true, 'U', 1.0, false},   {true, true, 'W', -4.0, false},
        {true, true, 'C', 0.25, true},   {true, false, 'U', std::sqrt(17.0), false},  // without a state: magnitude
        {false, true, 'R', 0.25, false}, {false, true, 'M', 0.25, true},
        {false, false, 'R', 0.25, true},
    };
    for (const auto& c : cases) {
        ViewState s = state;
        s.loaded = c.loaded;
        s.mode = c.mode;
        s.origin = 0.25;
        Options o = WithModel(TwoCubes());
        if (c.dump)
            o = WithDump(o, TwoCubesDump());
        Loader loader(o, s);
        loader.Start();
        loader.Wait();
        ASSERT_TRUE(loader.Shown()) << loader.Failure();
        EXPECT_DOUBLE_EQ(loader.Result().origin, c.origin) << c.mode << c.dump << c.loaded;
        const auto& colours = loader.TheScene().Shown().Colours();
        EXPECT_EQ(colours[0] == 64 && colours[1] == 64 && colours[2] == 0, c.materialColours)
            << c.mode << c.dump << c.loaded;
    }
}

TEST_F(LoaderFixture, FailuresCarryTheirText)
{
    const struct {
        std::string model;
        std::string dump;  // empty: none
        std::string expected;
    } cases[] = {
        {"CUBES\nCount 2\nFormat 0\nDATA\n0 0 0 1\nEND\nEND\n", "", "Not enough cubes defined (1 missing)"},
        {"ANALYSIS END\n", "", "CUBES section not defined."},
        {TwoCubes(), "U\tV\n1\t2\t3\n", "Too many columns provided (line 2)."},
        {TwoCubes(), DumpText({{40, 40, 40, 1, 1, 1}}), "holds no point of the model."},
    };
    for (const auto& c : cases) {
        Options o = WithModel(c.model);
        if (!c.dump.empty())
            o = WithDump(o, c.dump);
        Loader loader(o, state);
        loader.Start();
        loader.Wait();
        EXPECT_TRUE(loader.Ended());
        EXPECT_FALSE(loader.Shown());
        EXPECT_NE(loader.Failure().find(c.expected), std::string::npos) << loader.Failure();
    }
}

TEST_F(LoaderFixture, StatusLinesBeforeLoading)
{
    Options o = WithModel(TwoCubes());
    Loader loader(o, state);
    const auto lines = loader.StatusLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Loading model: '" + o.modelPath + "' file... [....................]");
    EXPECT_EQ(lines[2], "Preparing facets... [....................]");
}

TEST_F(LoaderFixture, DampingObjectHasItsOwnBars)
{
    Loader loader(WithModel(CubesSection({{1, 0, 0, 1}}) + DampingSection({{0, 0, 0, 1, 2.0}})), state);
    loader.Start();
    loader.Wait();
    ASSERT_TRUE(loader.Shown()) << loader.Failure();
    const auto lines = loader.StatusLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "Counting facets (damping)... [####################]");
    EXPECT_EQ(lines[4], "Preparing facets (damping)... [####################]");
}
