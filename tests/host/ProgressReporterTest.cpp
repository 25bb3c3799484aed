#include <gtest/gtest.h>

#include <sstream>

#include "host/ProgressReporter.h"

TEST(ProgressReporter, Durations)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"}, {7.4, "0:07"}, {59.6, "1:00"}, {245, "4:05"}, {3723, "1:02:03"}, {-3, "0:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(ProgressReporter::Duration(c.seconds), c.text) << c.seconds;
}

TEST(ProgressReporter, BarAndLineTexts)
{
    EXPECT_EQ(ProgressReporter::BarText(25, 100, 5.0, 10), "[##........] 25/100 steps, 5 steps/s, 0:15 left");
    EXPECT_EQ(ProgressReporter::BarText(0, 100, 0.0, 4), "[....] 0/100 steps");
    EXPECT_EQ(ProgressReporter::BarText(100, 100, 50.0, 4), "[####] 100/100 steps, 50 steps/s, 0:00 left");
    EXPECT_EQ(ProgressReporter::LineText(300, 1000, 100.0), "zemra3d: 300/1000 steps (30%), 100 steps/s, 0:07 left");
}

TEST(ProgressReporter, PlainModePrintsOneLineForEachTenth)
{
    std::ostringstream out;
    ProgressReporter reporter(out, ProgressReporter::Mode::Lines);
    reporter.Start(1000);
    for (int step = 1; step <= 1000; ++step)
        reporter.Update(step);
    reporter.Finish();
    const std::string text = out.str();
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 10u) << text;
    EXPECT_NE(text.find("zemra3d: 100/1000 steps (10%)"), std::string::npos) << text;
    EXPECT_NE(text.find("zemra3d: 1000/1000 steps (100%)"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(ProgressReporter, PlainModeJumpingOverTenthsPrintsOnce)
{
    std::ostringstream out;
    ProgressReporter reporter(out, ProgressReporter::Mode::Lines);
    reporter.Start(100);
    reporter.Update(5);
    reporter.Update(55);
    reporter.Update(100);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("zemra3d: 55/100 steps (55%)", 0), 0u) << text;
    const auto second = text.find('\n') + 1;
    EXPECT_EQ(text.find("zemra3d: 100/100 steps (100%)", second), second) << text;
    EXPECT_EQ(text.find('\n', second), text.size() - 1) << text;
}

TEST(ProgressReporter, QuietPrintsNothingAndBarRedraws)
{
    std::ostringstream quiet;
    ProgressReporter silent(quiet, ProgressReporter::Mode::Quiet);
    silent.Start(10);
    for (int i = 1; i <= 10; ++i)
        silent.Update(i);
    silent.Message("hello");
    silent.Finish();
    EXPECT_TRUE(quiet.str().empty());

    std::ostringstream bar;
    ProgressReporter reporter(bar, ProgressReporter::Mode::Bar);
    reporter.Start(10);
    reporter.Update(10);
    reporter.Finish();
    const std::string text = bar.str();
    EXPECT_EQ(text.front(), '\r');
    EXPECT_NE(text.find("10/10 steps"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}
