#include "monitor/EstimateText.h"

#include <cmath>
#include <cstdio>
#include <limits>

uint32_t EstimateText::SecondsLeft(int32_t step, int32_t totalSteps, double averageStepMs)
{
    const uint32_t stepsLeft = static_cast<uint32_t>(totalSteps) - static_cast<uint32_t>(step);
    const double seconds = stepsLeft * averageStepMs / 1000.0;
    if (!(seconds > 0.0))  // also NaN
        return 0;
    constexpr auto most = std::numeric_limits<uint32_t>::max();
    if (seconds >= static_cast<double>(most))
        return most;
    return static_cast<uint32_t>(seconds);
}

std::string EstimateText::ForSeconds(uint32_t s)
{
    char text[512];
    if (s >= 5400) {
        const unsigned h = s / 3600;
        const unsigned m = s / 60 - 60 * h;
        std::snprintf(text, sizeof text, "Estimated time left: %u hour%s, %u minute%s", h, h == 1 ? "" : "s", m,
                      m == 1 ? "" : "s");
    } else if (s >= 120) {
        std::snprintf(text, sizeof text, "Estimated time left: about %u minutes", s / 60);
    } else if (s >= 60) {
        return "Estimated time left: more than 1 minute";
    } else if (s >= 3) {
        std::snprintf(text, sizeof text, "Estimated time left: about %u seconds", s);
    } else {
        return "Almost ready!";
    }
    return text;
}
