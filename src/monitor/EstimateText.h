#pragma once
#include <cstdint>
#include <string>

// The "time left" line under the progress bar.
class EstimateText {
public:
    // Whole seconds left for the steps of the batch still to do. The difference is taken as an
    // unsigned 32-bit number, so a step past the total reads as a very long time; an average that is
    // not a finite positive number counts as 0, one beyond the range saturates.
    static uint32_t SecondsLeft(int32_t step, int32_t totalSteps, double averageStepMs);
    static std::string ForSeconds(uint32_t seconds);
    static std::string ForBatch(int32_t step, int32_t totalSteps, double averageStepMs)
    {
        return ForSeconds(SecondsLeft(step, totalSteps, averageStepMs));
    }
};
