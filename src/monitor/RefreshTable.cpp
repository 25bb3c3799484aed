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
    d.estimate = EstimateText::forBatch(s.step, s.totalSteps, s.averageStepMs);
    d.icon = TrayIcon::Busy;
    std::snprintf(text, sizeof text, "Step %d of %d (average step time = %d ms)", s.step, s.totalSteps,
                  truncatedMs(s.averageStepMs));
    d.tooltip = cut(text);
    return d;
}

// States whose display is a status line, the file name, an icon and a tooltip.
Readout working(const MirrorSnapshot& s, const char* status, TrayIcon icon, const char* tooltip)
{
    Readout d;
    d.status = status;
    d.analysisFile = s.analysisFile;
    d.icon = icon;
    d.tooltip = tooltip;
    return d;
}
}

Readout RefreshTable::notConnected()
{
    Readout d;
    d.status = "Not running.";
    d.analysisFile = "<not loaded>";
    d.icon = TrayIcon::NotRunning;
    d.tooltip = "Solver is not running.";
    return d;
}

Readout RefreshTable::connected(const MirrorSnapshot& s)
{
    switch (s.state) {
    case 1: { // idle
        Readout d = working(s, "Idle.", s.analysisFile.empty() ? TrayIcon::NoAnalysis : TrayIcon::Idle,
                            "Solver is idle.");
        if (s.analysisFile.empty())
            d.analysisFile = "<not loaded>";
        return d;
    }
    case 2:
        return working(s, "Loading analysis file...", TrayIcon::NoAnalysis, "Solver is loading analysis file...");
    case 3:
        return iterating(s);
    case 4:
        return working(s, "Saving sensor file...", TrayIcon::Busy, "Solver is saving sensor file...");
    case 5:
        return working(s, "Dumping data...", TrayIcon::Busy, "Solver is dumping data...");
    case 6:
        return working(s, "Transferring data from solver...", TrayIcon::Busy, "Solver is transferring data...");
    case 7:
        return working(s, "Transferring data to solver...", TrayIcon::Busy, "Solver is transferring data...");
    default: {
        Readout d;
        d.status = "<unknown>";
        d.analysisFile = "<unknown>";
        d.icon = TrayIcon::NotRunning;
        d.tooltip = "Unknown error state.";
        return d;
    }
    }
}
