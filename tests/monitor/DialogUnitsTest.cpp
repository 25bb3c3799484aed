#include <gtest/gtest.h>

#include "monitor/DialogUnits.h"

TEST(DialogUnits, QuarterCharacterWidthsAndEighthHeightsRounded)
{
    const DialogUnits du(6, 13); // the classic 8-point dialog font
    EXPECT_EQ(du.x(328), 492);
    EXPECT_EQ(du.y(73), 119);    // 118.625
    EXPECT_EQ(du.rect(7, 7, 50, 8), QRect(11, 11, 75, 13)); // 10.5 rounds up, 11.375 down
    EXPECT_EQ(du.rect(257, 51, 64, 14), QRect(386, 83, 96, 23));
    EXPECT_EQ(DialogUnits(7, 16).rect(0, 0, 4, 8), QRect(0, 0, 7, 16));
}
