#pragma once
#include <cstdint>

// Statistics of one timed section of a step, in milliseconds.
struct TimingStats {
    uint32_t count = 0;
    uint32_t minAt = 0;
    uint32_t maxAt = 0;
    double min = 1e307;
    double max = -1e307;
    double avg = 0.0;
    double total = 0.0;

    void Update(double t)
    {
        ++count;
        total += t;
        avg = total / count;
        if (t < min) {
            min = t;
            minAt = count;
        }
        if (t > max) {
            max = t;
            maxAt = count;
        }
    }
};
