#include <gtest/gtest.h>

#include <cmath>

#include "viewer/ViewState.h"

TEST(ViewState, Defaults)
{
    const ViewState s = ViewState::Defaults(1280, 1024);
    EXPECT_FALSE(s.loaded);
    EXPECT_EQ(s.width, 1272);
    EXPECT_EQ(s.height, 1016);
    EXPECT_EQ(s.zd, -30.0f);
    EXPECT_TRUE(s.autoScale);
    EXPECT_EQ(s.mode, 'M');
    EXPECT_EQ(s.origin, 0.0);
    EXPECT_EQ(s.step, 0.0);
    EXPECT_EQ(s.colours[0], (ViewState::Colour{0, 0, 0}));
    EXPECT_EQ(s.colours[1], (ViewState::Colour{64, 64, 0}));
    EXPECT_EQ(s.colours[8], (ViewState::Colour{64, 32, 8}));
    EXPECT_EQ(s.colours[9], (ViewState::Colour{64, 64, 64}));
    EXPECT_EQ(s.colours[255], (ViewState::Colour{64, 64, 64}));
    for (bool p : s.present)
        EXPECT_FALSE(p);

    const ViewState unknown = ViewState::Defaults(0, 0);
    EXPECT_EQ(unknown.width, 792);
    EXPECT_EQ(unknown.height, 592);
}

TEST(ViewState, WheelRule)
{
    const struct {
        int delta;
        float expected;
    } cases[] = {
        {120, -10.0f / 1.05f},  {240, -10.0f / 2.1f}, {-120, -10.0f * 1.05f}, {-240, -10.0f * 2.1f},
        {-360, -10.0f * 3.15f}, {119, -10.0f},        {-119, -10.0f},         {0, -10.0f},
        {250, -10.0f / 2.1f},  // whole notches only
    };
    for (const auto& c : cases) {
        ViewState s;
        s.zd = -10;
        s.Wheel(c.delta);
        EXPECT_FLOAT_EQ(s.zd, c.expected) << c.delta;
    }
    // Two notches at once is not two single notches.
    ViewState a, b;
    a.zd = b.zd = -10;
    a.Wheel(-240);
    b.Wheel(-120);
    b.Wheel(-120);
    EXPECT_NE(a.zd, b.zd);
}

TEST(ViewState, DragsMoveAndRotateTheCamera)
{
    ViewState s;
    s.Rotate(30, -10);
    EXPECT_EQ(s.yr, 30.0f);
    EXPECT_EQ(s.xr, -10.0f);

    ViewState m;
    m.Move(4, 0);  // no rotation: along x only
    EXPECT_FLOAT_EQ(m.x, 2.0f);
    EXPECT_FLOAT_EQ(m.z, 0.0f);
    m.Move(0, 6);
    EXPECT_FLOAT_EQ(m.y, -3.0f);

    ViewState r;
    r.yr = 90;
    r.xr = 90;
    r.Move(4, 6);
    EXPECT_NEAR(r.x, 0.0f, 1e-6);
    EXPECT_NEAR(r.z, 2.0f + 3.0f, 1e-6);
    EXPECT_NEAR(r.y, 0.0f, 1e-6);
}

// The nearest face, nz / 2 before the model's centre, fills the 45-degree height or the width the
// aspect gives: the whole box is in view.
TEST(ViewState, FitKeepsTheWholeBoxInView)
{
    const double t = std::tan(22.5 * 3.14159265358979323846 / 180);
    const struct {
        int nx, ny, nz;
        double aspect;
        double distance;
    } cases[] = {
        {122, 40, 5, 1.0, 2.5 + 1.1 * 61 / t},         // as wide as high: the larger side decides
        {122, 40, 5, 2.0, 2.5 + 1.1 * 30.5 / t},       // a wide window: x has twice the room
        {40, 122, 5, 2.0, 2.5 + 1.1 * 61 / t},         // y decides
        {103, 103, 103, 1.25, 51.5 + 1.1 * 51.5 / t},  // a cube: its depth counts
        {122, 40, 5, 0.5, 2.5 + 1.1 * 122 / t},        // a tall window
    };
    for (const auto& c : cases) {
        ViewState s;
        s.x = 3;
        s.xr = 10;
        s.Fit(c.nx, c.ny, c.nz, c.aspect);
        EXPECT_EQ(s.x, 0.0f);
        EXPECT_EQ(s.xr, 0.0f);
        EXPECT_FLOAT_EQ(s.zd, float(-c.distance)) << c.nx << " " << c.ny << " " << c.nz << " " << c.aspect;
        // The front face's corners lie within the field of view, a tenth inside it.
        const double depth = -s.zd - c.nz / 2.0;
        EXPECT_LE(1.1 * c.ny / 2.0, depth * t * (1 + 1e-6));
        EXPECT_LE(1.1 * c.nx / 2.0, depth * t * c.aspect * (1 + 1e-6));
    }
}
