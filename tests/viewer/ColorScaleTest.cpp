#include <gtest/gtest.h>

#include <cmath>

#include "viewer/ColorScale.h"

TEST(ColorScale, SegmentEnds)
{
    const ColorScale scale;
    // Start (0, 0, 0.5) plus one 128th of the first step; then the end of every segment (and the
    // truncation just after one: 0.5 / 128 x 255 is below 1).
    const struct {
        int index;
        ColorScale::Entry colour;
    } cases[] = {
        {0, {0, 0, 128}},     {127, {0, 0, 255}},   {128, {0, 0, 255}},     {129, {0, 1, 255}},
        {255, {0, 127, 255}}, {383, {0, 255, 255}}, {511, {127, 255, 127}}, {639, {255, 255, 0}},
        {767, {255, 127, 0}}, {895, {255, 0, 0}},   {1023, {127, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scale[c.index], c.colour) << c.index;
    EXPECT_EQ(scale.Display(1023), (std::array<int8_t, 3>{63, 0, 0}));
    EXPECT_EQ(scale.Display(383), (std::array<int8_t, 3>{0, 127, 127}));
}

TEST(ColorScale, IndexIsClampedAndSafe)
{
    EXPECT_EQ(ColorScale::Index(0.0, 0.0, 1.0), 0);
    EXPECT_EQ(ColorScale::Index(5.99, 0.0, 1.0), 5);
    EXPECT_EQ(ColorScale::Index(1024.0, 0.0, 1.0), 1023);
    EXPECT_EQ(ColorScale::Index(1e300, 0.0, 1.0), 1023);
    EXPECT_EQ(ColorScale::Index(-0.5, 0.0, 1.0), 0);
    EXPECT_EQ(ColorScale::Index(2.0, 2.0, 0.0), 0);  // all values equal: step 0
    EXPECT_EQ(ColorScale::Index(NAN, 0.0, 1.0), 0);
    // The maximum lands in the last colour: (max - min) / (range / 1024) = 1024.
    EXPECT_EQ(ColorScale::Index(3.0, 1.0, 2.0 / 1024), 1023);
}
