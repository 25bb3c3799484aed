#include <gtest/gtest.h>

#include "monitor/DialogUnits.h"

TEST(DialogUnits, QuarterCharacterWidthsAndEighthHeightsRounded)
{
    const DialogUnits du(6, 13);  // the classic 8-point dialog font
    EXPECT_EQ(du.X(328), 492);
    EXPECT_EQ(du.Y(73), 119);                                // 118.625
    EXPECT_EQ(du.Rect(7, 7, 50, 8), QRect(11, 11, 75, 13));  // 10.5 rounds up, 11.375 down
    EXPECT_EQ(du.Rect(257, 51, 64, 14), QRect(386, 83, 96, 23));
    EXPECT_EQ(DialogUnits(7, 16).Rect(0, 0, 4, 8), QRect(0, 0, 7, 16));
}
