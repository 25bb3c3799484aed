#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ViewerFiles.h"
#include "viewer/StateFile.h"
#include "viewer/Viewer.h"

namespace {
struct ViewerFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path previous = std::filesystem::current_path();

    // The state file lands in the working directory: work in the test's own.
    void SetUp() override { std::filesystem::current_path(dir.dir); }
    void TearDown() override { std::filesystem::current_path(previous); }

    Options Make(const std::string& cubes, const std::string& dump = "")
    {
        Options o;
        o.modelPath = dir.Write("model.txt", cubes);
        if (!dump.empty()) {
            o.dumpPath = dir.Write("dump.txt", dump);
            o.dumpGiven = true;
        }
        return o;
    }
};

// Frames until the model is shown (the first frame that shows it included).
Viewer::Actions FrameUntilShown(Viewer& v)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        v.BeginFrame();
        if (v.Shown())
            return v.EndFrame();
        EXPECT_FALSE(v.EndFrame().quit);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the model was never shown";
    return {};
}

Viewer::Actions Frame(Viewer& v)
{
    v.BeginFrame();
    return v.EndFrame();
}

Viewer::Actions Press(Viewer& v, int key)
{
    v.KeyDown(key);
    const auto a = Frame(v);
    v.KeyUp(key);
    return a;
}
}  // namespace

TEST_F(ViewerFixture, ScreenshotAndQuitTwentyFramesAfterShown)
{
    Options o = Make(CubesSection({{0, 0, 0, 1}}));
    o.screenshotAtStart = o.quitAfterStart = true;
    Viewer v(o, ViewState::Defaults(800, 600));
    v.Start();
    auto a = FrameUntilShown(v);  // frame 1
    for (int frame = 2; frame < Viewer::StartupFrames; ++frame) {
        EXPECT_FALSE(a.screenshot || a.quit) << frame;
        a = Frame(v);
    }
    a = Frame(v);
    EXPECT_TRUE(a.screenshot);
    EXPECT_TRUE(a.quit);
    // Only once.
    a = Frame(v);
    EXPECT_FALSE(a.screenshot);
    EXPECT_EQ(v.Finish(), "");
}

TEST_F(ViewerFixture, FirstFrameFitsTheCameraUnlessAStateWasLoaded)
{
    Viewer fresh(Make(CubesSection({{0, 0, 0, 1}, {9, 0, 0, 1}})), ViewState::Defaults(800, 600));
    fresh.Start();
    FrameUntilShown(fresh);
    // A grid of 12 x 3 x 3 in a window of 792 x 592: the width decides.
    EXPECT_FLOAT_EQ(fresh.State().zd,
                    float(-(1.5 + 1.1 * 12 / 2.0 / (792.0 / 592.0) / std::tan(22.5 * 3.14159265358979323846 / 180))));

    ViewState loaded = ViewState::Defaults(800, 600);
    loaded.loaded = true;
    loaded.zd = -77;
    loaded.xr = 12;
    Viewer restored(Make(CubesSection({{0, 0, 0, 1}})), loaded);
    restored.Start();
    FrameUntilShown(restored);
    EXPECT_EQ(restored.State().zd, -77.0f);
    EXPECT_EQ(restored.State().xr, 12.0f);
}

TEST_F(ViewerFixture, KeysWithoutData)
{
    Viewer v(Make(CubesSection({{0, 0, 0, 1}})), ViewState::Defaults(800, 600));
    // Before the model is shown only Esc counts.
    v.KeyDown('c');
    v.KeyUp('c');
    v.Start();
    // Let loading finish before the first frame: the tap must still not act on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FrameUntilShown(v);
    EXPECT_EQ(v.StatusMessage(), "");
    const struct {
        int key;
        const char* status;
    } cases[] = {
        {'u', "Showing U displacements"}, {'V', "Showing V displacements"},  {'w', "Showing W displacements"},
        {'m', "Showing magnitude"},       {'c', "Showing materials colors"}, {'r', "Showing model temperatures"},
    };
    char mode = 'M';
    for (const auto& c : cases) {
        Press(v, c.key);
        EXPECT_EQ(v.StatusMessage(), c.status);
        // Nothing to colour by but the materials: only C changes the mode.
        if (c.key == 'c')
            mode = 'C';
        EXPECT_EQ(v.State().mode, mode) << char(c.key);
    }
    // D without damping cubes: not even a message.
    for (int i = 0; i < Viewer::StatusTicks; ++i)
        v.Tick();
    EXPECT_EQ(v.StatusMessage(), "");
    Press(v, 'd');
    EXPECT_EQ(v.StatusMessage(), "");
}

