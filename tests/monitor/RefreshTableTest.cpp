#include <gtest/gtest.h>

#include "monitor/RefreshTable.h"

namespace {
MirrorSnapshot snapshot(int32_t state, const std::string& file = "plate.txt", int32_t step = 0, int32_t total = 0,
                        double averageMs = 0.0)
{
    MirrorSnapshot s;
    s.state = state;
    s.step = step;
    s.totalSteps = total;
    s.averageStepMs = averageMs;
    s.analysisFile = file;
    return s;
}

// The display of every state but iterating: a status, the file, an icon and a tooltip; the bar
// empty, the stop button disabled, no step or estimate text.
Readout plain(const std::string& status, const std::string& file, TrayIcon icon, const std::string& tooltip)
{
    Readout d;
    d.status = status;
    d.analysisFile = file;
    d.icon = icon;
    d.tooltip = tooltip;
    return d;
}

void expectDisplay(const Readout& actual, const Readout& expected)
{
    EXPECT_EQ(actual.status, expected.status);
    EXPECT_EQ(actual.analysisFile, expected.analysisFile);
    EXPECT_EQ(actual.stepText, expected.stepText);
    EXPECT_EQ(actual.estimate, expected.estimate);
    EXPECT_EQ(actual.progressValue, expected.progressValue);
    EXPECT_EQ(actual.progressMaximum, expected.progressMaximum);
    EXPECT_EQ(actual.stopEnabled, expected.stopEnabled);
    EXPECT_EQ(static_cast<int>(actual.icon), static_cast<int>(expected.icon));
    EXPECT_EQ(actual.tooltip, expected.tooltip);
}
}  // namespace

TEST(RefreshTable, NotConnectedShowsNotRunningWhateverTheMirrorHeld)
{
    const Readout expected = plain("Not running.", "<not loaded>", TrayIcon::NotRunning, "Solver is not running.");
    expectDisplay(RefreshTable::NotConnected(), expected);
    expectDisplay(RefreshTable::Display(false, snapshot(3, "plate.txt", 5, 10, 2.0)), expected);
}

TEST(RefreshTable, EveryStateButIterating)
{
    const struct {
        int32_t state;
        std::string file;
        Readout expected;
    } cases[] = {
        {1, "plate.txt", plain("Idle.", "plate.txt", TrayIcon::Idle, "Solver is idle.")},
        {1, "", plain("Idle.", "<not loaded>", TrayIcon::NoAnalysis, "Solver is idle.")},
        {2, "plate.txt",
         plain("Loading analysis file...", "plate.txt", TrayIcon::NoAnalysis, "Solver is loading analysis file...")},
        {4, "plate.txt",
         plain("Saving sensor file...", "plate.txt", TrayIcon::Busy, "Solver is saving sensor file...")},
        {5, "plate.txt", plain("Dumping data...", "plate.txt", TrayIcon::Busy, "Solver is dumping data...")},
        {6, "plate.txt",
         plain("Transferring data from solver...", "plate.txt", TrayIcon::Busy, "Solver is transferring data...")},
        {7, "plate.txt",
         plain("Transferring data to solver...", "plate.txt", TrayIcon::Busy, "Solver is transferring data...")},
        {0, "plate.txt", plain("<unknown>", "<unknown>", TrayIcon::NotRunning, "Unknown error state.")},
        {8, "plate.txt", plain("<unknown>", "<unknown>", TrayIcon::NotRunning, "Unknown error state.")},
        {-1, "plate.txt", plain("<unknown>", "<unknown>", TrayIcon::NotRunning, "Unknown error state.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " file '" << c.file << "'");
        // Step fields left over from a batch must not show outside one.
        expectDisplay(RefreshTable::Display(true, snapshot(c.state, c.file, 40, 100, 12.5)), c.expected);
    }
}

TEST(RefreshTable, IteratingShowsStepsBarEstimateAndEnablesStop)
{
    Readout expected =
        plain("Iterating...", "/data/plate.txt", TrayIcon::Busy, "Step 25 of 3750 (average step time = 1000 ms)");
    expected.stepText = "Step 25 of 3750";
    expected.estimate = "Estimated time left: about 62 minutes";
    expected.progressMaximum = 3750;
    expected.progressValue = 25;
    expected.stopEnabled = true;
    expectDisplay(RefreshTable::Connected(snapshot(3, "/data/plate.txt", 25, 3750, 1000.9)), expected);
}

TEST(RefreshTable, IteratingKeepsTheBarInRangeForAnyMirrorContent)
{
    const struct {
        int32_t step, total;
        double averageMs;
        int maximum, value;
        const char* stepText;
        const char* tooltip;
    } cases[] = {
        {0, 0, 0.0, 1, 0, "Step 0 of 0", "Step 0 of 0 (average step time = 0 ms)"},
        {7, 5, 1.0, 5, 5, "Step 7 of 5", "Step 7 of 5 (average step time = 1 ms)"},
        {-3, 5, -2.5, 5, 0, "Step -3 of 5", "Step -3 of 5 (average step time = 0 ms)"},
        {1, 2, 1e300, 2, 1, "Step 1 of 2", "Step 1 of 2 (average step time = 2147483647 ms)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stepText);
        const Readout d = RefreshTable::Connected(snapshot(3, "", c.step, c.total, c.averageMs));
        EXPECT_EQ(d.progressMaximum, c.maximum);
        EXPECT_EQ(d.progressValue, c.value);
        EXPECT_EQ(d.stepText, c.stepText);
        EXPECT_EQ(d.tooltip, c.tooltip);
        EXPECT_TRUE(d.stopEnabled);
    }
    // Past the total the unsigned difference makes the estimate very long.
    EXPECT_EQ(RefreshTable::Connected(snapshot(3, "", 7, 5, 1.0)).estimate,
              "Estimated time left: 1193 hours, 2 minutes");
}
