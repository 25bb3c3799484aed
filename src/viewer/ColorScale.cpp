#include "viewer/ColorScale.h"

#include <cmath>

ColorScale::ColorScale()
{
    static constexpr double steps[8][3] = {{0, 0, 0.5},    {0, 0.5, 0},  {0, 0.5, 0},  {0.5, 0, -0.5},
                                           {0.5, 0, -0.5}, {0, -0.5, 0}, {0, -0.5, 0}, {-0.5, 0, 0}};
    // Steps of 0.5 / 128 are exact in binary, so the sums reach every segment end exactly.
    double colour[3] = {0, 0, 0.5};
    int i = 0;
    for (const auto& step : steps)
        for (int k = 0; k < 128; ++k, ++i)
            for (int c = 0; c < 3; ++c) {
                colour[c] += step[c] / 128.0;
                entries[i][c] = static_cast<uint8_t>(colour[c] * 255.0);
            }
}

std::array<int8_t, 3> ColorScale::Display(int index) const
{
    const Entry& e = entries[index];
    return {static_cast<int8_t>(e[0] / 2), static_cast<int8_t>(e[1] / 2), static_cast<int8_t>(e[2] / 2)};
}

int ColorScale::Index(double value, double origin, double step)
{
    const double position = std::floor((value - origin) / step);
    if (!(position >= 0))
        return 0;
    return position >= Size - 1 ? Size - 1 : static_cast<int>(position);
}