TEST_F(ViewerFixture, StatusLastsTwentyTicks)
{
    Viewer v(Make(CubesSection({{0, 0, 0, 1}})), ViewState::Defaults(800, 600));
    v.Start();
    FrameUntilShown(v);
    Press(v, 'C');
    for (int i = 0; i < Viewer::StatusTicks - 1; ++i)
        v.Tick();
    EXPECT_EQ(v.StatusMessage(), "Showing materials colors");
    v.Tick();
    EXPECT_EQ(v.StatusMessage(), "");
}

TEST_F(ViewerFixture, HeldKeysActEveryFrameAndSomeReleaseAll)
{
    Viewer v(Make(CubesSection({{0, 0, 0, 1}})), ViewState::Defaults(800, 600));
    v.Start();
    FrameUntilShown(v);
    const float xr = v.State().xr;
    v.KeyDown(Viewer::ArrowUp);
    Frame(v);
    Frame(v);
    v.KeyUp(Viewer::ArrowUp);
    // Held for two frames: the spin grows to -0.04 a frame; each frame adds the spin it starts with.
    Frame(v);
    EXPECT_NEAR(v.State().xr, xr - 0.02f - 0.04f, 1e-5);
    v.KeyDown(Viewer::ArrowDown);
    Frame(v);
    Frame(v);
    v.KeyUp(Viewer::ArrowDown);
    const float settled = v.State().xr;
    Frame(v);
    EXPECT_NEAR(v.State().xr, settled, 1e-6);  // spin back to 0

    v.KeyDown('h');
    v.KeyDown(Viewer::ArrowRight);
    const auto a = Frame(v);
    EXPECT_TRUE(v.HelpShown());
    EXPECT_TRUE(a.pause);
    // Released: the next frame does not toggle the help again.
    Frame(v);
    EXPECT_TRUE(v.HelpShown());
    Press(v, 'H');
    EXPECT_FALSE(v.HelpShown());

    const auto s = Press(v, 's');
    EXPECT_TRUE(s.screenshot);
    EXPECT_TRUE(s.pause);
    v.ScreenshotTaken(true);
    EXPECT_EQ(v.StatusMessage(), "Screenshot saved successfully.");
    v.ScreenshotTaken(false);
    EXPECT_EQ(v.StatusMessage(), "Saving screenshot failed.");
    EXPECT_TRUE(Press(v, Viewer::Escape).quit);
}

TEST_F(ViewerFixture, StateKeyWritesTheFile)
{
    std::vector<DumpRow> rows;
    for (int x = -1; x <= 0; ++x)
        for (int y = -1; y <= 0; ++y)
            for (int z = -1; z <= 0; ++z)
                rows.push_back({x, y, z, double(x), 2.0 * y, 0.0});
    Viewer v(Make(CubesSection({{0, 0, 0, 7}}), DumpText(rows)), ViewState::Defaults(800, 600));
    v.Start();
    FrameUntilShown(v);
    Press(v, 'v');
    EXPECT_EQ(v.State().mode, 'V');
    const auto a = Press(v, 't');
    EXPECT_TRUE(a.pause);
    EXPECT_EQ(v.StatusMessage(), "State file saved successfully.");
    // The computed scale is saved, so the file fixes it; only the materials present are listed.
    const auto saved = StateFile::Read("Blockview.state", ViewState::Defaults(800, 600));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->mode, 'V');
    EXPECT_FALSE(saved->autoScale);
    EXPECT_DOUBLE_EQ(saved->origin, -2.0);
    EXPECT_NEAR(saved->step, 2.0 / 1024, 1e-12);
    EXPECT_NE(StateFile::Text(v.State()).find("; Materials colors\n7\n64\n64\n64\n-1\n"), std::string::npos);

    // Where it cannot be written, the failure is reported.
    std::filesystem::remove("Blockview.state");
    std::filesystem::create_directory("Blockview.state.tmp");
    Press(v, 'T');
    EXPECT_EQ(v.StatusMessage(), "Saving state file failed.");
    EXPECT_FALSE(std::filesystem::exists("Blockview.state"));
}

