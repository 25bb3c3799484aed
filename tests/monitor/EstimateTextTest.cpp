#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "monitor/EstimateText.h"

TEST(EstimateText, TextsForSecondsLeft)
{
    const struct {
        uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "Almost ready!"},
        {2, "Almost ready!"},
        {3, "Estimated time left: about 3 seconds"},
        {59, "Estimated time left: about 59 seconds"},
        {60, "Estimated time left: more than 1 minute"},
        {90, "Estimated time left: more than 1 minute"},
        {119, "Estimated time left: more than 1 minute"},
        {120, "Estimated time left: about 2 minutes"},
        {3725, "Estimated time left: about 62 minutes"},
        {5399, "Estimated time left: about 89 minutes"},
        {5400, "Estimated time left: 1 hour, 30 minutes"},
        {7200, "Estimated time left: 2 hours, 0 minutes"},
        {3719, "Estimated time left: about 61 minutes"},
        {7260, "Estimated time left: 2 hours, 1 minute"},
        {11100, "Estimated time left: 3 hours, 5 minutes"},
        {3600 * 25 + 59, "Estimated time left: 25 hours, 0 minutes"},
        {4294967295u, "Estimated time left: 1193046 hours, 28 minutes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EstimateText::ForSeconds(c.seconds), c.text) << c.seconds;
}

TEST(EstimateText, SecondsLeftForABatch)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        int32_t step, total;
        double averageMs;
        uint32_t seconds;
    } cases[] = {
        {0, 7200, 1000.0, 7200},
        {25, 3750, 1000.0, 3725},
        {10, 100, 1000.0, 90},
        {998, 1000, 1000.0, 2},
        {0, 1000, 2.9999, 2},  // 2.9999 s truncated
        {0, 3, 999.0, 2},      // 2.997 s truncated
        {1000, 1000, 5.0, 0},
        // A step past the total: the difference wraps to 2^32 - 2 steps.
        {5, 3, 1.0, 4294967},
        {5, 3, 1000.0, 4294967294u},
        {5, 3, 2000.0, 4294967295u},  // saturates instead of overflowing
        {0, 100, 0.0, 0},
        {0, 100, -4.0, 0},
        {0, 100, nan, 0},
        {0, 100, inf, 4294967295u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EstimateText::SecondsLeft(c.step, c.total, c.averageMs), c.seconds)
            << c.step << " of " << c.total << " at " << c.averageMs << " ms";
    EXPECT_EQ(EstimateText::ForBatch(5, 3, 1.0), "Estimated time left: 1193 hours, 2 minutes");
    EXPECT_EQ(EstimateText::ForBatch(0, 7200, 1000.0), "Estimated time left: 2 hours, 0 minutes");
}
