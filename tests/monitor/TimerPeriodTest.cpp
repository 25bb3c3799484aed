#include <gtest/gtest.h>

#include "monitor/TimerPeriod.h"

TEST(TimerPeriod, TheNumberAfterTheLastSpaceSetsThePeriodFrom100Up)
{
    const struct {
        const char* commandLine;
        int periodMs;
    } cases[] = {
        {"Runwatch", 500},
        {"Runwatch 50", 500},
        {"Runwatch 99", 500},
        {"Runwatch 100", 100},
        {"Runwatch 2000", 2000},
        {"Runwatch +250", 250},
        {"Runwatch 2000ms", 2000},
        {"Runwatch -2000", 500},
        {"Runwatch fast", 500},
        {"Runwatch ", 500},
        {"Runwatch 2000 x", 500},
        {"Runwatch 50 1000", 1000},
        {"/opt/my tools/Runwatch", 500},
        {"Runwatch 99999999999999", 500},  // beyond any timer
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimerPeriod::FromCommandLine(c.commandLine), c.periodMs) << c.commandLine;
}

TEST(TimerPeriod, ArgumentsAreJoinedIntoOneCommandLine)
{
    const char* none[] = {"Runwatch"};
    const char* two[] = {"Runwatch", "--x", "750"};
    const char* spaced[] = {"Runwatch", "a 300"};
    EXPECT_EQ(TimerPeriod::FromArguments(1, none), 500);
    EXPECT_EQ(TimerPeriod::FromArguments(3, two), 750);
    EXPECT_EQ(TimerPeriod::FromArguments(2, spaced), 300);
}
