/*
 * Computes the starting view and the changes that mouse input and fitting make to it. The angle
 * fields stay in degrees and become radians just for the trigonometry. Fit replaces translation,
 * rotation and distance together, so camera moves made before it are lost.
 */
#include "viewer/ViewState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {
constexpr double Radians = std::numbers::pi / 180.0;
}

// With an unknown work area the size stays at the fields' initial 792 x 592; an area of 1920 x
// 1080 gives 1912 x 1072.
ViewState ViewState::Defaults(int workWidth, int workHeight)
{
    ViewState s;
    if (workWidth > 0 && workHeight > 0) {
        s.width = std::max(1, workWidth - 8);
        s.height = std::max(1, workHeight - 8);
    }
    for (int m = 0; m < 256; ++m)
        s.colours[m] = DefaultColour(m);
    return s;
}

ViewState::Colour ViewState::DefaultColour(int material)
{
    static constexpr Colour table[9] = {{0, 0, 0},    {64, 64, 0},  {20, 20, 64}, {20, 64, 20}, {64, 20, 64},
                                        {20, 64, 64}, {64, 20, 20}, {64, 64, 64}, {64, 32, 8}};
    return material >= 0 && material < 9 ? table[material] : Colour{64, 64, 64};
}

bool ViewState::IsMode(char c)
{
    switch (c) {
    case 'C':
    case 'D':
    case 'M':
    case 'R':
    case 'U':
    case 'V':
    case 'W':
        return true;
    default:
        return false;
    }
}

// Half a unit a pixel: without rotation, dx = 10 adds 5 to x, and dy = 10 takes 5 from y because
// pixel rows count downwards.
void ViewState::Move(int dx, int dy)
{
    const double a = yr * Radians, b = xr * Radians;
    x += static_cast<float>(std::cos(a) * dx * 0.5);
    z += static_cast<float>(std::sin(a) * dx * 0.5 + std::sin(b) * dy * 0.5);
    y -= static_cast<float>(std::cos(b) * dy * 0.5);
}

void ViewState::Rotate(int dx, int dy)
{
    yr += static_cast<float>(dx);
    xr += static_cast<float>(dy);
}

void ViewState::Wheel(int delta)
{
    const int n = delta / 120;
    if (n < 0)
        zd = static_cast<float>(zd * (1.05 * -n));
    else if (n > 0)
        zd = static_cast<float>(zd / (1.05 * n));
}

void ViewState::Fit(int nx, int ny, int nz, double aspect)
{
    x = y = z = xr = yr = 0;
    // The nearest face lies nz / 2 before the centre; the field of view is 45 degrees high. A tenth
    // to spare keeps the edges off the window's border and out of the rows a screenshot leaves out.
    const double halfHeight = std::max(ny / 2.0, aspect > 0 ? nx / 2.0 / aspect : nx / 2.0);
    // A 10 x 10 x 10 model at aspect 1 has halfHeight 5, so zd = -(5 + 1.1 * 5 / 0.4142), about
    // -18.28.
    zd = static_cast<float>(-(nz / 2.0 + FitMargin * halfHeight / std::tan(22.5 * Radians)));
}