TEST_F(ViewerFixture, KeyTappedBetweenFramesActsOnce)
{
    // On a slow frame a key can go down and up before the next frame: it still counts, once.
    Viewer v(Make(CubesSection({{0, 0, 0, 1}})), ViewState::Defaults(800, 600));
    v.Start();
    FrameUntilShown(v);
    v.KeyDown(Viewer::ArrowRight);
    v.KeyUp(Viewer::ArrowRight);
    const float yr = v.State().yr;
    Frame(v);
    Frame(v);
    Frame(v);
    EXPECT_NEAR(v.State().yr, yr + 2 * 0.02f, 1e-6);
    v.KeyDown('h');
    v.KeyUp('h');
    Frame(v);
    EXPECT_TRUE(v.HelpShown());
    Frame(v);
    EXPECT_TRUE(v.HelpShown());
    v.KeyDown(Viewer::Escape);
    v.KeyUp(Viewer::Escape);
    EXPECT_TRUE(Frame(v).quit);
}

TEST_F(ViewerFixture, MouseMovesTheCameraOnceShown)
{
    Viewer v(Make(CubesSection({{0, 0, 0, 1}})), ViewState::Defaults(800, 600));
    v.Wheel(120);
    v.ButtonDown(Viewer::Right, 10, 10);
    v.PointerMove(20, 20);
    EXPECT_EQ(v.State().yr, 0.0f);
    EXPECT_EQ(v.State().zd, -30.0f);
    v.ButtonUp(Viewer::Right);
    v.Start();
    FrameUntilShown(v);
    const float zd = v.State().zd;
    v.Wheel(-240);
    EXPECT_FLOAT_EQ(v.State().zd, zd * 2.1f);
    v.ButtonDown(Viewer::Right, 100, 100);
    v.PointerMove(105, 97);
    v.PointerMove(110, 90);
    v.ButtonUp(Viewer::Right);
    v.PointerMove(300, 300);
    EXPECT_EQ(v.State().yr, 10.0f);
    EXPECT_EQ(v.State().xr, -10.0f);
    v.ButtonDown(Viewer::Left, 0, 0);
    v.PointerMove(0, 4);
    EXPECT_NEAR(v.State().y, -std::cos(-10 * 3.14159265358979323846 / 180) * 2, 1e-5);
    v.Resize(300, 200);
    EXPECT_EQ(v.State().width, 300);
    EXPECT_EQ(v.State().height, 200);
}

TEST_F(ViewerFixture, EscapeDuringLoadingQuits)
{
    Viewer v(Make(CubesSection({{0, 0, 0, 1}})), ViewState::Defaults(800, 600));
    v.KeyDown(Viewer::Escape);
    EXPECT_TRUE(Frame(v).quit);
    v.Start();
    EXPECT_EQ(v.Finish(), "");
}

TEST(ViewerHelp, Lines)
{
    const auto& lines = Viewer::HelpLines();
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines.front(), (std::pair<std::string, bool>{"HELP:", true}));
    EXPECT_EQ(lines[9].first, "M = show magnitude = sqrt(u*u+v*v+w*w)");
    EXPECT_EQ(lines.back(), (std::pair<std::string, bool>{"ESC = quit", false}));
}
