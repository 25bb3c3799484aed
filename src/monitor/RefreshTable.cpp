#include "monitor/RefreshTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "monitor/EstimateText.h"

namespace {
// The average as a whole number of milliseconds, kept inside int for any content of the mirror.
int truncatedMs(double ms)
{
    if (!(ms > 0.0))
        return 0;
    return ms >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

std::string cut(std::string text)
{
    if (text.size() > RefreshTable::tooltipLength)
        text.resize(RefreshTable::tooltipLength);
    return text;
}

Readout iterating(const MirrorSnapshot& s)
{
    Readout d;
    d.status = "Iterating...";
    d.analysisFile = s.analysisFile;
    d.stopEnabled = true;
    // A bar needs a non-empty range; the position stays inside it whatever the mirror says.
    d.progressMaximum = std::max(s.totalSteps, 1);
    d.progressValue = std::clamp(s.step, 0, d.progressMaximum);
    char text[512];
    std::snprintf(text, sizeof text, "Step %d of %d", s.step, s.totalSteps);
    d.stepText = text;
    d.estimate = EstimateText::ForBatch(s.step, s.totalSteps, s.averageStepMs);
    d.icon = TrayIcon::Busy;
    std::snprintf(text, sizeof text, "Step %d of %d (average step time = %d ms)", s.step, s.totalSteps,
                  truncatedMs(s.averageStepMs));
    d.tooltip = cut(text);
    return d;
}

// Everything but iterating: a status line, a file name, an icon and a tooltip; the bar empty, the
// stop button disabled, no step or estimate text.
Readout plain(const char* status, const std::string& file, TrayIcon icon, const char* tooltip)
{
    Readout d;
    d.status = status;
    d.analysisFile = file;
    d.icon = icon;
    d.tooltip = tooltip;
    return d;
}
}  // namespace

Readout RefreshTable::NotConnected()
{
    return plain("Not running.", "<not loaded>", TrayIcon::NotRunning, "Solver is not running.");
}

Readout RefreshTable::Connected(const MirrorSnapshot& s)
{
    switch (s.state) {
    case 1:  // idle
        if (s.analysisFile.empty())
            return plain("Idle.", "<not loaded>", TrayIcon::NoAnalysis, "Solver is idle.");
        return plain("Idle.", s.analysisFile, TrayIcon::Idle, "Solver is idle.");
    case 2:
        return plain("Loading analysis file...", s.analysisFile, TrayIcon::NoAnalysis,
                     "Solver is loading analysis file...");
    case 3:
        return iterating(s);
    case 4:
        return plain("Saving sensor file...", s.analysisFile, TrayIcon::Busy, "Solver is saving sensor file...");
    case 5:
        return plain("Dumping data...", s.analysisFile, TrayIcon::Busy, "Solver is dumping data...");
    case 6:
        return plain("Transferring data from solver...", s.analysisFile, TrayIcon::Busy,
                     "Solver is transferring data...");
    case 7:
        return plain("Transferring data to solver...", s.analysisFile, TrayIcon::Busy,
                     "Solver is transferring data...");
    default:
        return plain("<unknown>", "<unknown>", TrayIcon::NotRunning, "Unknown error state.");
    }
}
