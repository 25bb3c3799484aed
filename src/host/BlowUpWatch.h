#pragma once
#include <cstdint>
#include <map>
#include <optional>

#include "host/SolverLibrary.h"

// Notices a solution that has left the numbers: after every batch it looks at the rows each sensor
// gained since the last look (a row per step) and reports the first value that is not finite. It
// costs one pass over the new samples, a few values per sensor and step.
class BlowUpWatch {
public:
    struct Finding {
        int sensor = 0;
        int64_t step = 0;  // 1 for the first step recorded
        double value = 0.0;
    };

    // `data` is the sensor's whole buffer, as the library returns it.
    std::optional<Finding> Look(int sensorId, const SolverLibrary::SensorData& data);

private:
    std::map<int, int64_t> rowsSeen;
};
